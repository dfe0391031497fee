#pragma once

#include "model/play_limits.h"
#include "model/settings.h"
#include "model/shared_text.h"
#include "model/table_records.h"
#include "model/view_state.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

struct TableRuntime {
    SharedText sid;          // the feed session token, as last read from the token box
    std::string programDir;  // the program's folder, no trailing separator
    std::vector<std::unique_ptr<TableSlot>> slots;  // table n is slots[n - 1]
};

// The one process-wide record. Members are declared in the order in which the clean-up releases
// them; flags that several threads read and write are atomic. Automatic play's state is not here:
// the play state machine keeps it (PlayState), and the window shows what it publishes.
class SessionState {
public:
    SessionState();   // both table arrays hold 3 empty records
    ~SessionState();  // runs cleanUp() if it has not run
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    // Something that runs (feed, desk-selection loop, worker pool): stopped first by the clean-up,
    // in the reverse order of registration, so that whatever was started first (the worker pool
    // the tables run on) stops last. A hook added once the clean-up has begun runs at once.
    void addStopHook(std::function<void()> stop);

    // Runs once: the stop hooks, then the members are released in declaration order. Call it from
    // a thread that no stop hook waits for.
    void cleanUp();
    bool cleanedUp() const { return cleanedUp_.load(); }

    // Table n (1-based) or nullptr when it does not exist.
    TableSlot* slot(int table) const;
    TableBetState* betStateOf(int table) const;
    int tableCount() const;

    SharedText phone;
    SharedText noticeText;
    SharedText titleMarquee;
    std::atomic<int> runSeconds{0};
    std::atomic<int> runMinutes{0};
    std::atomic<int> runHours{0};
    std::vector<std::unique_ptr<TableBetState>> tableBetStates;
    TableRuntime tableRuntime;
    MainView view;                   // the main window's controls and the panel references
    MainState& main = view.state();  // the main window's domain: account, feed choice, play
    SharedText hallBalance;
    SharedText hallUserName;
    SessionLimits limits;  // the run's tally against the play limits

private:
    friend bool installTables(SessionState&, const std::vector<TableEntry>&);
    std::atomic<bool> tablesInstalled_{false};
    std::mutex hooksMutex_;
    std::vector<std::function<void()>> stopHooks_;
    std::atomic<bool> cleanUpStarted_{false};
    std::atomic<bool> cleanedUp_{false};
};

// The Qt-free part of the main window's set-up of its tables: one TableSlot and one TableBetState
// per entry (name and feed key filled, everything else fresh), and the panels of tables 1..30
// bound to their slots. Entries after the 30th get a slot but no panel. Runs once per session,
// before any feed traffic: a second call would free the tables under running updates, so it is
// refused (false) and changes nothing.
bool installTables(SessionState& session, const std::vector<TableEntry>& entries);

}  // namespace velmora
