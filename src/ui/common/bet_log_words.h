#pragma once

#include "client/client.h"

#include <QString>

// The bet log's trouble in the windows' words: the warning under the main window and the message
// boxes when writing fails, when the lines kept in memory reach their bound, and when it mends.
namespace velmora::ui {

// What stands in the warning's tooltip while the bet log cannot be written.
QString betLogTroubleText(const BetLogTrouble& trouble);

// The message box for a change of the bet log's state.
UserMessage betLogMessage(const BetLogEvent& event);

}  // namespace velmora::ui
