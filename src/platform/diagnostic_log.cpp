#include "platform/diagnostic_log.h"

#include <exception>

#include "platform/secret_mask.h"

#include "platform/file_system.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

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

// velmora.log, velmora.1.log, velmora.2.log: the file itself and the older ones.
std::filesystem::path rotatedName(const std::filesystem::path& file, std::size_t index) {
    if (index == 0) {
        return file;
    }
    std::filesystem::path name = file.stem();
    name += "." + std::to_string(index);
    name += file.extension();
    return file.parent_path() / name;
}

// Writes each line whole or not at all: a full disk loses lines but never leaves part of one for
// the next line (or the next run) to be joined to. Rotates as spdlog's rotating sink does.
class WholeLineSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit WholeLineSink(std::filesystem::path file) : file_(std::move(file)) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file_, error);
        size_ = error ? 0 : static_cast<std::size_t>(size);
        // A line cut short by an earlier program ends here, not at the front of the next one.
        if (size_ > 0 && !endsWithNewline()) {
            append("\n");
        }
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        // A line that would take the file past its size starts the next one, as spdlog's own
        // rotation does: no file grows beyond the limit.
        if (size_ > 0 && size_ + line.size() > kMaxFileBytes) {
            rotate();
        }
        append(std::string_view(line.data(), line.size()));
    }

    void flush_() override {}  // every line is handed to the system as it is written

private:
    void append(std::string_view bytes) {
        // The system's buffers survive a crash of the program; waiting for the disk on every
        // line would stall the threads that log.
        if (realFileSystem().appendFile(file_, bytes, false)) {
            size_ += bytes.size();
        }
    }

    bool endsWithNewline() const {
        std::string content;
        if (realFileSystem().read(file_, content) != ReadStatus::Ok) {
            return true;  // nothing to mend that can be read
        }
        return content.empty() || content.back() == '\n';
    }

    void rotate() {
        std::error_code ignored;
        for (std::size_t index = kOlderFiles; index > 0; --index) {
            std::filesystem::rename(rotatedName(file_, index - 1), rotatedName(file_, index),
                                    ignored);
        }
        size_ = 0;
    }

    const std::filesystem::path file_;
    std::size_t size_ = 0;
};

}  // namespace

bool openDiagnosticLog(const std::filesystem::path& folder) {
    if (!realFileSystem().createDirectories(folder)) {
        return false;
    }
    const std::filesystem::path file = folder / "velmora.log";
    // Opened once to see that it can be: a folder where the file should be, or no right to write.
    if (!realFileSystem().appendFile(file, {}, false)) {
        return false;
    }
    std::shared_ptr<spdlog::logger> next;
    try {
        next = std::make_shared<spdlog::logger>("velmora", std::make_shared<WholeLineSink>(file));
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
