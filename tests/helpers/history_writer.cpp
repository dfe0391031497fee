// The history tests' writer, killed by them mid-way. With one argument (the history file) it
// writes settled bets, one transaction each, and tells each commit on its standard output. With
// "unsettled" after it, it plays as far as a bet sent and another one the casino took, says
// "ready" and waits to be killed.

#include "history/history_recorder.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    using namespace velmora;
    if (argc == 3 && std::string(argv[2]) == "unsettled") {
        history::HistoryRecorder recorder(
            {[] { return std::int64_t{1772326800000}; }, [](const HistoryEvent&) {}});
        if (!recorder.open(argv[1])) {
            return 1;
        }
        recorder.playStarted(false, "无", "13800000000");
        recorder.betPlaced(
            {4, "百家乐4", "700001", Side::Banker, Money::fromUnits(100), false, "1-14"});
        recorder.betPlaced(
            {7, "百家乐7", "700002", Side::Player, Money::fromUnits(50), false, "2-3"});
        recorder.betAnswered(
            {7, "百家乐7", "700002", Side::Player, Money::fromUnits(50), true, "", "2-3"});
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    if (argc != 2) {
        return 2;
    }
    history::HistoryStore store(argv[1], sqlite::Database::Mode::ReadWrite);
    for (int i = 1;; ++i) {
        sqlite::Transaction transaction(store.database());
        BetRecord bet;
        bet.placedMs = 1772323200000 + i;
        bet.table = 1 + i % 8;
        bet.amount = Money::fromUnits(100);
        history::Settlement settlement;
        settlement.settledMs = bet.placedMs;
        settlement.status = BetStatus::Won;
        settlement.profit = Money::fromUnits(95);
        store.settleBet(store.addBet(bet), settlement);
        transaction.commit();
        std::printf("committed %d\n", i);
        std::fflush(stdout);
    }
}
