/*
 * Converts instants through localtime_r into a struct of the caller's own and reads or changes TZ,
 * calling tzset after each change because localtime_r need not reread the variable.
 */
#include "platform/local_time.h"

#include <cstdlib>

namespace velmora {

std::tm localTime(std::time_t time) {
    std::tm result{};
    localtime_r(&time, &result);
    return result;
}

std::optional<std::string> processTimeZone() {
    const char* zone = std::getenv("TZ");
    return zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
}

void setProcessTimeZone(const std::optional<std::string>& zone) {
    if (zone) {
        ::setenv("TZ", zone->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace velmora
