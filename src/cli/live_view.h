#pragma once

#include "cli/line_fit.h"
#include "client/client.h"

#include <chrono>
#include <string>
#include <vector>

// The live view: the whole screen of the terminal program as a pure function of what it shows.
namespace velmora::cli {

// The feed as the view shows it: its last event, with the wait before the next attempt counted
// down to now.
struct FeedLine {
    bool started = false;
    FeedState state = FeedState::Connecting;
    bool hallLoggedIn = false;  // the hall answered the login on the current connection
    std::chrono::seconds retryIn{0};
    std::string reason;
};

// Everything one frame shows, copied out of the core's snapshots and events.
struct LiveState {
    std::string version;
    WindowState window;
    std::vector<PanelState> panels;  // the tables, 1..n in order
    FeedLine feed;
    bool playing = false;
    std::string stage;        // what the program is waiting for ("logging in"); empty: running
    std::string lastMessage;  // the last thing the user was told
    // The plain log's latest lines, oldest first, each as pieces that give way when it is too
    // long for the terminal.
    std::vector<Pieces> recentEvents;
};

struct ScreenSize {
    int columns = 80;
    int rows = 24;
};

// The frame for a terminal of that size: exactly size.rows lines joined by '\n', none taking
// more than size.columns columns. Colours and bold come as SGR sequences inside the lines; every
// line that sets one ends with a reset. Texts from outside are made printable first.
std::string renderLiveView(const LiveState& state, ScreenSize size);

// The feed's state in words: "connected", "reconnecting in 4 s: connection refused", ...
std::string feedText(const FeedLine& feed);

// The results the road grid shows, oldest first, as
// letters: B banker, P player, T tie.
std::string roadLetters(const PanelState& panel);

}  // namespace velmora::cli
