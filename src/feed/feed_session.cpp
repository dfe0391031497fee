#include "feed/feed_session.h"

#include <deque>
#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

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
    changed_.notify_all();
    return true;
}

void ConnectWaiter::markFailed() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Pending) {
        state_ = State::Failed;
        changed_.notify_all();
    }
}

bool ConnectWaiter::waitOpen(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return state_ != State::Pending; });
    if (state_ == State::Pending) {
        state_ = State::Abandoned;
    }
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

// All handlers of one session run on its strand, so the members below need no lock; open_ is
// atomic because other threads ask for it.
template <bool Secure>
class Session final : public FeedSession, public std::enable_shared_from_this<Session<Secure>> {
    using Transport =
        std::conditional_t<Secure, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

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
        net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->finish(); });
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
            finish();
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
            finish();
            return;
        }
        if constexpr (Secure) {
            auto& tls = ws_.next_layer();
            // SNI names hosts only; an address literal is not sent.
            if (!isIpAddress(host_) &&
                SSL_set_tlsext_host_name(tls.native_handle(), host_.c_str()) != 1) {
                finish();
                return;
            }
            tls.set_verify_mode(ssl::verify_peer);
            tls.set_verify_callback(ssl::host_name_verification(host_));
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
            finish();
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
            finish();
            return;
        }
        // Open before connectFeed learns of it, so that its caller can send at once.
        open_.store(true);
        if (!ctx_.waiter->markOpen()) {
            finish();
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
            finish();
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
        if (ended_ || !ctx_.onMessage) {
            return;
        }
        try {
            ctx_.onMessage(ctx_.id, opcode, data);
        } catch (const std::exception&) {
            // A handler's failure concerns that one message; the connection goes on.
        }
    }

    void queueWrite(std::string bytes) {
        if (ended_ || !open_.load()) {
            return;
        }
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
        if (ended_) {
            return;
        }
        if (ec) {
            finish();
            return;
        }
        writes_.pop_front();
        if (!writes_.empty()) {
            writeNext();
        }
    }

    // Ends the session once: closes the socket (pending operations complete as aborted and find
    // ended_ set), leaves the registry, then reports the close if the connection had been handed
    // out and the client is not being stopped. Queued writes stay alive until the session goes,
    // because an aborted write may still refer to its buffer.
    void finish() {
        if (ended_) {
            return;
        }
        ended_ = true;
        open_.store(false);
        ctx_.waiter->markFailed();
        resolver_.cancel();
        beast::get_lowest_layer(ws_).close();
        if (ctx_.onEnded) {
            ctx_.onEnded(ctx_.id);
        }
        if (established_ && !ctx_.stopping->load() && ctx_.onClosed) {
            try {
                ctx_.onClosed(ctx_.id);
            } catch (const std::exception&) {
                // Nothing left to do for this connection.
            }
        }
    }

    websocket::stream<Transport> ws_;
    tcp::resolver resolver_;
    SessionContext ctx_;
    beast::flat_buffer buffer_;
    std::deque<std::string> writes_;
    std::string host_;
    std::string hostHeader_;
    std::string target_;
    bool ended_ = false;
    bool established_ = false;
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
