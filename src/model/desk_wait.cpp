/*
 * Words a DeskWait in two ways, as an English log line and as a short Chinese status. Both pick
 * their text by the reason and share the rounding helpers, so they give the same wait in the same
 * unit. Nothing is kept between calls.
 */
#include "model/desk_wait.h"

namespace velmora {
namespace {

// Rounded to whole minutes from a minute and a half on; seconds below that.
long long wholeMinutes(std::chrono::seconds span) {
    // Adding half a minute before the integer division rounds to the nearest minute: 149 s gives
    // 179 / 60 = 2, 150 s gives 180 / 60 = 3.
    return (span.count() + 30) / 60;
}

// From 90 s on the rounded figure is at least 2, so the plural "minutes" in aboutText fits; 89 s
// is still told as "89 seconds".
bool inMinutes(std::chrono::seconds span) {
    return span >= std::chrono::seconds(90);
}

std::string aboutText(std::chrono::seconds span) {
    if (inMinutes(span)) {
        return "about " + std::to_string(wholeMinutes(span)) + " minutes";
    }
    return "about " + std::to_string(span.count()) + " seconds";
}

}  // namespace

std::string deskWaitLine(const DeskWait& wait) {
    const std::string table = std::to_string(wait.table);
    switch (wait.reason) {
        case DeskWait::Reason::None:
            return {};
        case DeskWait::Reason::NotFollowed:
            return "the service selected table " + table + "; " + std::to_string(wait.followed) +
                   (wait.followed == 1 ? " table is" : " tables are") +
                   " followed; asking again in " + aboutText(wait.askAgainIn);
        case DeskWait::Reason::NoBettingRound:
            return "the selected table " + table + " has opened no betting round for " +
                   aboutText(wait.quietFor) + "; asking again in " + aboutText(wait.askAgainIn);
    }
    // Reached only with a value outside the enumerators, which reads as not waiting.
    return {};
}

std::string deskWaitStatus(const DeskWait& wait) {
    const std::string table = "第" + std::to_string(wait.table) + "桌";
    // How long the wait lasts, in the words of the line above.
    const std::string again =
        "约" +
        (inMinutes(wait.askAgainIn) ? std::to_string(wholeMinutes(wait.askAgainIn)) + "分钟"
                                    : std::to_string(wait.askAgainIn.count()) + "秒") +
        "后重选";
    switch (wait.reason) {
        case DeskWait::Reason::None:
            return {};
        case DeskWait::Reason::NotFollowed:
            return table + "未关注，" + again;
        case DeskWait::Reason::NoBettingRound:
            return table + "未开局，" + again;
    }
    return {};
}

}  // namespace velmora
