#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "baccarat.h"

namespace velmora::sim {

// Settings of the casino-feed simulator. The defaults give the realistic pace of the demo.
struct CasinoSimOptions {
    std::uint64_t seed = 1;  // same seed, same shoes on every table
    // Game seconds per real second: 1 is real time; about 13 makes a round last 2 s.
    double timeScale = 1.0;
    int tableCount = 30;
    std::vector<std::string> tableKeys;   // "gameType-gameCode"; default "2-1" .. "2-<count>"
    std::vector<std::string> tableNames;  // default "百家乐1" .. "百家乐<count>"
    double balance = 100000.0;            // the account's starting credit
    int decks = 8;
    int cardsBeforeCut = 0;     // 0: the standard cut card; a small number makes short shoes
    int bettingSeconds = 15;    // "cd" counts down from this to 1
    int waitingSeconds = 3;     // pause after a result before the next round
    bool staggerTables = true;  // tables start their first round at different times
    std::chrono::milliseconds wsPingInterval{20000};    // WebSocket PING frames; 0: none
    std::chrono::milliseconds jsonPingInterval{30000};  // {"ping":<ms>} messages; 0: none
    std::int64_t userId = 123456;
    std::string nick = "velmora";
    int ioThreads = 1;
    // Records when each betting state was sent (CasinoLog::bettingSent), for latency figures.
    bool recordBettingStates = false;
    // Not empty: every shoe of every table is dealt in exactly this order, so that a test knows
    // each round's result in advance.
    std::vector<Card> scriptedShoe;
};

// One table of the simulated casino.
struct TableInfo {
    std::string name;  // "百家乐1"
    std::string key;   // "2-1": gameType-gameCode
    int gameType = 0;
    int gameCode = 0;
};

}  // namespace velmora::sim
