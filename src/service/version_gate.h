#pragma once

#include "model/events.h"
#include "model/user_message.h"
#include "platform/url_opener.h"
#include "service/service_client.h"

namespace velmora {

// The update prompt of a 406 answer, shown in the form the caller's place asks for (a dialog when
// a betting session opens, a message box when an ante is refused), then the answer's address
// opened when it is a web address.
void promptVersionGate(const ServiceReply& reply, UserMessage::Kind kind, EventSink& events,
                       UrlOpener& urlOpener);

}  // namespace velmora
