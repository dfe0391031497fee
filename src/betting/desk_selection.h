#pragma once

#include <cstdint>
#include <mutex>
#include <thread>

namespace velmora {

struct BettingContext;

// The table the service chooses for automatic play ("/bet/selectDesk"): the integer of "data" when
// "code" is 0; 0 for an empty answer, any other code, or no table.
int requestDeskSelection(BettingContext& context);

// What the desk loop keeps from one turn to the next about the current selection.
struct DeskTurns {
    int idle = 0;                  // turns the selection has stood
    int quiet = 0;                 // turns the selected table has opened no betting round
    std::uint32_t roundsSeen = 0;  // the table's betting rounds counted at the last turn
    bool told = false;             // why play waits on this selection was told
};

// One turn of the desk selection: while play runs and no table is selected, asks the service for
// one (after the short wait) and selects it; otherwise counts the idle turn and drops a selection
// that has stood for deskIdleTurnLimit turns. A selection play cannot use (a table not followed,
// or one that opened no betting round for deskQuietTurnLimit turns) is told at once as a desk
// wait: an event, the diagnostic log and the window's status. False when the program is stopping.
bool runDeskSelectionTurn(BettingContext& context, DeskTurns& turns);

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
