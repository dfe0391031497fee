#include "platform/local_time.h"

#include <cstdlib>
#include <ctime>

// The C runtime reads TZ (in the form "CST-8" or "EST5EDT") when _tzset is called; without it the
// system's own zone applies.
namespace velmora {

std::tm localTime(std::time_t time) {
    std::tm result{};
    localtime_s(&result, &time);
    return result;
}

std::optional<std::string> processTimeZone() {
    const char* zone = std::getenv("TZ");
    return zone != nullptr && *zone != '\0' ? std::optional<std::string>(zone) : std::nullopt;
}

void setProcessTimeZone(const std::optional<std::string>& zone) {
    // An empty value removes the variable.
    _putenv_s("TZ", zone ? zone->c_str() : "");
    _tzset();
}

}  // namespace velmora
