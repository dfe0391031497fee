#include "betting/bet_log.h"

#include "platform/local_time.h"
#include "text/encodings.h"

#include <ctime>
#include <mutex>

namespace velmora {
namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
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

bool appendLogLine(std::string_view message, const std::filesystem::path& path, FileSystem& files) {
    const std::string bytes =
        utf8ToGbk(logLineText(message, std::chrono::system_clock::now())) + "\r\n";
    std::lock_guard lock(logMutex());
    return files.appendFile(path, bytes);
}

}  // namespace velmora
