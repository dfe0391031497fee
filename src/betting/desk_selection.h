#pragma once

#include <mutex>
#include <thread>

namespace velmora {

struct BettingContext;

// The table the service chooses for automatic play ("/bet/selectDesk"): the integer of "data" when
// "code" is 0; 0 for an empty answer, any other code, or no table.
int requestDeskSelection(BettingContext& context);

// One turn of the desk selection: while play runs and no table is selected, asks the service for
// one (after the short wait) and selects it; otherwise counts the idle turn and drops a selection
// that has stood for deskIdleTurnLimit turns. False when the program is stopping.
bool runDeskSelectionTurn(BettingContext& context, int& idleTurns);

// The desk selection loop on one thread of its own. Every successful start calls start(); the
// thread is started once and reused, so later starts never add a second loop. stop() (and the
// destructor) ends it at once through the context's stop signal and joins it.
class DeskSelection {
public:
    explicit DeskSelection(BettingContext& context) : context_(context) {}
    ~DeskSelection() { stop(); }
    DeskSelection(const DeskSelection&) = delete;
    DeskSelection& operator=(const DeskSelection&) = delete;

    // True when the loop runs (started now or before); false once stopped.
    bool start();
    void stop();
    bool running() const;

private:
    void selectDeskLoop();

    BettingContext& context_;
    mutable std::mutex mutex_;
    std::thread thread_;
    bool stopped_ = false;
};

}  // namespace velmora
