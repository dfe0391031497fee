#pragma once

#include <string>

namespace velmora {

class SessionState;

// The blank padding in front of the notice when its scroll starts again.
inline constexpr int kMarqueePadding = 41;
std::string marqueePadding();

// One tick of the title marquee (every 200 ms): the notice moves one position towards the title
// prefix; one tick after reaching it, the padding is restored and the scroll starts again.
// Writes the window title and SessionState::titleMarquee.
void tickTitleMarquee(SessionState& session);

}  // namespace velmora
