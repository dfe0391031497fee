/*
 * Rebuilds the session's per-table arrays from the entries, then ties the view's panels to the new
 * slots.
 */
#include "app/client_core.h"

#include "app/session_state.h"

#include <memory>

namespace velmora {

void installTables(SessionState& session, const std::vector<TableEntry>& entries) {
    session.tableRuntime.slots.clear();
    session.tableBetStates.clear();
    for (const TableEntry& entry : entries) {
        auto slot = std::make_unique<TableSlot>();
        slot->name = entry.name;
        slot->tableKey = entry.tableKey;
        session.tableRuntime.slots.push_back(std::move(slot));
        // Both arrays grow together, so the same position holds a table's slot and its bet state.
        session.tableBetStates.push_back(std::make_unique<TableBetState>());
    }
    session.view.bindPanels(static_cast<int>(entries.size()));
    for (int table = 1; table <= session.view.panelCount(); ++table) {
        TablePanelView* panel = session.view.panel(table);
        // Tables count from 1 and entries from 0: panel 1 takes its title from entries[0].
        session.slot(table)->controls.view = panel;
        panel->setText(TablePanelView::Label::Title, entries[table - 1].name);
    }
}

}  // namespace velmora
