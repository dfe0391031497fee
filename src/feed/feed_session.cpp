#include "feed/feed_session.h"
#include "platform/diagnostic_log.h"

#include "feed/feed_failure.h"

#include <deque>
#include <exception>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace velmora::feed_detail {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

bool ConnectWaiter::markOpen() {
    std::lock_guard lock(mutex_);
    if (state_ != State::Pending) {
        return false;
    }
    state_ = State::Open;
    openedAt_ = std::chrono::steady_clock::now();
    changed_.notify_all();
    return true;
}

void ConnectWaiter::markFailed(std::string reason) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Pending) {
        state_ = State::Failed;
        reason_ = std::move(reason);
        changed_.notify_all();
    }
}

bool ConnectWaiter::waitOpen(std::chrono::milliseconds timeout, FeedConnectResult& result) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return state_ != State::Pending; });
    if (state_ == State::Pending) {
        state_ = State::Abandoned;
        reason_ = feed_reason::kTimeOut;
    }
    result.upgradedAt = openedAt_;
    result.failure = reason_;
    return state_ == State::Open;
}

namespace {

bool isIpAddress(const std::string& host) {
    boost::system::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

int opcodeOf(websocket::frame_type kind) {
    switch (kind) {
        case websocket::frame_type::close:
            return feed_opcode::kClose;
        case websocket::frame_type::ping:
            return feed_opcode::kPing;
        case websocket::frame_type::pong:
            return feed_opcode::kPong;
    }
    return 0;
}

// The TLS transport of a secure session. Its teardown, which ends a connection after the
// WebSocket close frames, treats the usual ways a peer ends TLS as a normal end: otherwise the
// shutdown's error would replace the reason the connection was closed for (a message too large,
// text that is not UTF-8 ...).
class TlsTransport : public beast::ssl_stream<beast::tcp_stream> {
public:
    using Base = beast::ssl_stream<beast::tcp_stream>;
    using Base::Base;

    template <class Handler>
    friend void async_teardown(beast::role_type role, TlsTransport& stream, Handler&& handler) {
        net::async_compose<Handler, void(beast::error_code)>(QuietTeardown{stream, role, false},
                                                             handler, stream);
    }

private:
    struct QuietTeardown {
        Base& stream;
        beast::role_type role;
        bool started;

        template <class Self>
        void operator()(Self& self, beast::error_code ec = {}) {
            if (!started) {
                started = true;
                using beast::websocket::async_teardown;
                async_teardown(role, stream, std::move(self));
                return;
            }
            self.complete(isQuietTlsEnd(ec) ? beast::error_code() : ec);
        }
    };
};

// All handlers of one session run on its strand, so the members below need no lock; open_ is
// atomic because other threads ask for it.
template <bool Secure>
class Session final : public FeedSession, public std::enable_shared_from_this<Session<Secure>> {
    using Transport = std::conditional_t<Secure, TlsTransport, beast::tcp_stream>;

public:
    Session(net::io_context& io, ssl::context& tls, SessionContext context) requires Secure
        : ws_(net::make_strand(io), tls),
          resolver_(ws_.get_executor()),
          ctx_(std::move(context)) {}

    Session(net::io_context& io, SessionContext context) requires(!Secure)
        : ws_(net::make_strand(io)), resolver_(ws_.get_executor()), ctx_(std::move(context)) {}

    void start(std::string host, int port, std::string target) override {
        net::post(ws_.get_executor(), [self = this->shared_from_this(), host = std::move(host),
                                       port, target = std::move(target)]() mutable {
            self->resolve(std::move(host), port, std::move(target));
        });
    }

    void send(std::string bytes) override {
        net::post(ws_.get_executor(),
                  [self = this->shared_from_this(), bytes = std::move(bytes)]() mutable {
                      self->queueWrite(std::move(bytes));
                  });
    }

    void closeNow() override {
        ended_ = true;
        open_.store(false);
        resolver_.cancel();
        beast::get_lowest_layer(ws_).close();
    }

    void drop() override {
        net::post(ws_.get_executor(),
                  [self = this->shared_from_this()] { self->finish(feed_reason::kDropped); });
    }

    void closeGracefully(std::function<void()> done) override {
        net::post(ws_.get_executor(),
                  [self = this->shared_from_this(), done = std::move(done)]() mutable {
                      self->closeHandshake(std::move(done));
                  });
    }

private:
    void resolve(std::string host, int port, std::string target) {
        if (ended_) {
            return;
        }
        host_ = std::move(host);
        target_ = std::move(target);
        const int defaultPort = Secure ? 443 : 80;
        hostHeader_ = port == defaultPort ? host_ : host_ + ":" + std::to_string(port);
        resolver_.async_resolve(
            host_, std::to_string(port),
            beast::bind_front_handler(&Session::onResolve, this->shared_from_this()));
    }

    void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
        if (ended_) {
            return;
        }
        if (ec) {
            finish(describeFeedError(ec));
            return;
        }
        beast::get_lowest_layer(ws_).expires_after(ctx_.timeouts.transport);
        beast::get_lowest_layer(ws_).async_connect(
            results, beast::bind_front_handler(&Session::onConnect, this->shared_from_this()));
    }

    void onConnect(beast::error_code ec, const tcp::endpoint&) {
        if (ended_) {
            return;
        }
        if (ec) {
            finish(describeFeedError(ec));
            return;
        }
        if constexpr (Secure) {
            auto& tls = ws_.next_layer();
            // SNI names hosts only; an address literal is not sent.
            if (!isIpAddress(host_) &&
                SSL_set_tlsext_host_name(tls.native_handle(), host_.c_str()) != 1) {
                finish(feed_reason::kTlsFailed);
                return;
            }
            tls.set_verify_mode(ssl::verify_peer);
            // Runs inside the handshake, on this session's strand; notes which check refused
            // the certificate, since the handshake's error does not tell.
            tls.set_verify_callback([this, checkHost = ssl::host_name_verification(host_)](
                                        bool preverified, ssl::verify_context& context) {
                if (!preverified) {
                    certificateProblem_ = feed_reason::kCertificateNotTrusted;
                    return false;
                }
                if (!checkHost(preverified, context)) {
                    certificateProblem_ = feed_reason::kCertificateForOtherHost;
                    return false;
                }
                return true;
            });
            beast::get_lowest_layer(ws_).expires_after(ctx_.timeouts.transport);
            tls.async_handshake(
                ssl::stream_base::client,
                beast::bind_front_handler(&Session::onTlsHandshake, this->shared_from_this()));
        } else {
            upgrade();
        }
    }

    void onTlsHandshake(beast::error_code ec) {
        if (ended_) {
            return;
        }
        if (ec) {
            finish(certificateProblem_.empty() ? describeFeedError(ec) : certificateProblem_);
            return;
        }
        upgrade();
    }

    void upgrade() {
        // From here the websocket's own time-outs apply.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = ctx_.timeouts.transport;
        if (ctx_.timeouts.idle.count() > 0) {
            timeouts.idle_timeout = ctx_.timeouts.idle;
            timeouts.keep_alive_pings = true;
        } else {
            timeouts.idle_timeout = websocket::stream_base::none();
            timeouts.keep_alive_pings = false;
        }
        ws_.set_option(timeouts);
        ws_.read_message_max(FeedConnection::kMaxMessageBytes);
        ws_.binary(true);
        ws_.auto_fragment(false);  // one message, one frame
        ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.erase(beast::http::field::user_agent);
        }));
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            // The pong (same payload) is sent by the stream after this returns.
            deliver(opcodeOf(kind), std::string_view(payload.data(), payload.size()));
        });
        ws_.async_handshake(
            hostHeader_, target_,
            beast::bind_front_handler(&Session::onUpgrade, this->shared_from_this()));
    }

    void onUpgrade(beast::error_code ec) {
        if (ended_) {
            return;
        }
        if (ec) {
            finish(describeFeedError(ec));
            return;
        }
        // Open before connectFeed learns of it, so that its caller can send at once.
        open_.store(true);
        if (!ctx_.waiter->markOpen()) {
            finish(feed_reason::kTimeOut);  // the caller gave up waiting
            return;
        }
        established_ = true;
        readNext();
    }

    void readNext() {
        ws_.async_read(buffer_,
                       beast::bind_front_handler(&Session::onRead, this->shared_from_this()));
    }

    void onRead(beast::error_code ec, std::size_t) {
        if (ended_) {
            return;
        }
        if (ec) {
            finish(describeFeedError(ec));
            return;
        }
        const auto data = buffer_.cdata();
        deliver(ws_.got_text() ? feed_opcode::kText : feed_opcode::kBinary,
                std::string_view(static_cast<const char*>(data.data()), data.size()));
        buffer_.consume(buffer_.size());
        if (!ended_) {  // the handler may have closed the client
            readNext();
        }
    }

    void deliver(int opcode, std::string_view data) {
        // Nothing reaches the program once closeFeed has begun, while the close handshake
        // still reads.
        if (ended_ || ctx_.stopping->load(std::memory_order_relaxed) || !ctx_.onMessage) {
            return;
        }
        try {
            ctx_.onMessage(ctx_.id, opcode, data);
        } catch (...) {
            // A handler's failure concerns that one message; the connection goes on.
            diag::caught("handling a feed message");
        }
    }

    void queueWrite(std::string bytes) {
        if (ended_ || !open_.load()) {
            return;
        }
        if (queuedBytes_ + bytes.size() > kMaxQueuedSendBytes) {
            finish(feed_reason::kPeerNotReading);
            return;
        }
        queuedBytes_ += bytes.size();
        writes_.push_back(std::move(bytes));
        if (writes_.size() == 1) {
            writeNext();
        }
    }

    void writeNext() {
        ws_.async_write(net::buffer(writes_.front()),
                        beast::bind_front_handler(&Session::onWrite, this->shared_from_this()));
    }

    void onWrite(beast::error_code ec, std::size_t) {
        if (ended_ || closing_) {
            return;  // a closing session sends nothing after its close frame
        }
        if (ec) {
            finish(describeFeedError(ec));
            return;
        }
        queuedBytes_ -= writes_.front().size();
        writes_.pop_front();
        if (!writes_.empty()) {
            writeNext();
        }
    }

    // The close handshake of closeGracefully: the stream sends the close frame after a write in
    // progress, reads until the peer's close frame and then closes the connection. The read in
    // progress then fails and finishes the session, unreported since the client is stopping.
    void closeHandshake(std::function<void()> done) {
        if (ended_ || !established_ || closing_) {
            done();
            return;
        }
        closing_ = true;
        open_.store(false);  // nothing more is queued
        ws_.async_close(websocket::close_code::normal,
                        [self = this->shared_from_this(),
                         done = std::move(done)](beast::error_code) { done(); });
    }

    // Ends the session once: closes the socket (pending operations complete as aborted and find
    // ended_ set), leaves the registry, then reports the close if the connection had been handed
    // out and the client is not being stopped. Queued writes stay alive until the session goes,
    // because an aborted write may still refer to its buffer.
    void finish(const std::string& reason) {
        if (ended_) {
            return;
        }
        ended_ = true;
        open_.store(false);
        // Only the write in progress may still refer to its buffer; the rest go now.
        if (writes_.size() > 1) {
            writes_.erase(std::next(writes_.begin()), writes_.end());
        }
        ctx_.waiter->markFailed(reason);
        resolver_.cancel();
        beast::get_lowest_layer(ws_).close();
        if (ctx_.onEnded) {
            ctx_.onEnded(ctx_.id);
        }
        if (established_ && !ctx_.stopping->load() && ctx_.onClosed) {
            try {
                ctx_.onClosed(ctx_.id, reason);
            } catch (...) {
                // Nothing left to do for this connection.
                diag::caught("handling the close of a feed connection");
            }
        }
    }

    websocket::stream<Transport> ws_;
    tcp::resolver resolver_;
    SessionContext ctx_;
    beast::flat_buffer buffer_;
    std::deque<std::string> writes_;
    std::size_t queuedBytes_ = 0;  // the bytes in writes_
    std::string host_;
    std::string hostHeader_;
    std::string target_;
    std::string certificateProblem_;  // set by the verify callback when it refuses
    bool ended_ = false;
    bool established_ = false;
    bool closing_ = false;  // the close frame is on its way
};

}  // namespace

std::shared_ptr<FeedSession> makeSecureSession(net::io_context& io, ssl::context& tls,
                                               SessionContext context) {
    return std::make_shared<Session<true>>(io, tls, std::move(context));
}

std::shared_ptr<FeedSession> makePlainSession(net::io_context& io, SessionContext context) {
    return std::make_shared<Session<false>>(io, std::move(context));
}

}  // namespace velmora::feed_detail
