/*
 * Scrolls the notice by rebuilding the title tail each tick from the stored padding and the
 * current notice, so a changed notice appears at the next tick without restarting the scroll.
 */
#include "session/title_marquee.h"

#include "model/session_state.h"

namespace velmora {

std::string marqueePadding() {
    return std::string(kMarqueePadding, ' ');
}

void tickTitleMarquee(SessionState& session) {
    // The title is its prefix followed by the tail the marquee moves.
    const std::string notice = session.noticeText.get();
    if (session.main.titleTail() == notice) {
        const std::string padding = marqueePadding();
        session.titleMarquee.set(padding);
        session.main.setTitleTail(padding + notice);
        return;
    }
    std::string padding = session.titleMarquee.get();
    // Padding goes from 41 blanks to 40 and so on; erasing at position 0 needs no blank left over.
    if (!padding.empty()) {
        padding.erase(0, 1);
    }
    session.main.setTitleTail(padding + notice);
    session.titleMarquee.set(std::move(padding));
}

}  // namespace velmora
