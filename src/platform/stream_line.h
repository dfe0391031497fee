#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace velmora {

// One line from a stream, without its LF or CRLF; nothing when the stream ends before any byte
// or fails. The same on every system (a console on Windows is read apart from this).
std::optional<std::string> readStreamLine(std::FILE* in);

}  // namespace velmora
