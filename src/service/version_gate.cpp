/*
 * Shows the prompt carried by a service reply as a one-button message, then opens the address that
 * came with it.
 */
#include "service/version_gate.h"

namespace velmora {

void promptVersionGate(const ServiceReply& reply, UserMessage::Kind kind, EventSink& events,
                       UrlOpener& urlOpener) {
    const VersionGate gate = versionGate(reply);
    events.message(UserMessage{kind,
                               gate.dialog.caption,
                               gate.dialog.text,
                               UserMessage::Icon::Information,
                               {gate.dialog.button}});
    // The message is raised first; an empty address never reaches the opener.
    if (!gate.openUrl.empty()) {
        openWebAddress(urlOpener, gate.openUrl);
    }
}

}  // namespace velmora
