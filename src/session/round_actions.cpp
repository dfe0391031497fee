/*
 * Forwards both steps synchronously to the namespace's free functions, on the caller's thread.
 */
#include "session/round_actions.h"

#include "betting/bet_placement.h"
#include "session/auto_play.h"
#include "session/session_accounting.h"

namespace velmora {

void PlayRoundActions::placeBet(int table, std::uint32_t connectionId) {
    // Unqualified, the name would find this member and hide the free function.
    if (velmora::placeBet(context_, table, connectionId) == AnteResult::StopPlay) {
        autoPlay_.stopAutoPlay(PlayCause::Service);
    }
}

void PlayRoundActions::refreshStatistics() {
    velmora::refreshStatistics(context_);
}

}  // namespace velmora
