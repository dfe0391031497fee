#include "platform/raise_channel.h"

#include "platform/path_text.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

namespace velmora {

std::string raiseEndpointName(const std::filesystem::path& folder, std::string_view salt) {
    // The same folder however it was named: absolute, links resolved where they exist, no
    // trailing separator.
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        canonical = std::filesystem::absolute(folder, error).lexically_normal();
    }
    if (!canonical.has_filename() && canonical.has_parent_path() &&
        canonical != canonical.root_path()) {
        canonical = canonical.parent_path();
    }
    std::string text = pathText(canonical);
#ifdef _WIN32
    // Windows paths do not tell case apart.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
#endif
    text.append(1, '\0').append(salt);
    // FNV-1a, 64 bits: a name, not a secret; the endpoint's access rights keep others out.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    char digits[17] = {};
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("velmora-") + digits;
}

}  // namespace velmora
