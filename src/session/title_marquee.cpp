#include "session/title_marquee.h"

#include "model/session_state.h"

namespace velmora {

std::string marqueePadding() {
    return std::string(kMarqueePadding, ' ');
}

void tickTitleMarquee(SessionState& session) {
    const std::string prefix = control::kWindowTitlePrefix;
    const std::string notice = session.noticeText.get();
    if (session.view.text(control::kWindowTitle) == prefix + notice) {
        const std::string padding = marqueePadding();
        session.titleMarquee.set(padding);
        session.view.setText(control::kWindowTitle, prefix + padding + notice);
        return;
    }
    std::string padding = session.titleMarquee.get();
    if (!padding.empty()) {
        padding.erase(0, 1);
    }
    session.view.setText(control::kWindowTitle, prefix + padding + notice);
    session.titleMarquee.set(std::move(padding));
}

}  // namespace velmora
