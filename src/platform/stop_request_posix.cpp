/*
 * Sends the request as a POSIX signal, SIGINT or SIGTERM, and reports whether kill accepted it.
 */
#include "platform/stop_request.h"

#include <signal.h>
#include <sys/types.h>

namespace velmora {

bool sendStopRequest(std::uint64_t processId, StopRequest request) {
    const int signal = request == StopRequest::Interrupt ? SIGINT : SIGTERM;
    return ::kill(static_cast<pid_t>(processId), signal) == 0;
}

unsigned long ownProcessGroupCreationFlags() {
    return 0;
}

}  // namespace velmora
