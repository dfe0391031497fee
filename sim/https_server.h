#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pki.h"

namespace velmora::sim {

struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

// One request as it arrived: names, values and order of the header lines are kept as sent.
struct ReceivedRequest {
    std::string method;       // "POST", "GET", ...
    std::string target;       // path and query, unchanged
    std::string requestLine;  // method, target and version, e.g. "POST /a?b=1 HTTP/1.1"
    std::vector<HttpHeader> headers;
    std::string body;

    // Value of the first header with that name (case-insensitive); empty when absent.
    std::string header(std::string_view name) const;
    // Target up to the "?", and what follows it (empty when there is no "?").
    std::string_view path() const;
    std::string_view rawQuery() const;
};

struct HttpAnswer {
    unsigned status = 200;
    std::string contentType = "application/json;charset=UTF-8";
    std::vector<HttpHeader> headers;  // sent after Content-Type, in this order (Set-Cookie, ...)
    std::string body;
    std::chrono::milliseconds delay{0};  // the answer is held back this long (without a thread)
    // Above zero: the head goes out at once and the body one byte at a time, this long apart (a
    // service that keeps a transfer alive without ever finishing it in time).
    std::chrono::milliseconds trickle{0};
};

using RequestHandler = std::function<HttpAnswer(const ReceivedRequest&)>;

// An HTTPS/1.1 server on 127.0.0.1 at a port the OS chooses. Connections are kept alive until
// the client closes them; every request goes to the handler, which may run on any of the
// server's threads (concurrently when there are several). stop() (or the destructor) closes
// everything and joins the threads; the handler is never called after it returns.
class HttpsServer {
public:
    HttpsServer(const Pki& pki, RequestHandler handler, int threads = 2);
    ~HttpsServer();

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    unsigned short port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string baseUrl() const;

    void stop();

private:
    void accept();

    boost::asio::ssl::context tls_;
    RequestHandler handler_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

// A listener on 127.0.0.1 at a port the OS chooses that never accepts: the system completes the
// TCP connections, and then nothing more is heard, not even the TLS handshake. It stands for a
// service that hangs.
class SilentListener {
public:
    SilentListener();

    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    unsigned short port() const { return port_; }
    // "https://127.0.0.1:<port>"
    std::string baseUrl() const;

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
};

}  // namespace velmora::sim
