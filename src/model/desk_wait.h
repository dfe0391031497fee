#pragma once

#include <chrono>
#include <string>

namespace velmora {

// Why automatic play waits although the service selected a table: told once per selection, so
// that a person sees why nothing happens.
struct DeskWait {
    enum class Reason {
        None,
        NotFollowed,     // the service selected a table this program does not follow
        NoBettingRound,  // the selected table has opened no betting round for a while
    };
    Reason reason = Reason::None;
    int table = 0;
    int followed = 0;                    // the tables this program follows
    std::chrono::seconds quietFor{0};    // NoBettingRound: since the selection
    std::chrono::seconds askAgainIn{0};  // until the selection is dropped and the service asked

    bool waiting() const { return reason != Reason::None; }
    friend bool operator==(const DeskWait&, const DeskWait&) = default;
};

using DeskWaitEvent = DeskWait;

// A plain line for logs and the terminal: "the service selected table 28; 25 tables are
// followed; asking again in about 20 minutes". Empty when not waiting.
std::string deskWaitLine(const DeskWait& wait);

// The window's short status: "第28桌未关注，约20分钟后重选" (the line above is its whole reason).
// Empty when not waiting.
std::string deskWaitStatus(const DeskWait& wait);

}  // namespace velmora
