/*
 * Checks the text form of feed timestamps, first for fixed instants whose digits are known, then
 * for the running clock, where a stamp must fall between two readings taken around it.
 * Milliseconds come by default and seconds when the flag is true. The clock checks compare
 * strings, not numbers, which orders them rightly only while both sides have the same number of
 * digits.
 */
#include "feed/feed_timestamp.h"
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

std::string nowMillis() {
    return std::to_string(
        std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

TEST(FeedTimestamp, UnixMillisecondsOrSecondsOfAnInstant) {
    struct Case {
        std::int64_t unixMs;
        std::string millis;
        std::string seconds;
    };
    const std::vector<Case> cases = {
        {1700000000123, "1700000000123", "1700000000"},
        {1700000000005, "1700000000005", "1700000000"},  // milliseconds keep their leading zeros
        {1700000000999, "1700000000999", "1700000000"},  // seconds are cut, never rounded up
        {1712345678000, "1712345678000", "1712345678"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unixMs);
        const system_clock::time_point when{milliseconds(c.unixMs)};
        EXPECT_EQ(feedTimestampAt(when), c.millis);
        EXPECT_EQ(feedTimestampAt(when, true), c.seconds);
    }
}

// The time stamp is the same instant in every zone (the server reads it as Unix time).
TEST(FeedTimestamp, FollowsTheClockWhateverTheTimeZone) {
    const std::optional<std::string> previous = processTimeZone();
    // The sign in these zone strings is reversed: EST5EDT lies behind UTC and CST-8 is eight hours
    // ahead, so a stamp built from local time would land hours outside the bracket below.
    for (const char* zone : {"UTC0", "EST5EDT", "CST-8", "NZST-12NZDT"}) {
        SCOPED_TRACE(zone);
        setProcessTimeZone(zone);
        const std::string before = nowMillis();
        const std::string stamp = feedTimestamp();
        const std::string seconds = feedTimestamp(true);
        const std::string after = nowMillis();
        // The length comes first because, as text, "999" sorts after "1700000000123".
        ASSERT_EQ(stamp.size(), 13u);
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(seconds.size(), 10u);
        EXPECT_GE(seconds, before.substr(0, 10));
        EXPECT_LE(seconds, after.substr(0, 10));
    }
    setProcessTimeZone(previous);
}

}  // namespace
}  // namespace velmora
