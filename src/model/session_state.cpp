/*
 * Builds, fills and takes down the shared record of one session. The constructor lays down empty
 * table records, installTables replaces them once with the configured ones and binds their panels,
 * and slot and betStateOf turn a table number into a record. Parts that run register a stop hook,
 * and cleanUp calls those hooks before it frees the records they may still be using.
 */
#include "model/session_state.h"

#include <utility>

namespace velmora {

namespace {

constexpr int kInitialTables = 3;

}  // namespace

SessionState::SessionState() {
    for (int i = 0; i < kInitialTables; ++i) {
        tableBetStates.push_back(std::make_unique<TableBetState>());
    }
    for (int i = 0; i < kInitialTables; ++i) {
        tableRuntime.slots.push_back(std::make_unique<TableSlot>());
    }
}

SessionState::~SessionState() {
    cleanUp();
}

void SessionState::addStopHook(std::function<void()> stop) {
    if (!stop) {
        return;
    }
    {
        std::lock_guard lock(hooksMutex_);
        // Read under the lock under which cleanUp sets the flag and takes the list, so a hook is
        // either in the list taken or run below, never lost between the two.
        if (!cleanUpStarted_.load()) {
            stopHooks_.push_back(std::move(stop));
            return;
        }
    }
    stop();  // too late to wait for the clean-up: whatever it stops must not outlive it
}

void SessionState::cleanUp() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(hooksMutex_);
        // One caller gets through. A second returns at once, perhaps while the first is still
        // stopping things; cleanedUp() turns true only at the end.
        if (cleanUpStarted_.exchange(true)) {
            return;
        }
        // Taken out so that the hooks run without the lock: a hook that calls addStopHook would
        // otherwise deadlock.
        hooks.swap(stopHooks_);
    }

    // 1. Stop everything that runs, last started first.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        (*it)();
    }
    hooks.clear();

    // 2. Release the members in declaration order (C++ alone would go in reverse).
    phone.clear();
    noticeText.clear();
    titleMarquee.clear();
    runSeconds = 0;
    runMinutes = 0;
    runHours = 0;
    tableBetStates.clear();
    tableRuntime.sid.clear();
    tableRuntime.programDir.clear();
    tableRuntime.slots.clear();
    view.setObserver(nullptr);  // the windows are gone: nobody is listening any more
    view.bindPanels(0);
    hallBalance.clear();
    hallUserName.clear();

    cleanedUp_ = true;
}

TableSlot* SessionState::slot(int table) const {
    const auto& slots = tableRuntime.slots;
    // With 3 slots, tables 1 to 3 give slots[0] to slots[2]; 0 and 4 give nullptr.
    if (table < 1 || table > static_cast<int>(slots.size())) {
        return nullptr;
    }
    return slots[static_cast<std::size_t>(table - 1)].get();
}

TableBetState* SessionState::betStateOf(int table) const {
    if (table < 1 || table > static_cast<int>(tableBetStates.size())) {
        return nullptr;
    }
    return tableBetStates[static_cast<std::size_t>(table - 1)].get();
}

bool installTables(SessionState& session, const std::vector<TableEntry>& entries) {
    if (session.tablesInstalled_.exchange(true)) {
        return false;
    }
    session.tableRuntime.slots.clear();
    session.tableBetStates.clear();
    for (const TableEntry& entry : entries) {
        auto slot = std::make_unique<TableSlot>();
        slot->name = entry.name;
        slot->tableKey = entry.tableKey;
        session.tableRuntime.slots.push_back(std::move(slot));
        session.tableBetStates.push_back(std::make_unique<TableBetState>());
    }
    session.view.bindPanels(static_cast<int>(entries.size()));
    // Counts panels, not entries: with 35 entries, tables 31 to 35 keep an unbound display.
    for (int table = 1; table <= session.view.panelCount(); ++table) {
        TableStore* panel = session.view.panel(table);
        session.slot(table)->display.store = panel;
        panel->setTitle(entries[table - 1].name);
    }
    return true;
}

int SessionState::tableCount() const {
    return static_cast<int>(tableRuntime.slots.size());
}

}  // namespace velmora
