// pz.ini read and written. Input: section, 0x1E, key, 0x1E, value, 0x1E, the file's bytes.
// A write that succeeds makes the value read back (trimmed and unquoted, as every value is read)
// and changes no other setting of the file; a write that fails leaves the file as it was; writing
// the same value again changes nothing.

#include "fuzz_support.h"

#include "support/fake_file_system.h"
#include "text/ini_file.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::fuzz {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string folded(std::string_view name) {
    std::string text(trimmed(name));
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Every (section, key) a file may hold, found by scans of its own: any line that looks like a
// section header or a key, with lines ended by LF alone (a CR before the LF is part of the line
// end, not of a name) and, again, by CR or LF (a CR inside a line may or may not end it). The
// names are only asked for, so scans that find too much are harmless.
std::set<std::pair<std::string, std::string>> namesIn(std::string_view content) {
    std::set<std::pair<std::string, std::string>> names;
    for (const char* lineEnds : {"\n", "\r\n"}) {
        std::string section;
        for (std::string_view rest = content; !rest.empty();) {
            const std::size_t end = rest.find_first_of(lineEnds);
            std::string_view text = rest.substr(0, end);
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
            }
            const std::string_view line = trimmed(text);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.starts_with('[')) {
                section = std::string(line.substr(1, line.find(']') == std::string_view::npos
                                                         ? std::string_view::npos
                                                         : line.find(']') - 1));
            } else if (const std::size_t equals = line.find('=');
                       equals != std::string_view::npos) {
                names.emplace(section, std::string(line.substr(0, equals)));
            }
        }
    }
    return names;
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::fuzz;
    FuzzInput input(data, size);
    const std::string_view section = input.next();
    const std::string_view key = input.next();
    const std::string_view value = input.next();
    const std::string original(input.rest());

    const std::filesystem::path path = "/program/pz.ini";
    testing::FakeFileSystem files;
    files.setFile(path, original);
    IniFile ini(path, files);

    auto names = namesIn(original);
    std::vector<std::optional<std::string>> before;
    for (const auto& [s, k] : names) {
        before.push_back(ini.lookup(s, k));
    }

    if (!ini.writeSetting(section, key, value)) {
        require(files.file(path) == original, "a refused write leaves the file as it was",
                original);
        return 0;
    }
    const std::string written = *files.file(path);
    require(ini.lookup(section, key) == std::string(unquoted(trimmed(value))),
            "a written value reads back", written);

    std::size_t i = 0;
    for (const auto& [s, k] : names) {
        const bool same = folded(s) == folded(section) && folded(k) == folded(key);
        if (!same) {
            require(ini.lookup(s, k) == before[i], "no other setting changes", written);
        }
        ++i;
    }
    for (const auto& [s, k] : namesIn(written)) {
        const bool same = folded(s) == folded(section) && folded(k) == folded(key);
        if (!same && names.count({s, k}) == 0) {
            require(!ini.lookup(s, k), "no setting appears from nowhere", written);
        }
    }

    require(ini.writeSetting(section, key, value), "the same write succeeds again", written);
    require(files.file(path) == written, "writing the same value again changes nothing", written);
    return 0;
}
