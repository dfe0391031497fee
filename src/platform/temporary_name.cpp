/*
 * Makes and recognises temporary names; both functions take the mark from one place, so the two
 * cannot drift apart.
 */
#include "platform/temporary_name.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace velmora {

namespace {

const std::filesystem::path::string_type& temporaryMark() {
    static const std::filesystem::path::string_type mark = std::filesystem::path(".tmp-").native();
    return mark;
}

}  // namespace

std::filesystem::path temporaryPathBeside(const std::filesystem::path& path) {
    std::random_device random;
    // Two 32-bit draws fill the high and low halves of one 64-bit number.
    const std::uint64_t suffix = static_cast<std::uint64_t>(random()) << 32 | random();
    std::filesystem::path temporary = path;
    temporary += temporaryMark();
    temporary += std::filesystem::path(std::to_string(suffix)).native();
    return temporary;
}

bool isTemporaryOf(const std::filesystem::path& name, const std::filesystem::path& fileName) {
    const auto& text = name.native();
    const auto& file = fileName.native();
    const auto& mark = temporaryMark();
    // The prefix test comes first because compare throws when its start lies past the end.
    if (!text.starts_with(file) || text.compare(file.size(), mark.size(), mark) != 0) {
        return false;
    }
    const auto digits = text.substr(file.size() + mark.size());
    // For "a.txt", "a.txt.tmp-42" passes, while "a.txt.tmp-" and "a.txt.tmp-4x" do not.
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](auto c) { return c >= '0' && c <= '9'; });
}

}  // namespace velmora
