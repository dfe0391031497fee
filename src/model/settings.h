#pragma once

#include "model/play_limits.h"
#include "model/setting_faults.h"
#include "platform/file_system.h"
#include "text/ini_file.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr const char* kProgramVersion = "2.3.6";
inline constexpr const char* kDefaultFeedToken = "3f9a07c2de58b1460ac9f2e7d5b0831c46e9a2f7";

// One configured table (section "Table", entries Table1, Table2, ...).
struct TableEntry {
    std::string name;      // "Name", UTF-8
    std::string tableKey;  // "Subscr"
};

// How long one request to the betting service may take in all, unless pz.ini says otherwise.
inline constexpr std::chrono::milliseconds kDefaultServiceTimeout{20000};

// Remote addresses: build-time defaults, each overridable in section "net".
struct NetSettings {
    std::string serviceUrl;  // https base URL of the betting service
    std::string feed1Url;    // wss base URL of channel 1
    std::string feed2Url;    // wss base URL of channel 2
    std::string caFile;      // PEM file of extra trusted certificate authorities; may be empty
    // "timeout": seconds (a fraction allowed, "0.5") one service request may take in all; a value
    // that is not a number from 0.1 to 3600 leaves the default.
    std::chrono::milliseconds serviceTimeout = kDefaultServiceTimeout;
};

// pz.ini beside the program. Texts in and out are UTF-8; values of section "pz" are stored as GBK.
// The file is reached through files, which must outlive this object and its copies.
class Settings {
public:
    explicit Settings(std::filesystem::path programDir, FileSystem& files = realFileSystem());

    std::string readPz(std::string_view key, std::string_view defaultValue = {}) const;
    bool writePz(std::string_view key, std::string_view value);
    // The key is gone from section "pz" (or never was); the rest of the file stays byte for byte.
    bool removePz(std::string_view key);

    // Table1, Table2, ...: stops at the first entry whose "Name" is empty, missing or not JSON. An
    // entry whose "Subscr" is no table key comes with an empty key, and into leftOut if given.
    std::vector<TableEntry> loadTableList(std::vector<LeftOutTable>* leftOut = nullptr) const;

    NetSettings net() const;

    // Section "limits": "stopLoss", "takeProfit", "maxLosingStreak", "maxStake", each an amount
    // or a count as limitAmount and limitCount read them. An absent key leaves that limit out; a
    // value that cannot be read (an empty one too) is a fault and leaves it out of `limits` only.
    // An overridden key is not read at all: its value is the override.
    struct LimitsReading {
        PlayLimits limits;
        std::vector<SettingFault> faults;
    };
    LimitsReading readLimits(const LimitOverrides& overrides = {}) const;
    PlayLimits limits() const { return readLimits().limits; }
    bool writeLimits(const PlayLimits& limits);

    // Section "play", key "simulate": "1" for simulated play, "0" (or no key) for real play; any
    // other value is a fault, and reads as real play only in `simulated`. The windows remember
    // their bet mode there.
    struct SimulateReading {
        bool simulated = false;
        std::optional<SettingFault> fault;
    };
    SimulateReading readSimulate() const;
    bool simulate() const { return readSimulate().simulated; }
    bool writeSimulate(bool simulated);

    // Why pz.ini cannot be used, in words for the person; nothing when it can (a missing file
    // can: it is simply empty). A file that cannot be read, or holds no INI text in the legacy
    // code page (UTF-16, binary bytes), would otherwise read as empty without a word, and the
    // program would fall back to the addresses fixed at build time.
    std::optional<std::string> readProblem() const;

    const std::filesystem::path& programDir() const { return programDir_; }
    std::filesystem::path iniPath() const { return programDir_ / "pz.ini"; }
    IniFile file() const { return IniFile(iniPath(), *files_); }

private:
    std::filesystem::path programDir_;
    FileSystem* files_;
};

}  // namespace velmora
