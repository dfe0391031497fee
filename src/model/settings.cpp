/*
 * Reads and writes pz.ini, turning its text into typed settings and back. Each call makes its own
 * IniFile through file(), so a Settings object holds no values, only the folder and the file
 * system. Texts of section "pz" are converted between GBK and UTF-8, while table entries are
 * parsed as JSON unconverted. Limits and the bet mode report an unreadable value as a fault beside
 * the reading, whereas a bad timeout quietly gives the default. readProblem looks at the raw bytes
 * on its own; the other methods do not call it.
 */
#include "model/settings.h"

#include "build_config.h"
#include "model/table_key.h"
#include "platform/file_problem.h"
#include "platform/path_text.h"
#include "text/encodings.h"
#include "text/json_document.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

namespace velmora {

namespace {

constexpr std::string_view kPzSection = "pz";
constexpr std::string_view kTableSection = "Table";
constexpr std::string_view kNetSection = "net";
constexpr std::string_view kLimitsSection = "limits";
constexpr std::string_view kPlaySection = "play";

// A "net" value replaces the build-time default only when it is present and not empty.
void overrideFrom(const IniFile& ini, std::string_view key, std::string& field) {
    if (auto value = ini.lookup(kNetSection, key); value && !value->empty()) {
        field = std::move(*value);
    }
}

// Seconds as pz.ini gives them ("20", "0.5"), within sensible bounds; nothing otherwise.
std::optional<std::chrono::milliseconds> secondsSetting(std::string_view text) {
    double seconds = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    // The whole text must be consumed, so "20s" gives nothing. Writing the lower bound as a
    // negated >= also refuses NaN, which a plain seconds < 0.1 would let through.
    if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0.1) ||
        seconds > 3600) {
        return std::nullopt;
    }
    // Rounded to the nearest millisecond, "0.5" giving 500; truncating could lose one where the
    // product falls just under a whole number.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// Whether the bytes can be the file's text: its sections are GBK and its table entries UTF-8,
// and neither ever holds a zero byte or 0xFF; binary data and UTF-16 nearly always do.
bool isText(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos &&
           bytes.find('\xFF') == std::string_view::npos;
}

}  // namespace

Settings::Settings(std::filesystem::path programDir, FileSystem& files)
    : programDir_(std::move(programDir)), files_(&files) {}

std::string Settings::readPz(std::string_view key, std::string_view defaultValue) const {
    // Only an absent key brings in the default; a key that is present but empty does not.
    const auto value = file().lookup(kPzSection, key);
    // The default is already UTF-8; only bytes from the file are GBK.
    return value ? gbkToUtf8(*value) : std::string(defaultValue);
}

bool Settings::writePz(std::string_view key, std::string_view value) {
    return file().writeSetting(kPzSection, key, utf8ToGbk(value));
}

bool Settings::removePz(std::string_view key) {
    return file().removeKey(kPzSection, key);
}

std::vector<TableEntry> Settings::loadTableList(std::vector<LeftOutTable>* leftOut) const {
    const IniFile ini = file();
    std::vector<TableEntry> tables;
    // The numbering must have no gaps: with Table1, Table2 and Table4 in the file, the loop ends
    // at 3 and Table4 is not read.
    for (int n = 1;; ++n) {
        const auto entry = ini.lookup(kTableSection, "Table" + std::to_string(n));
        if (!entry) {
            break;
        }
        // Table entries are JSON whose strings are UTF-8 already: no conversion.
        JsonDocument document;
        if (!document.parse(*entry)) {
            break;
        }
        std::string name = document.getText("Name");
        if (name.empty()) {
            break;
        }
        std::string key = document.getText("Subscr");
        if (!parseTableKey(key)) {
            if (leftOut != nullptr) {
                leftOut->push_back({n, name, key});
            }
            // The entry is still appended, with an empty key, so tables[n - 1] stays table n.
            // Dropping it would shift the number of every later table.
            key.clear();
        }
        tables.push_back({std::move(name), std::move(key)});
    }
    return tables;
}

NetSettings Settings::net() const {
    NetSettings net{build::kServiceUrl, build::kFeed1Url, build::kFeed2Url, {}};
    const IniFile ini = file();
    overrideFrom(ini, "service", net.serviceUrl);
    overrideFrom(ini, "feed1", net.feed1Url);
    overrideFrom(ini, "feed2", net.feed2Url);
    overrideFrom(ini, "ca", net.caFile);
    if (const auto timeout = ini.lookup(kNetSection, "timeout")) {
        // "0.5" gives 500 ms; "5000" is above the upper bound and gives the default 20000 ms.
        net.serviceTimeout = secondsSetting(*timeout).value_or(kDefaultServiceTimeout);
    }
    if (!net.caFile.empty()) {
        const std::filesystem::path ca = utf8Path(net.caFile);
        // A relative path is resolved against the program's folder, because the current directory
        // depends on how the program was launched.
        if (ca.is_relative()) {
            net.caFile = pathText(programDir_ / ca);
        }
    }
    return net;
}

Settings::LimitsReading Settings::readLimits(const LimitOverrides& overrides) const {
    const IniFile ini = file();
    LimitsReading reading;
    // The overrides go in first, so the reads below only have to leave an overridden field alone.
    reading.limits = withOverrides(PlayLimits(), overrides);
    // Serves amounts and counts alike: parse returns an optional of the type that into holds, and
    // into is assigned only when parsing succeeds. A stopLoss of "500元" therefore adds a fault and
    // leaves the field as it was.
    const auto read = [&](std::string_view key, SettingFault::Expected expected, auto parse,
                          auto& into, bool overridden) {
        // An overridden key is treated as absent, so a bad value in the file raises no fault while
        // an override replaces it.
        const auto text = overridden ? std::nullopt : ini.lookup(kLimitsSection, key);
        if (!text) {
            return;
        }
        if (const auto value = parse(*text)) {
            into = *value;
        } else {
            // Shown to the person: the file's bytes are in the legacy code page.
            reading.faults.push_back(
                {std::string(kLimitsSection), std::string(key), gbkToUtf8(*text), expected});
        }
    };
    read("stopLoss", SettingFault::Expected::Amount, limitAmount, reading.limits.stopLoss,
         overrides.stopLoss.has_value());
    read("takeProfit", SettingFault::Expected::Amount, limitAmount, reading.limits.takeProfit,
         overrides.takeProfit.has_value());
    read("maxLosingStreak", SettingFault::Expected::Count, limitCount,
         reading.limits.maxLosingStreak, overrides.maxLosingStreak.has_value());
    read("maxStake", SettingFault::Expected::Amount, limitAmount, reading.limits.maxStake,
         overrides.maxStake.has_value());
    return reading;
}

bool Settings::writeLimits(const PlayLimits& limits) {
    IniFile ini = file();
    // The keys are written one by one in this order and the first failure skips the rest, so false
    // does not mean that the file is unchanged.
    return ini.writeSetting(kLimitsSection, "stopLoss", limits.stopLoss.text()) &&
           ini.writeSetting(kLimitsSection, "takeProfit", limits.takeProfit.text()) &&
           ini.writeSetting(kLimitsSection, "maxLosingStreak",
                            std::to_string(limits.maxLosingStreak)) &&
           ini.writeSetting(kLimitsSection, "maxStake", limits.maxStake.text());
}

Settings::SimulateReading Settings::readSimulate() const {
    SimulateReading reading;
    const auto text = file().lookup(kPlaySection, "simulate");
    // The match is on the exact text: "true", "01" and an empty value all end as a fault with
    // simulated still false. A caller must look at fault before taking false for real play.
    if (!text || *text == "0") {
        return reading;
    }
    if (*text == "1") {
        reading.simulated = true;
        return reading;
    }
    reading.fault = SettingFault{std::string(kPlaySection), "simulate", gbkToUtf8(*text),
                                 SettingFault::Expected::Switch};
    return reading;
}

bool Settings::writeSimulate(bool simulated) {
    return file().writeSetting(kPlaySection, "simulate", simulated ? "1" : "0");
}

std::optional<std::string> Settings::readProblem() const {
    std::string content;
    const std::filesystem::path path = iniPath();
    switch (files_->read(path, content)) {
        // A missing file goes on with no content, passes both checks below and counts as usable.
        case ReadStatus::Missing:
        case ReadStatus::Ok:
            break;
        case ReadStatus::Failed:
            // The qualified name reaches the free function; a bare readProblem would find this
            // method, which takes no argument.
            return "无法读取（" + problemText(velmora::readProblem(path)) + "）";
    }
    const std::string_view bytes = content;
    // Tested before isText, which would refuse both marks for their 0xFF byte but with the less
    // helpful message. UTF-16 without a mark is left to isText, which usually catches it by its
    // zero bytes.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return std::string("它是 UTF-16 编码的，请存为 ANSI（GBK）编码");
    }
    if (!isText(bytes)) {
        return std::string("它不是文本文件");
    }
    return std::nullopt;
}

}  // namespace velmora
