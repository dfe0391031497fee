#pragma once

namespace velmora {

// What "开始" came to.
enum class StartOutcome {
    BadPhone,  // the phone is not 11 bytes: the timed message was shown, nothing sent
    Refused,   // "/bet/open" answered a code other than 0, or no verdict: the message was shown
    Started,   // the run started and its statistics were fetched
    Stopping,  // a stop (or the program's end) came while the start was under way
    Busy,      // play was starting, running or stopping: nothing was asked of the service
    // A pz.ini value in force ([limits], or [play] where the bet mode is remembered) cannot be
    // read: nothing was asked of the service
    BadSetting,
    // No feed was up and the one the start connected did not come up (its attempt failed, or
    // the hall did not log in in time): nothing was asked of the service; the front-end says so
    NoFeed,
};

}  // namespace velmora
