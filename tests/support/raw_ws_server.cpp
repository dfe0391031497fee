/*
 * Runs a WebSocket server on one network thread, so that a test can send a client exact bytes and
 * see what comes back. An accepted socket passes an optional TLS handshake, the reading of its
 * HTTP head and the 101 answer; then a read loop cuts the input into frames while a queue sends
 * one buffer at a time. Test threads set switches and read results under one mutex and wait on one
 * condition variable. Calls that touch a connection are posted to the network thread, so sockets,
 * queues and flood state need no lock.
 */
#include "support/raw_ws_server.h"

#include "pki.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace velmora::test {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

// Appends the fixed GUID of RFC 6455 to the client's key, hashes both with SHA-1 and encodes the
// digest in Base64; a client compares the result with its own.
std::string acceptKey(const std::string& key) {
    const std::string input = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    // Base64 makes 4 characters of each started group of 3 bytes: 20 digest bytes give (20 + 2) /
    // 3 = 7 groups, so 28 characters, and one more byte for the terminating zero, which the
    // returned length leaves out.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

// Searches a lowered copy but cuts the value from the original, since lowering would ruin a Base64
// key. Both have the same length, so positions agree. A missing header gives an empty string.
std::string headerValue(const std::string& head, std::string_view name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The line break in front and the colon behind allow only a whole header name to match, not
    // the tail of a longer one.
    std::string needle = "\r\n" + std::string(name) + ":";
    std::transform(needle.begin(), needle.end(), needle.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lower.find(needle);
    if (at == std::string::npos) {
        return {};
    }
    auto begin = at + needle.size();
    const auto end = head.find("\r\n", begin);
    while (begin < end && head[begin] == ' ') {
        ++begin;
    }
    return head.substr(begin, end - begin);
}

// Parses one complete frame from the front of data; nullopt when more bytes are needed.
std::optional<RawWsServer::Frame> takeFrame(std::string& data) {
    // Until the frame is complete data stays untouched, so the caller can append more bytes and
    // try again from the same start.
    if (data.size() < 2) {
        return std::nullopt;
    }
    // char may be signed; without the cast a byte such as 0x80 would become negative and spoil the
    // shifts below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    RawWsServer::Frame frame;
    frame.fin = (byte(0) & 0x80) != 0;
    frame.opcode = byte(0) & 0x0f;
    frame.masked = (byte(1) & 0x80) != 0;
    std::uint64_t length = byte(1) & 0x7f;
    std::size_t pos = 2;
    // Up to 125 the second byte is the length itself; 126 and 127 announce 2 or 8 further bytes,
    // highest first. After 126 the bytes 0x01 0x2c give (1 << 8) | 0x2c = 300.
    if (length == 126 || length == 127) {
        const std::size_t bytes = length == 126 ? 2 : 8;
        if (data.size() < pos + bytes) {
            return std::nullopt;
        }
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            length = (length << 8) | byte(pos + i);
        }
        pos += bytes;
    }
    if (frame.masked) {
        if (data.size() < pos + 4) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            frame.mask[i] = byte(pos + i);
        }
        pos += 4;
    }
    if (data.size() < pos + length) {
        return std::nullopt;
    }
    frame.payload = data.substr(pos, static_cast<std::size_t>(length));
    if (frame.masked) {
        for (std::size_t i = 0; i < frame.payload.size(); ++i) {
            frame.payload[i] = static_cast<char>(frame.payload[i] ^ frame.mask[i % 4]);
        }
    }
    // Bytes behind this frame move to the front, so one read that brought several frames is worked
    // off by repeated calls.
    data.erase(0, pos + static_cast<std::size_t>(length));
    return frame;
}

}  // namespace

class RawWsServer::Impl {
public:
    // One accepted client, used on the network thread only. The handlers of its pending operations
    // hold a shared_ptr to it, which keeps the buffers they refer to alive.
    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& owner, tcp::socket socket, int index)
            : owner(owner), index(index), stream(std::move(socket), owner.tls) {}

        Impl& owner;
        const int index;
        ssl::stream<tcp::socket> stream;  // the plain server uses only its next layer
        net::streambuf head;
        std::string incoming;
        std::array<char, 64 * 1024> readBuffer{};
        // The front entry is the one being written and must stay until its write completes, as the
        // operation only points at its bytes. Appending to a deque leaves existing elements where
        // they are.
        std::deque<std::string> writes;
        bool closed = false;
        bool flooding = false;
        std::string floodMessage;
        // Shuts the connection once the queue has run empty, so everything queued before still
        // goes out.
        bool dropAfterWrites = false;

        template <class Handler>
        void readSome(Handler handler) {
            if (owner.secure) {
                stream.async_read_some(net::buffer(readBuffer), std::move(handler));
            } else {
                stream.next_layer().async_read_some(net::buffer(readBuffer), std::move(handler));
            }
        }

        template <class Handler>
        void writeAll(const std::string& bytes, Handler handler) {
            if (owner.secure) {
                net::async_write(stream, net::buffer(bytes), std::move(handler));
            } else {
                net::async_write(stream.next_layer(), net::buffer(bytes), std::move(handler));
            }
        }

        void start() {
            if (owner.secure) {
                stream.async_handshake(ssl::stream_base::server,
                                       [self = shared_from_this()](error_code ec) {
                                           if (ec) {
                                               self->shut();
                                               return;
                                           }
                                           self->readHead();
                                       });
            } else {
                readHead();
            }
        }

        // The reported count ends with the blank line, but the streambuf may already hold bytes
        // beyond it; onHead keeps those for the frame parser.
        void readHead() {
            auto done = [self = shared_from_this()](error_code ec, std::size_t bytes) {
                if (ec) {
                    self->shut();
                    return;
                }
                self->onHead(bytes);
            };
            if (owner.secure) {
                net::async_read_until(stream, head, "\r\n\r\n", std::move(done));
            } else {
                net::async_read_until(stream.next_layer(), head, "\r\n\r\n", std::move(done));
            }
        }

        void onHead(std::size_t bytes) {
            const auto data = head.data();
            std::string all(net::buffers_begin(data), net::buffers_end(data));
            head.consume(head.size());
            std::string request = all.substr(0, bytes);
            incoming = all.substr(bytes);  // frames that followed at once
            bool answer = false;
            std::string greeting;
            {
                std::lock_guard lock(owner.mutex);
                // Recorded before any answer, so a test can wait for the request even when the
                // upgrade is left unanswered.
                owner.requests[index] = request;
                answer = owner.answerUpgrade;
                dropAfterWrites = owner.dropAfterUpgrade;
                greeting = owner.greeting;
            }
            owner.changed.notify_all();
            if (!answer) {
                readFrames();  // only to notice the peer's close
                return;
            }
            queue(
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                acceptKey(headerValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n");
            if (!greeting.empty()) {
                queue(std::move(greeting));
            }
            {
                std::lock_guard lock(owner.mutex);
                // Counts the 101 as queued, not as delivered: a test woken by this may run before
                // the client has read the answer.
                ++owner.upgraded;
            }
            owner.changed.notify_all();
            bool readFurther = true;
            {
                std::lock_guard lock(owner.mutex);
                readFurther = owner.readFrames;
            }
            // The switch is read once, so changing it later does not affect this connection.
            // Frames that came along with the head are parsed first, because they could otherwise
            // lie unhandled until the next read brings something.
            if (!dropAfterWrites && readFurther) {
                parseFrames();
                readFrames();
            }
        }

        // Each handler starts the next read, so one read at a time uses readBuffer. The loop ends
        // when a read fails, which is also how closing the socket in shut() stops it.
        void readFrames() {
            readSome([self = shared_from_this()](error_code ec, std::size_t bytes) {
                if (ec) {
                    self->shut();
                    return;
                }
                self->incoming.append(self->readBuffer.data(), bytes);
                self->parseFrames();
                self->readFrames();
            });
        }

        void parseFrames() {
            while (auto frame = takeFrame(incoming)) {
                bool answerPings = true;
                bool answerClose = true;
                {
                    // Read anew for each frame, so a change of these two switches also reaches
                    // connections that are already open.
                    std::lock_guard lock(owner.mutex);
                    answerPings = owner.answerPings;
                    answerClose = owner.answerClose;
                }
                if (frame->opcode == 9 && answerPings) {
                    queue(RawWsServer::frame(10, frame->payload));
                }
                // Flooding has to end first, or writeNext would refill the queue and never get to
                // the drop. Once dropAfterWrites is set, a second close frame gets no answer.
                if (frame->opcode == 8 && answerClose && !dropAfterWrites) {
                    // The closing handshake's answer; the server then closes the connection.
                    flooding = false;
                    dropAfterWrites = true;
                    queue(RawWsServer::frame(8, frame->payload));
                }
                {
                    std::lock_guard lock(owner.mutex);
                    // The move takes the payload away, so the pong or close that echoes it has to
                    // be built before this.
                    owner.received[index].push_back(std::move(*frame));
                }
                owner.changed.notify_all();
            }
        }

        // Starts a write only if none is running; otherwise the running one's handler picks the
        // entry up. Overlapping async_write calls on one stream could mix their bytes. After
        // shut() the bytes are discarded.
        void queue(std::string bytes) {
            if (closed) {
                return;
            }
            writes.push_back(std::move(bytes));
            if (writes.size() == 1) {
                writeNext();
            }
        }

        void writeNext() {
            writeAll(writes.front(), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec) {
                    self->shut();
                    return;
                }
                // Waiting entries come first, then the next flood message, then the drop. Bytes
                // from sendRaw therefore go out between two flood messages, never inside one.
                self->writes.pop_front();
                if (!self->writes.empty()) {
                    self->writeNext();
                } else if (self->flooding) {
                    self->queue(self->floodMessage);
                } else if (self->dropAfterWrites) {
                    self->shut();
                }
            });
        }

        void flood(std::string message) {
            flooding = true;
            floodMessage = RawWsServer::frame(2, message);
            // While a write is running nothing is queued here: its handler sees the flag and
            // begins the flood when the queue is empty.
            if (writes.empty()) {
                queue(floodMessage);
            }
        }

        // After a close both the pending read and the pending write may fail and call this again;
        // the flag lets only the first call through, so closedSet holds an index at most once.
        void shut() {
            if (closed) {
                return;
            }
            closed = true;
            flooding = false;
            error_code ignored;
            stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
            stream.next_layer().close(ignored);
            {
                std::lock_guard lock(owner.mutex);
                owner.closedSet.push_back(index);
            }
            owner.changed.notify_all();
        }
    };

    explicit Impl(const sim::Pki* pki) : tls(ssl::context::tls_server), secure(pki != nullptr) {
        if (pki) {
            sim::configureServerContext(tls, *pki);
        }
        acceptor.open(tcp::v4());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        // Port 0 lets the system pick a free port, which local_endpoint() then reports.
        acceptor.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        acceptor.listen();
        boundPort = acceptor.local_endpoint().port();
        // The first accept must be pending before the thread starts, because io.run() returns as
        // soon as it has no work.
        accept();
        thread = std::thread([this] { io.run(); });
    }

    // Pending handlers and the connections they hold go with the io_context; their sockets close
    // then.
    ~Impl() {
        // The thread has to be joined before the members go, since a handler still running would
        // use them.
        io.stop();
        thread.join();
    }

    void accept() {
        acceptor.async_accept([this](error_code ec, tcp::socket socket) {
            if (ec) {
                return;
            }
            socket.set_option(tcp::no_delay(true));
            bool refuse = false;
            int index = 0;
            {
                std::lock_guard lock(mutex);
                refuse = refusing;
                // The number is taken in the same handler that appends the connection, so it
                // equals the position in connections, which with() relies on. Refused connections
                // get a number too.
                index = accepted++;
            }
            auto connection = std::make_shared<Connection>(*this, std::move(socket), index);
            // Stays here even after it is closed, so the numbers of later connections do not
            // shift.
            connections.push_back(connection);
            changed.notify_all();
            if (refuse) {
                connection->shut();
            } else {
                connection->start();
            }
            accept();
        });
    }

    // Runs fn on the connection, on the network thread.
    void with(int index, std::function<void(Connection&)> fn) {
        net::post(io, [this, index, fn = std::move(fn)] {
            // A number not yet accepted is ignored and not kept for later, so a test has to wait
            // for the connection before it acts on it.
            if (index >= 0 && static_cast<std::size_t>(index) < connections.size()) {
                fn(*connections[static_cast<std::size_t>(index)]);
            }
        });
    }

    template <class Predicate>
    bool waitFor(std::chrono::milliseconds timeout, Predicate predicate) {
        // The predicate runs with the mutex held and must not lock it again. It is checked before
        // the first wait, so a change that came earlier counts; false means the time ran out.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, predicate);
    }

    // Declared before the acceptor and the connections and so destroyed after them, as their
    // sockets depend on it.
    net::io_context io{1};
    ssl::context tls;
    const bool secure;
    tcp::acceptor acceptor{io};
    // Set before the thread starts and not changed afterwards, so it is read without the mutex.
    std::uint16_t boundPort = 0;
    std::vector<std::shared_ptr<Connection>> connections;  // network thread only

    mutable std::mutex mutex;  // guards the fields below
    std::condition_variable changed;
    bool refusing = false;
    bool answerUpgrade = true;
    bool dropAfterUpgrade = false;
    bool answerPings = true;
    bool answerClose = true;
    bool readFrames = true;
    std::string greeting;
    int accepted = 0;
    int upgraded = 0;
    // Keyed by connection number, because heads can arrive in another order than the connections,
    // or not at all.
    std::unordered_map<int, std::string> requests;
    std::unordered_map<int, std::vector<Frame>> received;
    std::vector<int> closedSet;

    std::thread thread;
};

RawWsServer::RawWsServer(const sim::Pki* pki) : impl_(std::make_unique<Impl>(pki)) {}

RawWsServer::~RawWsServer() = default;

std::uint16_t RawWsServer::port() const {
    return impl_->boundPort;
}

std::string RawWsServer::url(std::string_view path, std::string_view host) const {
    return std::string(impl_->secure ? "wss://" : "ws://") + std::string(host) + ":" +
           std::to_string(port()) + std::string(path);
}

void RawWsServer::setRefusing(bool refusing) {
    std::lock_guard lock(impl_->mutex);
    impl_->refusing = refusing;
}

// Looked up when a request head has arrived, so it also applies to a connection accepted earlier
// whose head is still to come.
void RawWsServer::setAnswerUpgrade(bool answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->answerUpgrade = answer;
}

void RawWsServer::setDropAfterUpgrade(bool drop) {
    std::lock_guard lock(impl_->mutex);
    impl_->dropAfterUpgrade = drop;
}

void RawWsServer::setAnswerPings(bool answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->answerPings = answer;
}

void RawWsServer::setAnswerClose(bool answer) {
    std::lock_guard lock(impl_->mutex);
    impl_->answerClose = answer;
}

void RawWsServer::setReadFrames(bool read) {
    std::lock_guard lock(impl_->mutex);
    impl_->readFrames = read;
}

void RawWsServer::setGreeting(std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->greeting = std::move(bytes);
}

int RawWsServer::acceptedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

int RawWsServer::upgradedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->upgraded;
}

bool RawWsServer::waitForUpgraded(int count, std::chrono::milliseconds timeout) {
    return impl_->waitFor(timeout, [&] { return impl_->upgraded >= count; });
}

bool RawWsServer::waitForRequests(int count, std::chrono::milliseconds timeout) {
    return impl_->waitFor(
        timeout, [&] { return impl_->requests.size() >= static_cast<std::size_t>(count); });
}

std::string RawWsServer::upgradeRequest(int connection) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->requests.find(connection);
    return it == impl_->requests.end() ? std::string() : it->second;
}

// Also turns true when the server itself ends the connection: by a refusal, a drop, an answered
// close frame or a failed handshake.
bool RawWsServer::waitForClosed(int connection, std::chrono::milliseconds timeout) {
    return impl_->waitFor(timeout, [&] {
        return std::find(impl_->closedSet.begin(), impl_->closedSet.end(), connection) !=
               impl_->closedSet.end();
    });
}

// Returns before anything is written; the bytes join the queue when the network thread gets to
// them.
void RawWsServer::sendRaw(int connection, std::string bytes) {
    impl_->with(connection, [bytes = std::move(bytes)](Impl::Connection& c) mutable {
        c.queue(std::move(bytes));
    });
}

void RawWsServer::close(int connection) {
    impl_->with(connection, [](Impl::Connection& c) { c.shut(); });
}

void RawWsServer::startFlood(int connection, std::string message) {
    impl_->with(connection, [message = std::move(message)](Impl::Connection& c) mutable {
        c.flood(std::move(message));
    });
}

// A flood message already queued is still sent in full; its handler then adds no further one.
void RawWsServer::stopFlood() {
    net::post(impl_->io, [this] {
        for (auto& connection : impl_->connections) {
            connection->flooding = false;
        }
    });
}

// Returns a copy, so the test can look through it while the network thread records more.
std::vector<RawWsServer::Frame> RawWsServer::frames(int connection) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->received.find(connection);
    return it == impl_->received.end() ? std::vector<Frame>() : it->second;
}

bool RawWsServer::waitForFrames(int connection, std::size_t count,
                                std::chrono::milliseconds timeout) {
    return impl_->waitFor(timeout, [&] {
        const auto it = impl_->received.find(connection);
        return it != impl_->received.end() && it->second.size() >= count;
    });
}

// Leaves the mask bit clear, as servers must. For opcode 2, fin and length 300 the bytes are 0x82,
// 126, 0x01, 0x2c; from 65536 on, 127 and eight length bytes follow, highest first.
std::string RawWsServer::frameHeader(int opcode, std::uint64_t length, bool fin) {
    std::string header;
    header.push_back(static_cast<char>((fin ? 0x80 : 0x00) | (opcode & 0x0f)));
    if (length < 126) {
        header.push_back(static_cast<char>(length));
    } else if (length <= 0xffff) {
        header.push_back(static_cast<char>(126));
        header.push_back(static_cast<char>((length >> 8) & 0xff));
        header.push_back(static_cast<char>(length & 0xff));
    } else {
        header.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            header.push_back(static_cast<char>((length >> shift) & 0xff));
        }
    }
    return header;
}

std::string RawWsServer::frame(int opcode, std::string_view payload, bool fin) {
    return frameHeader(opcode, payload.size(), fin) + std::string(payload);
}

}  // namespace velmora::test
