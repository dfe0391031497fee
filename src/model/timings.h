#pragma once

#include <chrono>

// The program's waits and time limits, as values: the defaults suit the live service and feed;
// tests and benchmarks shorten them.
namespace velmora {

// The waits of the automatic play; tests and benchmarks shorten them.
struct PlayDelays {
    std::chrono::milliseconds anteRetry{1000};        // between ante attempts
    std::chrono::milliseconds afterSettlement{1000};  // before the statistics after a round
    std::chrono::milliseconds statisticsRetry{1000};  // between statistics attempts
    std::chrono::milliseconds deskBeforeAsk{600};     // desk loop, before asking the service
    std::chrono::milliseconds deskTurn{1000};         // desk loop, after every turn
    std::chrono::milliseconds startWait{5000};        // start command, before the statistics
    // A start with no feed up connects it first and waits this long at most for the hall login.
    std::chrono::milliseconds feedWait{30000};
    // A round's end that comes before the casino's answer to its bet waits this long for the
    // answer: with two feed connections the end may come on the other one first.
    std::chrono::milliseconds betAnswerWait{1000};
    // A stop waits for the round of a bet the casino took this long after the round's betting
    // ends, and never longer than stopRoundLimit in all: the round's result settles the bet.
    std::chrono::milliseconds stopRoundGrace{30000};
    std::chrono::milliseconds stopRoundLimit{90000};
    int deskIdleTurnLimit = 1200;  // turns after which a standing table selection is dropped
    // Turns after which a selected table that opened no betting round is told about (5 minutes).
    int deskQuietTurnLimit = 300;
};

// The pauses of the table subscription; tests shorten them.
struct SubscriptionTiming {
    std::chrono::milliseconds initialDelay{2000};
    std::chrono::milliseconds betweenTables{50};
};

// A connect attempt (TCP, TLS and the WebSocket upgrade) gives up after this long.
inline constexpr std::chrono::milliseconds kFeedConnectTimeout{15000};

// Time limits of one connection. Tests shorten them; the defaults suit the live feed.
struct FeedTimeouts {
    // TCP connect and TLS handshake, each.
    std::chrono::milliseconds transport{15000};
    // A link on which nothing arrives for this long is pinged at half the time and closed at the
    // full time (dead-link detection). Zero switches it off.
    std::chrono::milliseconds idle{30000};
    // closeFeed sends each open connection a close frame and waits this long in all for the
    // answers before it closes the sockets.
    std::chrono::milliseconds closeWait{1000};
};

// Waiting times between failed connect attempts: initialDelay, growing by growth per failure up
// to maxDelay, each scaled by a random factor in [1 - jitter, 1 + jitter] (never above maxDelay).
struct ReconnectPolicy {
    std::chrono::milliseconds initialDelay{1000};
    double growth = 1.6;
    std::chrono::milliseconds maxDelay{30000};
    double jitter = 0.2;
};

struct FeedStartOptions {
    ReconnectPolicy reconnect;
    std::chrono::milliseconds connectTimeout = kFeedConnectTimeout;
    FeedTimeouts timeouts;
    // A connection counts as healthy once its hall login was answered and it is this old; only
    // the drop of a healthy connection reconnects at once.
    std::chrono::milliseconds minHealthy{10000};
};

}  // namespace velmora
