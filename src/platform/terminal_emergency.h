#pragma once

// Between the terminal helpers and the signal watcher: when a second Ctrl+C ends the process at
// once, a password prompt's echo must not stay off in the user's terminal, nor a full-screen view
// on it.
namespace velmora::detail {

// Async-signal-safe: puts back the terminal settings readSecretLine or FullScreen changed, and the
// normal screen a FullScreen replaced, if any.
void restoreTerminalNow() noexcept;

}  // namespace velmora::detail
