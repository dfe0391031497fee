#pragma once

#include <cstdint>

// Asking another process of ours to stop the way a user or a service manager does, so that it
// arrives through its SignalWatcher: Ctrl+C, or a termination request.
namespace velmora {

enum class StopRequest { Interrupt, Terminate };

// True when the request was sent. On Windows these are console control events (Ctrl+C, and
// Ctrl+Break for a termination request), which reach a process only when it shares our console and
// leads a process group of its own: start it with ownProcessGroupCreationFlags().
bool sendStopRequest(std::uint64_t processId, StopRequest request);

// The process-creation flags (CreateProcessW's) that start a child as the leader of a process
// group of its own; 0 where a stop request needs nothing of the kind.
unsigned long ownProcessGroupCreationFlags();

}  // namespace velmora
