#pragma once

#include "service/http_failure.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The one blocking HTTP(S) request of the program. Texts are byte strings; the caller encodes any
// value it puts into the URL. Header texts are lines separated by CR LF.
namespace velmora {

struct HttpOptions {
    int method = 0;        // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT
    std::string postText;  // body, used when postBytes is empty (never sent with GET)
    // Cookies to send. Passing it, even empty, keeps this request out of the process-wide cookie
    // store: stored cookies are not sent and received ones are not stored.
    std::optional<std::string> requestCookies;
    std::string extraHeaders;  // additional request headers
    bool noRedirect = false;
    std::string postBytes;        // body; takes precedence over postText
    std::string proxy;            // "host:port"; empty: a direct connection
    bool mergeCookies = true;     // responseCookies = requestCookies merged with the received ones
    bool completeHeaders = true;  // add the standard headers that extraHeaders lacks

    // PEM file of certificate authorities trusted in addition to the system store; may be empty.
    std::string caFile;
    // false: a new connection that is closed after the call instead of a kept one.
    bool reuseConnection = true;
    std::chrono::seconds connectTimeout{15};
    // A transfer that receives nothing for this long ends.
    std::chrono::seconds stallTimeout{30};
    // The whole call (connection, request, answer) ends after this long, however the data trickles
    // in; zero or less: no such limit.
    std::chrono::milliseconds totalTimeout{0};
    // When given and set (from any thread), the call ends within kCancelCheck, failed with
    // HttpFailure::Cancelled; a call that begins with it set sends nothing.
    const std::atomic<bool>* cancel = nullptr;
};

// How often a call looks at its cancel flag while it waits for the network.
inline constexpr std::chrono::milliseconds kCancelCheck{50};

struct HttpResponse {
    std::string body;             // everything read, also after a failure; empty when nothing
    std::string responseCookies;  // name=value pairs joined by "; "
    std::string extraHeaders;     // the headers actually sent, without the user agent
    std::string responseHeaders;  // status line and headers of the final response
    int status = 0;               // 0 when no response arrived
    bool completed = false;       // the transfer ended without a transport error
    bool newConnection = false;   // a connection was opened for this call
    // Why the transfer did not complete (None when it did), and the transport's own words for it
    // (technical English, for a log, a terminal or in brackets after the user's text).
    HttpFailure failure = HttpFailure::None;
    std::string failureDetail;
};

// Blocking; never throws. Only "http://" and "https://" URLs are requested (anything else gives
// an empty response that failed with HttpFailure::Other). TLS verifies the peer and its host name.
// Cookies the servers set are kept for later requests of the process; connections are kept alive
// between calls and reused by later calls from any thread.
HttpResponse httpRequest(std::string_view url, const HttpOptions& options = {});

}  // namespace velmora
