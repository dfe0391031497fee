/*
 * Turns a clock instant into decimal text of whole seconds or milliseconds since the epoch; floor
 * rounds down even for an instant before it.
 */
#include "feed/feed_timestamp.h"

namespace velmora {

std::string feedTimestampAt(std::chrono::system_clock::time_point when, bool tenDigits) {
    using namespace std::chrono;
    const auto sinceEpoch = when.time_since_epoch();
    if (tenDigits) {
        return std::to_string(floor<seconds>(sinceEpoch).count());
    }
    return std::to_string(floor<milliseconds>(sinceEpoch).count());
}

std::string feedTimestamp(bool tenDigits) {
    return feedTimestampAt(std::chrono::system_clock::now(), tenDigits);
}

}  // namespace velmora
