/*
 * Joins fgets pieces until a line break or the end of input, then strips the break.
 */
#include "platform/stream_line.h"

#include <cstring>

namespace velmora {

std::optional<std::string> readStreamLine(std::FILE* in) {
    std::string line;
    bool gotAny = false;
    char buffer[256];
    // A 600-character line and its LF take pieces of 255, 255 and 91 bytes.
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        gotAny = true;
        line.append(buffer, std::strlen(buffer));
        if (!line.empty() && line.back() == '\n') {
            break;
        }
    }
    // A last line without a break is still returned; a read error drops what was gathered.
    if (!gotAny || std::ferror(in)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
    }
    return line;
}

}  // namespace velmora
