#pragma once

#include "model/main_state.h"
#include "model/window_state.h"

#include <string>

namespace velmora {

// " 挂机时间：1小时5分钟9秒" for one hour, five minutes and nine seconds.
std::string runTimeText(int hours, int minutes, int seconds);

// The window's texts and flags made from its domain; the fields that are no projection
// (pending bet, bet-log problem, panels, notices) are left as they are.
void projectWindow(const MainValues& values, WindowState& state);

}  // namespace velmora
