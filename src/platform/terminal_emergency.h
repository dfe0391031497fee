#pragma once

// Between the terminal helpers and the signal watcher: when a second Ctrl+C ends the process at
// once, a password prompt's echo must not stay off in the user's terminal.
namespace velmora::detail {

// Async-signal-safe: puts back the terminal settings readSecretLine changed, if any.
void restoreTerminalNow() noexcept;

}  // namespace velmora::detail
