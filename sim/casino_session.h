#pragma once

#include "casino_options.h"
#include "casino_records.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace velmora::sim {

class CasinoTables;
class CasinoSession;

// What a connection needs from the server that accepted it.
class CasinoHub {
public:
    virtual ~CasinoHub() = default;
    virtual const CasinoSimOptions& options() const = 0;
    virtual CasinoRecords& records() = 0;
    virtual CasinoTables& tables() = 0;
    // Sends the current table states to a session that just logged in and from then on
    // includes it in every game update, in order.
    virtual void startStreaming(const std::shared_ptr<CasinoSession>& session) = 0;
};

// One client connection: TLS, the WebSocket upgrade, the hall protocol and a write queue with
// one write in flight. All of its work runs on its own strand; send() and close() may be called
// from any thread.
class CasinoSession : public std::enable_shared_from_this<CasinoSession> {
public:
    CasinoSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                  CasinoHub& hub, std::uint64_t id);
    ~CasinoSession();

    // Starts the TLS handshake; with stallUpgrade the upgrade request is read but never answered.
    void run(bool stallUpgrade);

    std::uint64_t id() const { return id_; }
    bool upgraded() const { return upgraded_.load(); }
    bool streaming() const { return streaming_.load(); }
    bool closed() const { return closed_.load(); }
    void setStreaming() { streaming_ = true; }

    // Queued sends, in order of the calls.
    void send(std::shared_ptr<const std::string> text);
    void sendFragmented(std::string text, int fragments);  // one message over several frames
    void sendInPieces(std::string text, int pieces);       // one frame over several TCP writes
    void sendPing(std::string payload);                    // a WebSocket PING frame
    void sendJsonPing();                                   // {"ping":<unix ms>}

    // Drops the connection at once (no closing handshake).
    void close();

private:
    using Stream =
        boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

    struct Outgoing {
        enum class Kind { message, fragmented, pieces, ping } kind = Kind::message;
        std::shared_ptr<const std::string> text;
        int parts = 1;
    };

    void onTlsHandshake(boost::beast::error_code ec, bool stallUpgrade);
    void readStalled();
    void onUpgradeRequest(boost::beast::error_code ec);
    void onAccepted(boost::beast::error_code ec);
    void readNext();
    void onRead(boost::beast::error_code ec, std::size_t bytes);
    void handleMessage(const std::string& text);
    void handleBet(const boost::json::object& message);

    void enqueue(Outgoing item);
    void writeNext();
    void writeFragment();
    void writePiece();
    void onWritten(boost::beast::error_code ec);
    void armPingTimer(boost::asio::steady_timer& timer, std::chrono::milliseconds interval,
                      bool json);
    void updateConnection(const std::function<void(ConnectionRecord&)>& change);
    void fail();

    Stream ws_;
    CasinoHub& hub_;
    const std::uint64_t id_;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::empty_body> request_;
    boost::asio::steady_timer wsPingTimer_;
    boost::asio::steady_timer jsonPingTimer_;
    boost::asio::steady_timer pieceTimer_;

    std::deque<Outgoing> queue_;
    bool writing_ = false;
    std::size_t partIndex_ = 0;
    std::string rawFrame_;  // the frame being written in pieces

    std::string hallSid_;
    bool loggedIn_ = false;
    std::atomic<bool> upgraded_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<bool> closed_{false};
};

}  // namespace velmora::sim
