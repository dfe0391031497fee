#include "betting/bet_log.h"

#include "text/encodings.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace velmora {
namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::tm localTime(std::time_t time) {
    std::tm result{};
#ifdef _WIN32
    localtime_s(&result, &time);
#else
    localtime_r(&time, &result);
#endif
    return result;
}

}  // namespace

std::string logLineText(std::string_view message, std::chrono::system_clock::time_point when) {
    const std::tm local = localTime(std::chrono::system_clock::to_time_t(when));
    char stamp[32];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line(stamp, length);
    line += "   ";
    line += message;
    return line;
}

bool appendLogLine(std::string_view message, const std::filesystem::path& path) {
    const std::string bytes =
        utf8ToGbk(logLineText(message, std::chrono::system_clock::now())) + "\r\n";
    std::lock_guard lock(logMutex());
    // Append mode: every write goes to the current end of the file, never over earlier lines.
#ifdef _WIN32
    std::unique_ptr<std::FILE, FileCloser> file(_wfopen(path.c_str(), L"ab"));
#else
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "ab"));
#endif
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    return std::fclose(file.release()) == 0 && written;
}

}  // namespace velmora
