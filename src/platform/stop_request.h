#pragma once

#include <cstdint>

// Asking another process of ours to stop the way a user or a service manager does, so that it
// arrives through its SignalWatcher: Ctrl+C, or a termination request.
namespace velmora {

enum class StopRequest { Interrupt, Terminate };

// True when the request was sent. On Windows these are console control events (Ctrl+C, and
// Ctrl+Break for a termination request), delivered as a console delivers them, into the process
// itself, so it need not share our console.
bool sendStopRequest(std::uint64_t processId, StopRequest request);

// The process-creation flags (CreateProcessW's) that start a child as the leader of a process
// group of its own, so that a Ctrl+C typed at our console is not also its; 0 where nothing of the
// kind is needed.
unsigned long ownProcessGroupCreationFlags();

}  // namespace velmora
