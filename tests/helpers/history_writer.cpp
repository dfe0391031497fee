// Writes settled bets to the history file its one argument names, one transaction each, and
// tells each commit on its standard output, until it is killed.

#include "history/history_store.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace velmora;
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
        store.settleBet(store.openBet(bet), settlement);
        transaction.commit();
        std::printf("committed %d\n", i);
        std::fflush(stdout);
    }
}
