/*
 * Serves HTTPS on loopback with a small pool of threads that all run one io_context. The acceptor
 * hands every connection to a Session, which loops through read, answer and write on its own
 * strand until an error, a non-keep-alive answer or a trickled answer ends it. Sessions are in no
 * list: the handlers of pending operations hold the shared pointers that keep them alive. They
 * borrow the server's TLS context and handler by reference, so both must outlive the io_context.
 * SilentListener uses the same loopback setup but runs no thread and accepts nothing.
 */
#include "https_server.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <exception>
#include <optional>
#include <sstream>

namespace velmora::sim {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
// An idle keep-alive connection is closed after this long; clients reconnect transparently.
constexpr auto kIdleTimeout = std::chrono::minutes(5);
// One MiB, 1,048,576 bytes. A longer body makes the read fail, so the connection closes without an
// answer and the handler is not called.
constexpr std::uint64_t kBodyLimit = 1024 * 1024;

// Folds only A-Z, independent of the locale. Passing both end iterators makes std::equal compare
// lengths too, so "Host" and "Hos" differ.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// One accepted connection: TLS handshake, then requests read and answered one after another
// until the client closes, an error occurs or the server stops. All handlers run on one strand.
class Session : public std::enable_shared_from_this<Session> {
public:
    // timer_ takes the executor of stream_, which is the connection's strand, so stream_ has to be
    // declared before it.
    Session(tcp::socket socket, net::ssl::context& tls, const RequestHandler& handler)
        : stream_(std::move(socket), tls), timer_(stream_.get_executor()), handler_(handler) {}

    // The accept handler runs outside this connection's strand, so the first step is dispatched
    // onto it. shared_from_this() requires that a shared_ptr already owns the session.
    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->handshake(); });
    }

private:
    // On failure no further operation is started: the last shared pointer goes with the handler,
    // and the destructor closes the socket.
    void handshake() {
        beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
        stream_.async_handshake(net::ssl::stream_base::server,
                                [self = shared_from_this()](beast::error_code ec) {
                                    if (!ec) {
                                        self->read();
                                    }
                                });
    }

    void read() {
        // A Beast parser handles one message only, so each request gets a new one. buffer_ is
        // kept, because it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(kBodyLimit);
        // Set once per request and not renewed before the next read() or close(), so this deadline
        // spans the wait, the request and the writing of its answer.
        beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 self->close();
                                 return;
                             }
                             self->answer();
                         });
    }

    void answer() {
        const http::request<http::string_body>& req = parser_->get();
        ReceivedRequest received;
        received.method = std::string(req.method_string());
        received.target = std::string(req.target());
        // Beast stores the version as one number: 11 gives 11 / 10 = 1 and 11 % 10 = 1, hence
        // "HTTP/1.1".
        received.requestLine = received.method + " " + received.target + " HTTP/" +
                               std::to_string(req.version() / 10) + "." +
                               std::to_string(req.version() % 10);
        for (const auto& field : req) {
            received.headers.push_back(
                HttpHeader{std::string(field.name_string()), std::string(field.value())});
        }
        received.body = req.body();

        HttpAnswer answer;
        // The handler runs right here and occupies a server thread until it returns. A
        // std::exception becomes a 500 with its message as the body, and the connection carries on
        // as usual.
        try {
            answer = handler_(received);
        } catch (const std::exception& e) {
            answer = HttpAnswer{500, "text/plain;charset=UTF-8", {}, e.what(), {}};
        }

        // The response is a member because the asynchronous write refers to it after this method
        // has returned. Resetting it drops the headers of the previous answer.
        response_ = {};
        response_.version(req.version());
        response_.result(answer.status);
        response_.set(http::field::content_type, answer.contentType);
        // insert() adds a line where set() would replace one, so two Set-Cookie entries are sent
        // as two headers.
        for (const HttpHeader& h : answer.headers) {
            response_.insert(h.name, h.value);
        }
        // Must follow version(), since the header needed to express keep-alive depends on the HTTP
        // version. writeWhole() reads the result back to decide whether to go on.
        response_.keep_alive(req.keep_alive());
        if (req.method() == http::verb::head) {
            // A HEAD answer announces the length of the body it does not carry.
            response_.content_length(answer.body.size());
        } else {
            // prepare_payload() derives Content-Length from the body, so the body has to be in
            // place first.
            response_.body() = std::move(answer.body);
            response_.prepare_payload();
        }

        // Copied to a member because answer is gone by the time a delayed write() runs.
        trickle_ = answer.trickle;
        if (answer.delay.count() > 0) {
            timer_.expires_after(answer.delay);
            timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec) {
                    self->write();
                }
            });
        } else {
            write();
        }
    }

    void write() {
        if (trickle_.count() > 0) {
            writeTrickling();
        } else {
            writeWhole();
        }
    }

    // The head at once, then one byte of the body per tick; the connection closes at the end.
    void writeTrickling() {
        // base() is the head alone, and it already carries the full Content-Length, so the client
        // knows how much is still to come. The text goes to pending_ because net::buffer() only
        // points at it during the write.
        std::ostringstream head;
        head << response_.base();
        pending_ = head.str();
        trickleBody_ = std::move(response_.body());
        trickled_ = 0;
        net::async_write(stream_, net::buffer(pending_),
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) {
                                 self->close();
                                 return;
                             }
                             self->trickleNext();
                         });
    }

    // Waits, sends one byte, then schedules itself again, so only one write is in flight. With
    // trickle at 100 ms, a body of 50 bytes takes at least 5 seconds. An empty body closes at
    // once.
    void trickleNext() {
        if (trickled_ >= trickleBody_.size()) {
            close();
            return;
        }
        timer_.expires_after(trickle_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                return;
            }
            net::async_write(self->stream_,
                             net::buffer(self->trickleBody_.data() + self->trickled_, 1),
                             [self](beast::error_code ec, std::size_t) {
                                 if (ec) {
                                     self->close();
                                     return;
                                 }
                                 ++self->trickled_;
                                 self->trickleNext();
                             });
        });
    }

    void writeWhole() {
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              // The next read starts only after the whole answer is written, which
                              // keeps answers in the order of their requests.
                              if (ec || !self->response_.keep_alive()) {
                                  self->close();
                                  return;
                              }
                              self->read();
                          });
    }

    void close() {
        // The TLS shutdown waits for the peer's closing message, so a new short deadline keeps a
        // silent client from holding the session. The TCP shutdown follows whatever the outcome.
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_)
                .socket()
                .shutdown(tcp::socket::shutdown_both, ignored);
        });
    }

    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    net::steady_timer timer_;
    const RequestHandler& handler_;
    std::chrono::milliseconds trickle_{0};
    std::string pending_;       // the head of a trickled answer
    std::string trickleBody_;   // its body
    std::size_t trickled_ = 0;  // bytes of it sent
};

}  // namespace

std::string ReceivedRequest::header(std::string_view name) const {
    for (const HttpHeader& h : headers) {
        if (equalsIgnoringCase(h.name, name)) {
            return h.value;
        }
    }
    return {};
}

// Without a "?" find() gives npos and substr() keeps the whole target. The view points into target
// and is valid only while that string is unchanged.
std::string_view ReceivedRequest::path() const {
    const std::string_view t = target;
    return t.substr(0, t.find('?'));
}

// Splits at the first "?": "/a?b=1?c" gives "b=1?c". "/a?" gives an empty view, just like "/a".
// The view borrows from target.
std::string_view ReceivedRequest::rawQuery() const {
    const std::string_view t = target;
    const std::size_t mark = t.find('?');
    return mark == std::string_view::npos ? std::string_view{} : t.substr(mark + 1);
}

HttpsServer::HttpsServer(const Pki& pki, RequestHandler handler, int threads)
    : tls_(net::ssl::context::tls_server), handler_(std::move(handler)), acceptor_(io_) {
    configureServerContext(tls_, pki);
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    // Binding to port 0 lets the system choose, so the real number can be read only after bind().
    port_ = acceptor_.local_endpoint().port();
    // Queued before the threads start, because run() returns at once when the context has no work.
    accept();
    const int count = std::max(1, threads);
    for (int i = 0; i < count; ++i) {
        threads_.emplace_back([this] { io_.run(); });
    }
}

HttpsServer::~HttpsServer() {
    stop();
}

std::string HttpsServer::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

// Keeps one accept pending and renews it after each connection, also after an error other than
// cancellation. The new strand becomes the socket's executor, which serialises that session's
// handlers even with several threads.
void HttpsServer::accept() {
    acceptor_.async_accept(net::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (!ec) {
            std::make_shared<Session>(std::move(socket), tls_, handler_)->start();
        }
        accept();
    });
}

// Later calls do nothing. It must be called from outside the server's threads, since a thread
// cannot join itself, and by one thread at a time because stopped_ is a plain bool.
void HttpsServer::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    // Stopping the context abandons every pending operation; the sessions they hold are released
    // when the context is destroyed, after the threads have been joined.
    io_.stop();
    for (std::thread& t : threads_) {
        t.join();
    }
    threads_.clear();
    beast::error_code ignored;
    // Closed after the joins, when no handler can be using the acceptor any more.
    acceptor_.close(ignored);
}

// The acceptor needs an io_context to exist, but nothing runs it: the system's backlog alone
// completes the connections.
SilentListener::SilentListener() : acceptor_(io_) {
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(net::socket_base::max_listen_connections);
    port_ = acceptor_.local_endpoint().port();
}

std::string SilentListener::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

}  // namespace velmora::sim
