/*
 * Turns the error codes of the socket, TLS and WebSocket layers into reason texts, and tells which
 * TLS shutdown errors count as a normal end. Both functions keep no state. The session uses the
 * first when an operation fails and the second at teardown, where a quiet end becomes success.
 */
#include "feed/feed_failure.h"

#include "feed/feed_connection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace velmora::feed_detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

std::string describeFeedError(const boost::system::error_code& error) {
    if (error == net::error::connection_refused) {
        return feed_reason::kRefused;
    }
    // Beast's own stream timers report the first code, the operating system the second.
    if (error == beast::error::timeout || error == net::error::timed_out) {
        return feed_reason::kTimeOut;
    }
    if (error == net::error::host_not_found || error == net::error::host_not_found_try_again ||
        error == net::error::no_data) {
        return feed_reason::kHostNotFound;
    }
    if (error == websocket::error::closed || error == net::error::eof ||
        error == net::error::connection_reset || error == net::error::connection_aborted ||
        error == net::error::broken_pipe || error == net::ssl::error::stream_truncated) {
        return feed_reason::kClosedByPeer;
    }
    if (error == websocket::error::message_too_big || error == websocket::error::buffer_overflow) {
        return feed_reason::kTooLarge;
    }
    // Must precede the next test: this code also matches the broader protocol_violation condition,
    // which would hide the UTF-8 reason.
    if (error == websocket::error::bad_frame_payload) {
        return feed_reason::kNotUtf8;
    }
    if (error == websocket::condition::protocol_violation) {
        return feed_reason::kProtocolViolation;
    }
    if (error == websocket::condition::handshake_failed) {
        return feed_reason::kUpgradeRefused;
    }
    // OpenSSL packs library and reason into one value. Reason numbers repeat between libraries, so
    // the library is compared too.
    if (error.category() == net::error::get_ssl_category()) {
        const auto code = static_cast<unsigned long>(error.value());
        return ERR_GET_LIB(code) == ERR_LIB_SSL &&
                       ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED
                   ? feed_reason::kCertificateNotTrusted
                   : feed_reason::kTlsFailed;
    }
    return error.message();
}

bool isQuietTlsEnd(const boost::system::error_code& error) {
    // Asio keeps stream_truncated in a category of its own, so the SSL category test below would
    // reject it.
    if (error == net::ssl::error::stream_truncated) {
        return true;
    }
    if (error.category() != net::error::get_ssl_category()) {
        return false;
    }
    const auto code = static_cast<unsigned long>(error.value());
    return ERR_GET_LIB(code) == ERR_LIB_SSL &&
           ERR_GET_REASON(code) == SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY;
}

}  // namespace velmora::feed_detail
