#pragma once

#include "casino_options.h"
#include "casino_records.h"
#include "pki.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {

// The casino's live feed on loopback: a TLS WebSocket server (any request path) on 127.0.0.1 and
// a port the OS chooses, dealing baccarat on its tables and speaking the hall protocol. Runs on
// threads of its own; tests start it in-process and watch records().
class CasinoSim {
public:
    // pki: the server certificate to present (clients trust pki.caCertPem).
    // Throws std::invalid_argument on bad options.
    explicit CasinoSim(const Pki& pki, CasinoSimOptions options = {});
    ~CasinoSim();  // stops
    CasinoSim(const CasinoSim&) = delete;
    CasinoSim& operator=(const CasinoSim&) = delete;

    void start();  // listens, starts the game clock and the threads
    void stop();   // closes every connection and joins every thread; idempotent

    unsigned short port() const;
    std::string baseUrl() const;  // "wss://127.0.0.1:<port>"
    const std::vector<TableInfo>& tables() const;
    CasinoRecords& records();
    std::int64_t balanceCents() const;

    // Connections open now (upgraded or not).
    std::size_t openConnections() const;

    // Fault switches and manual sends. Sends go to every upgraded connection.
    void dropConnections();               // TCP close, no closing handshake
    void refuseConnections(bool refuse);  // new connections are closed at accept
    void stallUpgrades(bool stall);       // new connections: TLS done, upgrade never answered
    void sendText(std::string text);      // one text frame
    void sendMalformed();                 // a frame that is not JSON
    void sendFragmented(std::string text, int fragments);  // one message over several frames
    void sendInPieces(std::string text, int pieces);       // one frame in several TCP writes
    void sendWsPing(std::string payload = "velmora");      // a WebSocket PING frame
    void sendJsonPing();                                   // {"ping":<unix ms>}

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::sim
