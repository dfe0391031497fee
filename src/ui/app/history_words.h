#pragma once

#include "client/client.h"

// What the bet history tells, in the windows' words: a message box.
namespace velmora::ui {

UserMessage historyMessage(const HistoryEvent& event);

}  // namespace velmora::ui
