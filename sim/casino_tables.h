#pragma once

#include "casino_options.h"
#include "casino_records.h"

#include <boost/json/object.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::sim {

// The simulated casino floor: every table's shoe and round cycle, the account balance, the bets
// and their settlement, and the other players' chips. Thread-safe; time advances only by tick().
class CasinoTables {
public:
    // Throws std::invalid_argument for a table key that is not "<number>-<number>".
    CasinoTables(const CasinoSimOptions& options, CasinoRecords& records);
    ~CasinoTables();
    CasinoTables(const CasinoTables&) = delete;
    CasinoTables& operator=(const CasinoTables&) = delete;

    const std::vector<TableInfo>& tables() const { return infos_; }

    // What one game second produced: an "onUpdateGameInfo" message naming every table whose
    // state changed, and an "onPoolInfo" message when chips changed. Empty texts for nothing.
    struct TickOutput {
        std::string gameInfo;
        std::string poolInfo;
    };
    TickOutput tick();

    // An "onUpdateGameInfo" message with the current state of every table that has a round.
    std::string snapshot() const;

    // The answer to "getRoMap": each table's name, round and results of its current shoe.
    std::string roomMap() const;

    // Takes a "bet" message from a connection whose accepted hall login carried sessionSid
    // (empty when it has none) and returns the "onBet" answer.
    std::string placeBet(const boost::json::object& message, std::uint64_t connectionId,
                         std::string_view sessionSid);

    std::int64_t balanceCents() const;

private:
    struct Table;
    struct OpenBet {
        std::size_t recordIndex = 0;
        std::size_t tableIndex = 0;
        std::string roundSerial;
        int side = 0;  // 0 banker, 1 player, 2 tie
        std::int64_t stakeCents = 0;
    };

    bool stepTable(Table& table, boost::json::object& state);
    void startRound(Table& table);
    void settleRound(Table& table);
    boost::json::object stateObject(const Table& table) const;

    const CasinoSimOptions options_;
    CasinoRecords& records_;
    std::vector<TableInfo> infos_;

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Table>> tables_;
    std::vector<OpenBet> openBets_;
    std::int64_t balanceCents_ = 0;
    std::uint64_t serial_ = 100000;
};

}  // namespace velmora::sim
