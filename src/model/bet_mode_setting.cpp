/*
 * Stores the simulated-play choice as one text value in the settings file and reads it back.
 */
#include "model/bet_mode_setting.h"

namespace velmora {
namespace {

constexpr std::string_view kPlaySection = "play";
constexpr std::string_view kSimulateKey = "simulate";

}  // namespace

bool readSimulateSetting(const Settings& settings) {
    // An empty optional compares unequal to the wrapped "1", so a missing key needs no test of its
    // own.
    return settings.file().lookup(kPlaySection, kSimulateKey) == std::optional<std::string>("1");
}

bool writeSimulateSetting(const Settings& settings, bool simulated) {
    return settings.file().writeSetting(kPlaySection, kSimulateKey, simulated ? "1" : "0");
}

}  // namespace velmora
