#include "platform/stop_request.h"

#include <windows.h>

namespace velmora {

// SignalWatcher takes Ctrl+C as an interrupt and Ctrl+Break as a termination request.
bool sendStopRequest(std::uint64_t processId, StopRequest request) {
    const DWORD event = request == StopRequest::Interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    return ::GenerateConsoleCtrlEvent(event, static_cast<DWORD>(processId)) != 0;
}

unsigned long ownProcessGroupCreationFlags() {
    return CREATE_NEW_PROCESS_GROUP;
}

}  // namespace velmora
