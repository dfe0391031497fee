/*
 * Converts the history's values between their typed, stored and displayed forms: calendar days to
 * and from text, bet statuses to and from words, settlement outcomes to statuses, and statuses to
 * the coarser states. Nothing is remembered between calls. Reading a status word back goes through
 * the same function that writes it, so the two directions cannot drift apart. Stop causes and
 * reasons go one way only, into text for display.
 */
#include "model/history_report.h"

#include "platform/local_time.h"

#include <charconv>
#include <cstdio>

namespace velmora {

namespace {

bool leapYear(int year) {
    // A century year is a leap year only when 400 divides it: 2000 is one, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table directly, so it must be 1 to 12; LocalDay::parse checks that before
// calling.
int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

// The loop turns away a minus sign, which from_chars alone would accept. Empty text passes the
// loop, but from_chars then reports an error, as it does for a number too large for int, so both
// give nothing.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string LocalDay::text() const {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
    return buffer;
}

std::optional<LocalDay> LocalDay::parse(std::string_view text) {
    // The fixed length and dash positions keep the substr calls below in range and make zero
    // padding compulsory: "2026-1-5" fails on its length.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = digits(text.substr(0, 4));
    const auto month = digits(text.substr(5, 2));
    const auto day = digits(text.substr(8, 2));
    // The order of these tests matters: each optional is checked before it is dereferenced, and
    // the month before daysInMonth uses it as an index. "2026-02-29" fails at the last test, as 29
    // > 28.
    if (!year || !month || !day || *year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month)) {
        return std::nullopt;
    }
    return LocalDay{*year, *month, *day};
}

LocalDay LocalDay::of(std::int64_t timeMs) {
    // The division drops the milliseconds, as time_t is taken in seconds. std::tm counts years
    // from 1900 and months from 0, hence the two corrections below.
    const std::tm local = localTime(static_cast<std::time_t>(timeMs / 1000));
    return LocalDay{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

namespace {

// betStatusFromWord searches just this list, so a new status must be added here too, or its word
// could be written but not read back.
constexpr BetStatus kStatuses[] = {
    BetStatus::Open,  BetStatus::Won,        BetStatus::Lost,
    BetStatus::Tie,   BetStatus::Unknown,    BetStatus::Refused,
    BetStatus::Taken, BetStatus::Unanswered, BetStatus::Abandoned,
};

}  // namespace

std::string_view betStatusWord(BetStatus status) {
    switch (status) {
        case BetStatus::Open:
            return "open";
        case BetStatus::Won:
            return "won";
        case BetStatus::Lost:
            return "lost";
        case BetStatus::Tie:
            return "tie";
        case BetStatus::Unknown:
            return "unknown";
        case BetStatus::Refused:
            return "refused";
        case BetStatus::Taken:
            return "taken";
        case BetStatus::Unanswered:
            return "unanswered";
        case BetStatus::Abandoned:
            return "abandoned";
    }
    return "open";
}

// The match is exact and case-sensitive; an unknown word gives nothing rather than a default
// status, leaving the decision to the caller.
std::optional<BetStatus> betStatusFromWord(std::string_view word) {
    for (BetStatus status : kStatuses) {
        if (betStatusWord(status) == word) {
            return status;
        }
    }
    return std::nullopt;
}

BetStatus betStatusOf(BetSettledEvent::Outcome outcome) {
    switch (outcome) {
        case BetSettledEvent::Outcome::Won:
            return BetStatus::Won;
        case BetSettledEvent::Outcome::Lost:
            return BetStatus::Lost;
        case BetSettledEvent::Outcome::Tie:
            return BetStatus::Tie;
        case BetSettledEvent::Outcome::Unknown:
            return BetStatus::Unknown;
        case BetSettledEvent::Outcome::Refused:
            return BetStatus::Refused;
        case BetSettledEvent::Outcome::Unanswered:
            return BetStatus::Unanswered;
    }
    return BetStatus::Unknown;
}

// Unknown counts as Settled although the round's result was not seen, while Unanswered keeps a
// state of its own.
BetState betState(BetStatus status) {
    switch (status) {
        case BetStatus::Open:
            return BetState::Open;
        case BetStatus::Taken:
            return BetState::Taken;
        case BetStatus::Won:
        case BetStatus::Lost:
        case BetStatus::Tie:
        case BetStatus::Unknown:
            return BetState::Settled;
        case BetStatus::Refused:
            return BetState::Refused;
        case BetStatus::Unanswered:
            return BetState::Unanswered;
        case BetStatus::Abandoned:
            return BetState::Abandoned;
    }
    return BetState::Open;
}

std::string_view sessionCauseText(const std::optional<PlayCause>& cause) {
    if (!cause) {
        return "未结束";
    }
    switch (*cause) {
        case PlayCause::User:
            return "用户";
        case PlayCause::Service:
            return "服务";
        case PlayCause::Error:
            return "错误";
        case PlayCause::Exit:
            return "退出";
        case PlayCause::Limit:
            return "限额";
        case PlayCause::Rule:
            return "规则";
    }
    return "未结束";
}

// The typed detail comes first, a limit before a service message; the stored words are used only
// when the session has neither.
std::string sessionReasonText(const SessionSummary& session) {
    if (session.detail.limit) {
        return limitCause(*session.detail.limit);
    }
    if (!session.detail.serviceMessage.empty()) {
        return session.detail.serviceMessage;
    }
    return session.reason;
}

}  // namespace velmora
