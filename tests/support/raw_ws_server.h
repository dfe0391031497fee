#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {
struct Pki;
}

namespace velmora::test {

// A WebSocket server on 127.0.0.1 that writes frames byte for byte as the test gives them, for the
// client's frame-level edge cases (pieces, pings, fragments, oversized messages, stalled upgrades).
// One network thread; every method may be called from any thread. Connections are numbered in the
// order they were accepted, from 0.
class RawWsServer {
public:
    struct Frame {
        bool fin = true;
        int opcode = 0;
        bool masked = false;
        std::array<std::uint8_t, 4> mask{};
        std::string payload;  // unmasked
    };

    // TLS with the server certificate of pki; nullptr serves plain WebSocket.
    explicit RawWsServer(const sim::Pki* pki);
    ~RawWsServer();
    RawWsServer(const RawWsServer&) = delete;
    RawWsServer& operator=(const RawWsServer&) = delete;

    std::uint16_t port() const;
    // "wss://" (or "ws://") + host + ":" + port + path.
    std::string url(std::string_view path = "/", std::string_view host = "127.0.0.1") const;

    // Switches for the connections accepted from now on.
    void setRefusing(bool refusing);      // close each connection as soon as it is accepted
    void setAnswerUpgrade(bool answer);   // false: read the upgrade request, never answer
    void setDropAfterUpgrade(bool drop);  // close each connection right after its 101
    void setAnswerPings(bool answer);     // false: client pings get no pong (a dead link)
    // false: a client's close frame gets no answer; true (the default): it is answered with the
    // same close frame and the connection is then closed.
    void setAnswerClose(bool answer);
    // false: after the upgrade the server reads nothing more from the connection (a peer that
    // has stopped reading, while it may still write).
    void setReadFrames(bool read);
    // Bytes written right after each 101 (before a drop after the upgrade); empty for none.
    void setGreeting(std::string bytes);

    int acceptedCount() const;
    int upgradedCount() const;
    // Waits until at least count connections were upgraded (or, for requests, received).
    bool waitForUpgraded(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The head of connection n's upgrade request as received.
    std::string upgradeRequest(int connection) const;
    // True once connection n has been closed by the peer (or by close()).
    bool waitForClosed(int connection,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Bytes written in one write, in order with the other writes of that connection.
    void sendRaw(int connection, std::string bytes);
    void close(int connection);
    // Writes message as one binary frame, over and over, until stopFlood (heavy traffic).
    void startFlood(int connection, std::string message);
    void stopFlood();

    // Frames received from connection n, in order (client pings and closes are answered and
    // recorded too).
    std::vector<Frame> frames(int connection) const;
    bool waitForFrames(int connection, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // One unmasked server frame.
    static std::string frame(int opcode, std::string_view payload, bool fin = true);
    // Only the header of a frame announcing length payload bytes.
    static std::string frameHeader(int opcode, std::uint64_t length, bool fin = true);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::test
