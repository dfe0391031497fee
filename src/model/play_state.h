#pragma once

#include "model/events.h"

namespace velmora {

// Where automatic play stands as the commands see it: running from a granted start until a stop
// has closed the betting session; stopping while that stop runs.
enum class PlayPhase { Stopped, Running, Stopping };

// What the last ante answer decided; the codes are the service's answer codes, except code 2,
// which is kept as 9.
enum class AnteOutcome {
    Accepted = 0,
    KeepTable = 3,  // no bet, the table stays selected
    Stopped4 = 4,
    Stopped5 = 5,
    Stopped2 = 9,
    Unknown = -1,  // a value no ante answer gives
};
constexpr AnteOutcome anteOutcomeOf(int code) {
    switch (code) {
        case 0:
            return AnteOutcome::Accepted;
        case 3:
            return AnteOutcome::KeepTable;
        case 4:
            return AnteOutcome::Stopped4;
        case 5:
            return AnteOutcome::Stopped5;
        case 9:
            return AnteOutcome::Stopped2;
        default:
            return AnteOutcome::Unknown;
    }
}

struct PlayState {
    PlayPhase phase = PlayPhase::Stopped;
    PlayCause cause = PlayCause::User;  // why it last stopped
    int desk = 0;  // "Label_当前桌子号": the table the service chose, 0 none
    AnteOutcome lastAnte = AnteOutcome::Accepted;
    bool simulated = false;  // the mode of the running (or last) play

    bool running() const { return phase != PlayPhase::Stopped; }
    friend bool operator==(const PlayState&, const PlayState&) = default;
};

}  // namespace velmora
