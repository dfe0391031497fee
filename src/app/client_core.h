#pragma once

#include "app/settings.h"

#include <vector>

namespace velmora {

class SessionState;

// The Qt-free part of the main window's set-up of its tables: one TableSlot and one TableBetState
// per entry (name and feed key filled, everything else fresh), and the panels of tables 1..30
// bound to their slots. Entries after the 30th get a slot but no panel. Call it before any feed
// traffic: it replaces the table arrays.
void installTables(SessionState& session, const std::vector<TableEntry>& entries);

}  // namespace velmora
