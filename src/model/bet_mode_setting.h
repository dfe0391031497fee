#pragma once

#include "model/settings.h"

namespace velmora {

// The bet mode the windows remember: pz.ini section "play", key "simulate", "1" for simulated
// play; anything else (or nothing) is real play.
bool readSimulateSetting(const Settings& settings);
bool writeSimulateSetting(const Settings& settings, bool simulated);

}  // namespace velmora
