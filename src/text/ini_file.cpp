#include "text/ini_file.h"

#include "platform/diagnostic_log.h"
#include "platform/path_text.h"

#include <mutex>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive for ASCII letters only. A GBK lead byte (0x81..0xFE) and the byte after it form
// one character and compare exactly: the trail byte may look like an ASCII letter.
bool namesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lead = static_cast<unsigned char>(a[i]);
        if (lead >= 0x81 && lead <= 0xFE && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
            ++i;
            continue;
        }
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

struct Line {
    enum class Kind { Other, Section, Key };
    std::string_view text;    // without its line ending
    std::string_view ending;  // "\r\n", "\n"; on the last line also "\r" or empty
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed, quotes kept
};

bool isWholeLineEnd(std::string_view ending) {
    return ending == "\n" || ending == "\r\n";
}

// The file as lines; the views point into content, which must outlive them.
struct ParsedIni {
    std::string_view bom;
    std::vector<Line> lines;
};

Line classify(std::string_view text, std::string_view ending) {
    Line line{text, ending, Line::Kind::Other, {}, {}};
    const std::string_view trimmed = trim(text);
    if (trimmed.empty() || trimmed.front() == ';') {
        return line;
    }
    if (trimmed.front() == '[') {
        const auto close = trimmed.find(']');
        line.kind = Line::Kind::Section;
        line.name = trim(trimmed.substr(1, close == std::string_view::npos ? close : close - 1));
        return line;
    }
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
        return line;
    }
    line.kind = Line::Kind::Key;
    line.name = trim(trimmed.substr(0, equals));
    line.value = trim(trimmed.substr(equals + 1));
    return line;
}

ParsedIni parse(std::string_view content) {
    ParsedIni ini;
    if (content.starts_with(kUtf8Bom)) {
        ini.bom = content.substr(0, kUtf8Bom.size());
        content.remove_prefix(kUtf8Bom.size());
    }
    while (!content.empty()) {
        const auto newline = content.find('\n');
        std::string_view text = content.substr(0, newline);
        std::string_view ending;
        if (newline == std::string_view::npos) {
            // A last line that ends in a bare CR lost its LF: the CR belongs to the line end, not
            // to the value.
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                ending = content.substr(text.size(), 1);
            }
            content = {};
        } else {
            const bool crlf = !text.empty() && text.back() == '\r';
            if (crlf) {
                text.remove_suffix(1);
            }
            ending = content.substr(text.size(), crlf ? 2 : 1);
            content.remove_prefix(newline + 1);
        }
        ini.lines.push_back(classify(text, ending));
    }
    return ini;
}

// Index of the first section header with this name, or lines.size().
std::size_t findSection(const ParsedIni& ini, std::string_view section) {
    for (std::size_t i = 0; i < ini.lines.size(); ++i) {
        const Line& line = ini.lines[i];
        if (line.kind == Line::Kind::Section && namesEqual(line.name, section)) {
            return i;
        }
    }
    return ini.lines.size();
}

// One past the last line of the section whose header is at index header.
std::size_t sectionEnd(const ParsedIni& ini, std::size_t header) {
    std::size_t i = header + 1;
    while (i < ini.lines.size() && ini.lines[i].kind != Line::Kind::Section) {
        ++i;
    }
    return i;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool fitsOnOneLine(std::string_view text) {
    return text.find_first_of("\r\n") == text.npos;
}

// Serialises read-modify-write cycles inside this process so that two writers never lose an update.
std::mutex& writeMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path, FileSystem& files)
    : path_(std::move(path)), files_(&files) {}

std::optional<std::string> IniFile::lookup(std::string_view section, std::string_view key) const {
    std::string content;
    if (files_->read(path_, content) != ReadStatus::Ok) {
        return std::nullopt;
    }
    const ParsedIni ini = parse(content);
    const std::string_view wantedSection = trim(section);
    const std::string_view wantedKey = trim(key);
    const std::size_t header = findSection(ini, wantedSection);
    if (header == ini.lines.size()) {
        return std::nullopt;
    }
    const std::size_t end = sectionEnd(ini, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const Line& line = ini.lines[i];
        if (line.kind == Line::Kind::Key && namesEqual(line.name, wantedKey)) {
            return std::string(unquote(line.value));
        }
    }
    return std::nullopt;
}

std::string IniFile::readSetting(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    auto value = lookup(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

namespace {

bool acceptableSetting(std::string_view section, std::string_view key, std::string_view value) {
    return !section.empty() && !key.empty() && fitsOnOneLine(section) && fitsOnOneLine(key) &&
           fitsOnOneLine(value) && section.find(']') == section.npos && key.find('=') == key.npos &&
           key.front() != ';' && key.front() != '[';
}

// The file's text with one key written: the other lines, their order and comments kept.
std::string withSetting(const std::string& content, std::string_view section, std::string_view key,
                        std::string_view value) {
    const ParsedIni ini = parse(content);
    // New lines follow the file's own line endings; a new file gets CRLF, the line end of a
    // Windows INI file, which is what pz.ini is.
    std::string_view eol = "\r\n";
    for (const Line& line : ini.lines) {
        if (isWholeLineEnd(line.ending)) {
            eol = line.ending;
            break;
        }
    }

    struct OutLine {
        std::string text;
        std::string_view ending;
    };
    std::vector<OutLine> lines;
    lines.reserve(ini.lines.size() + 2);
    for (const Line& line : ini.lines) {
        lines.push_back({std::string(line.text), line.ending});
    }
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const std::size_t header = findSection(ini, section);
    if (header == ini.lines.size()) {
        lines.push_back({"[" + std::string(section) + "]", eol});
        lines.push_back({keyLine, eol});
    } else {
        const std::size_t end = sectionEnd(ini, header);
        std::size_t insertAt = header + 1;
        bool replaced = false;
        for (std::size_t i = header + 1; i < end && !replaced; ++i) {
            const Line& line = ini.lines[i];
            if (line.kind != Line::Kind::Key) {
                continue;
            }
            if (namesEqual(line.name, key)) {
                // The key keeps the spelling it has in the file.
                lines[i].text = std::string(line.name) + "=" + std::string(value);
                replaced = true;
            }
            // After the section's last key, so that comments in front of the next section stay
            // with that section.
            insertAt = i + 1;
        }
        if (!replaced) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), {keyLine, eol});
        }
    }

    std::string out(ini.bom);
    out.reserve(content.size() + keyLine.size() + section.size() + 8);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i].text;
        // Only the old last line can lack a whole line end; it needs one when something follows.
        std::string_view ending = lines[i].ending;
        if (!isWholeLineEnd(ending) && i + 1 < lines.size()) {
            // A CR that ends the text would merge with a lone LF into one CRLF, and leave the
            // value.
            ending = (eol == "\n" && lines[i].text.ends_with('\r')) ? "\r\n" : eol;
        }
        out += ending;
    }
    return out;
}

// "[pz] sid" for one setting, "34 settings" for several: what a failed write left as it was.
std::string settingsText(const std::vector<IniSetting>& settings) {
    if (settings.size() == 1) {
        return "[" + std::string(trim(settings[0].section)) + "] " +
               std::string(trim(settings[0].key));
    }
    return std::to_string(settings.size()) + " settings";
}

}  // namespace

bool IniFile::writeSetting(std::string_view section, std::string_view key, std::string_view value) {
    return writeSettings({{std::string(section), std::string(key), std::string(value)}});
}

bool IniFile::writeSettings(const std::vector<IniSetting>& settings) {
    for (const IniSetting& setting : settings) {
        if (!acceptableSetting(trim(setting.section), trim(setting.key), setting.value)) {
            return false;
        }
    }

    std::lock_guard lock(writeMutex());
    std::string content;
    if (files_->read(path_, content) == ReadStatus::Failed) {
        // Writing now would drop every other setting.
        diag::error("{} could not be read, so {} {} not written", pathText(path_),
                    settingsText(settings), settings.size() == 1 ? "was" : "were");
        return false;
    }
    for (const IniSetting& setting : settings) {
        content = withSetting(content, trim(setting.section), trim(setting.key), setting.value);
    }
    if (!files_->replaceFile(path_, content)) {
        diag::error(
            "{} could not be written (a read-only folder or a full disk?): {} {} the file is as "
            "it was",
            pathText(path_), settingsText(settings),
            settings.size() == 1 ? "keeps its earlier value," : "keep their earlier values,");
        return false;
    }
    return true;
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    std::lock_guard lock(writeMutex());
    std::string content;
    switch (files_->read(path_, content)) {
        case ReadStatus::Missing:
            return true;
        case ReadStatus::Failed:
            return false;
        case ReadStatus::Ok:
            break;
    }
    const ParsedIni ini = parse(content);
    std::string out(ini.bom);
    out.reserve(content.size());
    bool inSection = false;
    bool removed = false;
    for (const Line& line : ini.lines) {
        if (line.kind == Line::Kind::Section) {
            inSection = namesEqual(line.name, section);
        } else if (inSection && line.kind == Line::Kind::Key && namesEqual(line.name, key)) {
            removed = true;
            continue;
        }
        out += line.text;
        out += line.ending;
    }
    if (!removed) {
        return true;
    }
    return files_->replaceFile(path_, out);
}

}  // namespace velmora
