#include "platform/diagnostic_log.h"

#include <exception>

#include "platform/path_text.h"
#include "platform/secret_mask.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>

namespace velmora {
namespace {

constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr std::size_t kOlderFiles = 2;

struct LogState {
    std::mutex mutex;  // guards logger; held only to copy or swap the pointer
    std::shared_ptr<spdlog::logger> logger;
    std::atomic<bool> open{false};  // lets a closed log skip formatting without the lock
};

LogState& state() {
    static LogState log;
    return log;
}

spdlog::level::level_enum toSpdlog(diag::Level level) {
    switch (level) {
        case diag::Level::Warn:
            return spdlog::level::warn;
        case diag::Level::Error:
            return spdlog::level::err;
        case diag::Level::Info:
            break;
    }
    return spdlog::level::info;
}

// spdlog takes wide file names where it is built for them (Windows), else bytes: UTF-8 here.
template <typename Name = spdlog::filename_t>
Name logFileName(const std::filesystem::path& path) {
    if constexpr (std::is_same_v<Name, std::filesystem::path::string_type>) {
        return path.native();
    } else {
        return pathText(path);
    }
}

}  // namespace

bool openDiagnosticLog(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::shared_ptr<spdlog::logger> next;
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            logFileName(folder / "velmora.log"), kMaxFileBytes, kOlderFiles);
        next = std::make_shared<spdlog::logger>("velmora", std::move(sink));
    } catch (const spdlog::spdlog_ex&) {
        return false;
    }
    // Lines end in "\n" on every system (spdlog would write "\r\n" on Windows): one file format.
    next->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S.%e %l [%t] %v", spdlog::pattern_time_type::local, "\n"));
    next->set_level(spdlog::level::info);
    // Every line goes to the file at once: the lines before a crash are the ones that matter.
    next->flush_on(spdlog::level::info);

    std::shared_ptr<spdlog::logger> previous;
    {
        LogState& log = state();
        std::lock_guard lock(log.mutex);
        previous = std::exchange(log.logger, std::move(next));
        log.open = true;
    }
    return true;
}

void closeDiagnosticLog() {
    std::shared_ptr<spdlog::logger> previous;
    {
        LogState& log = state();
        std::lock_guard lock(log.mutex);
        log.open = false;
        previous = std::move(log.logger);
    }
    if (previous) {
        previous->flush();
    }
}

namespace diag {

bool isOpen() {
    return state().open.load(std::memory_order_relaxed);
}

void write(Level level, std::string_view message) {
    std::shared_ptr<spdlog::logger> logger;
    {
        LogState& log = state();
        std::lock_guard lock(log.mutex);
        logger = log.logger;
    }
    // A copy keeps the logger alive through this line even if the log is closed meanwhile.
    if (logger) {
        logger->log(toSpdlog(level), spdlog::string_view_t(maskSecrets(message)));
    }
}

void caught(std::string_view where) {
    try {
        throw;
    } catch (const std::exception& error) {
        diag::error("unexpected failure in {}: {}", where, error.what());
    } catch (...) {
        diag::error("unexpected failure in {}: an exception of unknown type", where);
    }
}

}  // namespace diag
}  // namespace velmora
