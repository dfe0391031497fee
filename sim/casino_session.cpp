/*
 * Takes one client connection through the TLS handshake and the WebSocket upgrade, then answers
 * its JSON messages until an error or close() ends it. Each step is an asynchronous operation
 * whose handler starts the next one and holds a shared_ptr to the session, which keeps it alive
 * while work is pending. Reading loops between readNext() and onRead(); output goes through
 * queue_, where writeNext() starts an item and onWritten() removes it. Errors end in fail(), which
 * closes the socket and makes the pending handlers stop. What happens on the way is written to the
 * hub's records.
 */
#include "casino_session.h"

#include "casino_tables.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>

namespace velmora::sim {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = boost::json;

namespace {

// Limits the TLS handshake and, through the WebSocket timeout options, the upgrade handshake as
// well.
constexpr auto kTlsTimeout = std::chrono::seconds(30);
constexpr auto kPieceGap = std::chrono::milliseconds(20);
// A client message above 1 MiB makes the read fail, which ends the session.
constexpr std::size_t kReadLimit = 1 << 20;
// The WebSocket protocol allows a control frame no more payload than this.
constexpr std::size_t kMaxControlPayload = 125;

// A server-to-client text frame (FIN set, unmasked), byte for byte.
std::string textFrameBytes(const std::string& payload) {
    std::string frame;
    frame += static_cast<char>(0x81);
    // Up to 125 the length fits the second byte; 126 there announces a 16-bit length and 127 a
    // 64-bit one, high byte first. A payload of 300 bytes gets 126, 1, 44.
    const std::uint64_t n = payload.size();
    if (n < 126) {
        frame += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
        frame += static_cast<char>(126);
        frame += static_cast<char>((n >> 8) & 0xFF);
        frame += static_cast<char>(n & 0xFF);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += static_cast<char>((n >> shift) & 0xFF);
        }
    }
    return frame + payload;
}

// Bounds of part i when text of size n is cut into parts (each non-empty when parts <= n).
std::pair<std::size_t, std::size_t> partBounds(std::size_t n, std::size_t parts, std::size_t i) {
    // Multiplying before dividing makes each part begin where the one before ended and spreads the
    // remainder: 10 bytes in 3 parts give 0-3, 3-6 and 6-10.
    return {n * i / parts, n * (i + 1) / parts};
}

// A missing member and one of another type both give an empty string, so callers need just one
// check for either.
std::string stringMember(const json::object& object, std::string_view key) {
    const auto* v = object.if_contains(key);
    return v != nullptr && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::shared_ptr<const std::string> shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

}  // namespace

// The timers take their executor from ws_, so ws_ must stay declared before them; their handlers
// then run on the same executor as the socket's.
CasinoSession::CasinoSession(net::ip::tcp::socket socket, net::ssl::context& tls, CasinoHub& hub,
                             std::uint64_t id)
    : ws_(std::move(socket), tls),
      hub_(hub),
      id_(id),
      wsPingTimer_(ws_.get_executor()),
      jsonPingTimer_(ws_.get_executor()),
      pieceTimer_(ws_.get_executor()) {}

// Covers a session destroyed without fail() having run; the exchange lets just one of the two
// record the closing. It uses hub_, so the hub must outlive its sessions.
CasinoSession::~CasinoSession() {
    if (!closed_.exchange(true)) {
        updateConnection([&](ConnectionRecord& c) { c.closed = true; });
    }
}

void CasinoSession::run(bool stallUpgrade) {
    // shared_from_this() needs a shared_ptr that already owns the session, which is why this work
    // cannot be done in the constructor.
    net::dispatch(ws_.get_executor(), [self = shared_from_this(), stallUpgrade] {
        beast::get_lowest_layer(self->ws_).expires_after(kTlsTimeout);
        self->ws_.next_layer().async_handshake(
            net::ssl::stream_base::server,
            [self, stallUpgrade](beast::error_code ec) { self->onTlsHandshake(ec, stallUpgrade); });
    });
}

void CasinoSession::onTlsHandshake(beast::error_code ec, bool stallUpgrade) {
    if (ec) {
        fail();
        return;
    }
    // The handshake deadline would otherwise stay set on the TCP stream and cut off later reads.
    // The WebSocket stream has its own timeouts, set in onUpgradeRequest().
    beast::get_lowest_layer(ws_).expires_never();
    if (stallUpgrade) {
        readStalled();
        return;
    }
    // The request is read here and not by async_accept(), so that its target can be recorded
    // before the upgrade is answered.
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                         self->onUpgradeRequest(e);
                     });
}

// Reads and discards whatever the client sends (its upgrade request) until it gives up.
void CasinoSession::readStalled() {
    // The prepared bytes are never committed, so they don't become part of the buffer's content
    // and each read can reuse the space, however much the client sends.
    ws_.next_layer().async_read_some(
        buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->fail();
                return;
            }
            self->buffer_.clear();
            self->readStalled();
        });
}

void CasinoSession::onUpgradeRequest(beast::error_code ec) {
    if (ec) {
        fail();
        return;
    }
    const std::string target(request_.target());
    updateConnection([&](ConnectionRecord& c) { c.target = target; });
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kTlsTimeout;
    // A silent client is not dropped, and Beast sends no keep-alive pings of its own, so the PING
    // frames come from this class's queue, where they are counted.
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "velmora-casino-sim"); }));
    ws_.read_message_max(kReadLimit);
    // The callback is stored inside ws_, a member of this session, so it captures plain this; a
    // shared_ptr here would be a cycle that keeps the session alive for good. Beast calls it
    // during reads, so control frames are logged only while a read is running.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        const FrameKind frameKind = kind == websocket::frame_type::ping   ? FrameKind::ping
                                    : kind == websocket::frame_type::pong ? FrameKind::pong
                                                                          : FrameKind::close;
        hub_.records().update([&](CasinoLog& log) {
            log.frames.push_back(
                ReceivedFrame{id_, frameKind, std::string(payload), SimClock::now()});
        });
    });
    ws_.async_accept(request_,
                     [self = shared_from_this()](beast::error_code e) { self->onAccepted(e); });
}

void CasinoSession::onAccepted(beast::error_code ec) {
    if (ec) {
        fail();
        return;
    }
    // Must come before the first enqueue(), which drops items as long as upgraded_ is false.
    upgraded_ = true;
    updateConnection([&](ConnectionRecord& c) { c.upgraded = true; });
    ws_.text(true);
    armPingTimer(wsPingTimer_, hub_.options().wsPingInterval, false);
    armPingTimer(jsonPingTimer_, hub_.options().jsonPingInterval, true);
    enqueue(Outgoing{Outgoing::Kind::message, shared(R"({"action":"ready"})"), 1});
    readNext();
}

void CasinoSession::readNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        self->onRead(ec, n);
    });
}

void CasinoSession::onRead(beast::error_code ec, std::size_t) {
    if (ec) {
        fail();
        return;
    }
    // async_read() appends to buffer_, so the message is copied out and the buffer emptied before
    // the next read; otherwise the next text would begin with this one.
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    const FrameKind kind = ws_.got_text() ? FrameKind::text : FrameKind::binary;
    // Logged before it is handled, so whoever sees the answer to a message already finds the
    // message in the log.
    hub_.records().update([&](CasinoLog& log) {
        log.frames.push_back(ReceivedFrame{id_, kind, text, SimClock::now()});
    });
    handleMessage(text);
    readNext();
}

void CasinoSession::handleMessage(const std::string& text) {
    boost::system::error_code ec;
    json::value parsed = json::parse(text, ec);
    if (ec || !parsed.is_object()) {
        return;  // not for us: a client's malformed frame is ignored
    }
    const json::object& message = parsed.get_object();
    // An echo is recorded here but not consumed: a message that also has an action is still
    // handled below.
    if (message.contains("ping")) {
        hub_.records().update([&](CasinoLog& log) { log.pingEchoes.push_back(text); });
    }
    const std::string action = stringMember(message, "action");
    // Handlers already run on the strand, so answers enter the queue directly and in the order of
    // the requests, without the extra post that send() makes.
    auto reply = [this](json::object object) {
        enqueue(Outgoing{Outgoing::Kind::message, shared(json::serialize(object)), 1});
    };

    if (action == "hallLogin") {
        const std::string sid = stringMember(message, "sid");
        if (sid.empty()) {
            reply({{"action", "onHallLogin"}, {"code", 1}, {"msg", "INVALID_SID"}});
            return;
        }
        hallSid_ = sid;
        updateConnection([&](ConnectionRecord& c) { c.sid = sid; });
        reply({{"action", "onHallLogin"}, {"code", 0}, {"msg", ""}, {"sid", sid}});
    } else if (action == "login") {
        // Login must repeat the sid of the last accepted hallLogin. Without the empty check, a
        // login lacking a sid would match a session that never did hallLogin, empty against empty.
        if (hallSid_.empty() || stringMember(message, "sid") != hallSid_) {
            reply({{"action", "onError"}, {"cmd", "login"}, {"code", "INVALID_SID"}});
            return;
        }
        // A repeated login gets the user info with the current credit again, but does not start
        // the streaming or send the promotions a second time.
        const bool first = !loggedIn_;
        loggedIn_ = true;
        updateConnection([&](ConnectionRecord& c) { c.loggedIn = true; });
        // The client reads "credit" and "userID" from the raw text: credit is a string and
        // userID a number followed by another member.
        reply({{"action", "onUserInfo"},
               {"userID", hub_.options().userId},
               {"nick", hub_.options().nick},
               {"credit", centsText(hub_.tables().balanceCents())},
               {"currency", "CNY"},
               {"lang", "cn"}});
        if (first) {
            // onUserInfo is already in the queue at this point, so the client receives it ahead of
            // the promotions, which send() only posts.
            hub_.startStreaming(shared_from_this());
            send(shared(R"({"action":"onPromotions","list":[]})"));
        }
    } else if (action == "getRoMap") {
        enqueue(Outgoing{Outgoing::Kind::message, shared(hub_.tables().roomMap()), 1});
    } else if (action == "joinVTable") {
        reply({{"action", "onJoinVTable"}, {"game", stringMember(message, "game")}, {"code", 0}});
    } else if (action == "bet") {
        handleBet(message);
    }
    // "logShareWithMethod", "startGame", "promotions" and anything else need no answer.
}

void CasinoSession::handleBet(const json::object& message) {
    // Until login has succeeded the tables get an empty sid, even if hallLogin has already stored
    // one.
    std::string answer = hub_.tables().placeBet(message, id_, loggedIn_ ? hallSid_ : std::string());
    enqueue(Outgoing{Outgoing::Kind::message, shared(std::move(answer)), 1});
}

void CasinoSession::send(std::shared_ptr<const std::string> text) {
    // post() moves the work to the strand, since queue_ and writing_ have no lock; the text is
    // shared, not copied.
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
        self->enqueue(Outgoing{Outgoing::Kind::message, std::move(text), 1});
    });
}

void CasinoSession::sendFragmented(std::string text, int fragments) {
    net::post(ws_.get_executor(),
              [self = shared_from_this(), t = shared(std::move(text)), fragments] {
                  self->enqueue(Outgoing{Outgoing::Kind::fragmented, t, fragments});
              });
}

void CasinoSession::sendInPieces(std::string text, int pieces) {
    net::post(ws_.get_executor(), [self = shared_from_this(), t = shared(std::move(text)), pieces] {
        self->enqueue(Outgoing{Outgoing::Kind::pieces, t, pieces});
    });
}

void CasinoSession::sendPing(std::string payload) {
    net::post(ws_.get_executor(), [self = shared_from_this(), t = shared(std::move(payload))] {
        self->enqueue(Outgoing{Outgoing::Kind::ping, t, 1});
    });
}

void CasinoSession::sendJsonPing() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        // Same test as in enqueue(), made earlier so that a ping which would be dropped is not
        // logged as sent.
        if (self->closed_ || !self->upgraded_) {
            return;
        }
        auto text = shared(R"({"ping":)" + std::to_string(ms) + "}");
        self->hub_.records().update([&](CasinoLog& log) { log.jsonPingsSent.push_back(*text); });
        self->enqueue(Outgoing{Outgoing::Kind::message, std::move(text), 1});
    });
}

void CasinoSession::close() {
    // fail() touches the timers and the socket, so it has to run on the strand. Messages still
    // queued are not sent.
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->fail(); });
}

void CasinoSession::armPingTimer(net::steady_timer& timer, std::chrono::milliseconds interval,
                                 bool jsonPing) {
    // An interval of 0 leaves the timer unarmed, which turns this kind of ping off.
    if (interval.count() <= 0) {
        return;
    }
    timer.expires_after(interval);
    timer.async_wait([self = shared_from_this(), &timer, interval, jsonPing](beast::error_code ec) {
        // fail() cancels the timer, but a handler that was already due then arrives without an
        // error; closed_ catches that case and ends the cycle.
        if (ec || self->closed_) {
            return;
        }
        if (jsonPing) {
            self->sendJsonPing();
        } else {
            self->sendPing("velmora");
        }
        self->armPingTimer(timer, interval, jsonPing);
    });
}

void CasinoSession::enqueue(Outgoing item) {
    if (closed_ || !upgraded_) {
        return;
    }
    queue_.push_back(std::move(item));
    // With a write in flight the item just waits: onWritten() calls writeNext() again. Starting a
    // second write here would break the rule of one at a time.
    if (!writing_) {
        writeNext();
    }
}

void CasinoSession::writeNext() {
    if (closed_ || queue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    // The item stays at the front until onWritten() removes it, because the write uses its text
    // without copying. Adding items at the back of a deque does not move it.
    Outgoing& item = queue_.front();
    partIndex_ = 0;
    switch (item.kind) {
        case Outgoing::Kind::message:
            ws_.async_write(net::buffer(*item.text),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                self->onWritten(ec);
                            });
            break;
        case Outgoing::Kind::fragmented:
            writeFragment();
            break;
        case Outgoing::Kind::pieces:
            rawFrame_ = textFrameBytes(*item.text);
            writePiece();
            break;
        case Outgoing::Kind::ping: {
            websocket::ping_data payload(item.text->substr(0, kMaxControlPayload));
            // Counted when the write starts, so a PING still waiting in the queue is not included.
            hub_.records().update([](CasinoLog& log) { ++log.wsPingsSent; });
            ws_.async_ping(payload, [self = shared_from_this()](beast::error_code ec) {
                self->onWritten(ec);
            });
            break;
        }
    }
}

void CasinoSession::writeFragment() {
    const std::string& text = *queue_.front().text;
    // Never more parts than bytes, and one part for an empty text: 5 bytes in 8 fragments become 5
    // parts. The value is the same on each call for an item, so partIndex_ alone keeps the
    // position.
    const std::size_t parts =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, queue_.front().parts)), 1,
                                std::max<std::size_t>(1, text.size()));
    const auto [begin, end] = partBounds(text.size(), parts, partIndex_);
    const bool fin = partIndex_ + 1 == parts;
    ws_.async_write_some(fin, net::buffer(text.data() + begin, end - begin),
                         [self = shared_from_this(), fin](beast::error_code ec, std::size_t) {
                             if (ec || fin) {
                                 // Only the last part or an error finishes the item; until then
                                 // writing_ stays true and the queue waits.
                                 self->onWritten(ec);
                                 return;
                             }
                             ++self->partIndex_;
                             self->writeFragment();
                         });
}

// Writes the frame's bytes straight to the TLS stream, a pause between the pieces, so that the
// client receives the frame in several reads. Only safe because our queue has no other write in
// flight.
void CasinoSession::writePiece() {
    // The frame has at least its two header bytes, so the upper bound is never below 1. Header and
    // payload are cut together: 10 bytes of payload in 4 pieces make 12 bytes, cut at 3, 6 and 9.
    const std::size_t parts = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(1, queue_.front().parts)), 1, rawFrame_.size());
    const auto [begin, end] = partBounds(rawFrame_.size(), parts, partIndex_);
    const bool last = partIndex_ + 1 == parts;
    net::async_write(ws_.next_layer(), net::buffer(rawFrame_.data() + begin, end - begin),
                     [self = shared_from_this(), last](beast::error_code ec, std::size_t) {
                         if (ec || last) {
                             self->onWritten(ec);
                             return;
                         }
                         ++self->partIndex_;
                         self->pieceTimer_.expires_after(kPieceGap);
                         self->pieceTimer_.async_wait([self](beast::error_code e) {
                             if (e || self->closed_) {
                                 // Reports an error even if the wait itself ended normally, so a
                                 // frame is not continued after the session closed.
                                 self->onWritten(e ? e : net::error::operation_aborted);
                                 return;
                             }
                             self->writePiece();
                         });
                     });
}

void CasinoSession::onWritten(beast::error_code ec) {
    // After fail() the queue is left as it is and goes away with the session.
    if (closed_) {
        return;
    }
    if (ec) {
        fail();
        return;
    }
    queue_.pop_front();
    writeNext();
}

// change runs under the log's lock, so it must not use the records itself. If the log has no
// connection with this id, nothing changes.
void CasinoSession::updateConnection(const std::function<void(ConnectionRecord&)>& change) {
    hub_.records().update([&](CasinoLog& log) {
        for (auto& c : log.connections) {
            if (c.id == id_) {
                change(c);
            }
        }
    });
}

void CasinoSession::fail() {
    // Closing the socket makes pending operations fail, and their handlers come back here; the
    // exchange lets the first call do the work and turns the others into no-ops.
    if (closed_.exchange(true)) {
        return;
    }
    wsPingTimer_.cancel();
    jsonPingTimer_.cancel();
    pieceTimer_.cancel();
    // Errors are ignored because the peer may already have disconnected, in which case shutdown
    // fails but the socket still has to be closed.
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    // Recorded last, so a waiter that sees closed set by this call knows the socket has already
    // been shut.
    updateConnection([&](ConnectionRecord& c) { c.closed = true; });
}

}  // namespace velmora::sim
