/*
 * Runs a table of addresses through parseFeedUrl, each row as a test of its own. A row says
 * whether the address parses and, if it does, which security flag, host, port and path it must
 * split into. Refused rows end after the first check, so the rest of their fields are only
 * fillers.
 */
#include "feed/feed_url.h"

#include <gtest/gtest.h>

#include <ostream>

namespace velmora {
namespace {

struct UrlCase {
    const char* url;
    bool ok;
    bool secure;
    const char* host;
    int port;
    const char* path;
};

// Names each case by its address in test listings.
void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << '"' << c.url << '"';
}

class FeedUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FeedUrlTest, SplitsAddress) {
    const UrlCase& c = GetParam();
    const auto parsed = parseFeedUrl(c.url);
    // ASSERT ends this row's test on a mismatch, so the checks below never reach into an empty
    // result.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.url;
    if (!c.ok) {
        return;
    }
    EXPECT_EQ(parsed->secure, c.secure);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->path, c.path);
}

// Without a port the scheme decides: 443 for wss, 80 for ws. A missing path becomes "/", and a
// query stays part of the path, colon included. The scheme is matched in lower case only, and an
// address without a host is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedUrlTest,
    ::testing::Values(UrlCase{"wss://feed.example/fxLive/fxLB?gameType=h5multi3", true, true,
                              "feed.example", 443, "/fxLive/fxLB?gameType=h5multi3"},
                      UrlCase{"ws://feed.example:8080", true, false, "feed.example", 8080, "/"},
                      UrlCase{"ws://feed.example", true, false, "feed.example", 80, "/"},
                      UrlCase{"wss://127.0.0.1:9443/a/b?x=1:2", true, true, "127.0.0.1", 9443,
                              "/a/b?x=1:2"},
                      // A port is its leading digits; none gives 0 (which no connect accepts).
                      UrlCase{"wss://feed.example:81x/p", true, true, "feed.example", 81, "/p"},
                      UrlCase{"wss://feed.example:/p", true, true, "feed.example", 0, "/p"},
                      // Junk digits saturate instead of overflowing.
                      UrlCase{"wss://h:99999999999999999999/", true, true, "h", 1000000, "/"},
                      UrlCase{"WSS://feed.example/", false, false, "", 0, ""},
                      UrlCase{"https://feed.example/", false, false, "", 0, ""},
                      UrlCase{"wss:/feed.example/", false, false, "", 0, ""},
                      UrlCase{"wss://", false, false, "", 0, ""},
                      UrlCase{"wss:///fxLive", false, false, "", 0, ""},
                      UrlCase{"", false, false, "", 0, ""}));

}  // namespace
}  // namespace velmora
