// How a front-end uses the core: the whole program through the Client interface only.
//
//   frontend_example PROGRAM_DIR PHONE SECONDS    (the password comes from VELMORA_PASSWORD)
//
// Logs in, sets the main window up, connects the feed on channel 2, plays for SECONDS seconds and
// prints what happens on the way.

#include "client/client_core.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    using namespace velmora;
    const char* password = std::getenv("VELMORA_PASSWORD");
    if (argc != 4 || password == nullptr) {
        std::fprintf(stderr, "usage: VELMORA_PASSWORD=... %s PROGRAM_DIR PHONE SECONDS\n", argv[0]);
        return 2;
    }

    ClientOptions options;
    options.programDir = argv[1];
    const std::unique_ptr<Client> client = makeClient(options);

    // Handlers run on the core's threads: keep them short, hand values over under a lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<CommandDone> lastDone;
    const SubscriptionPtr commands = client->onCommandDone([&](const CommandDone& done) {
        {
            std::lock_guard lock(mutex);
            lastDone = done;
        }
        changed.notify_all();
    });
    const SubscriptionPtr messages = client->onMessage(
        [](const UserMessage& message) { std::printf("message: %s\n", message.text.c_str()); });
    const SubscriptionPtr bets = client->onBetSettled([](const BetSettledEvent& bet) {
        const std::string side(sideName(bet.side));
        const std::string result(bet.result ? sideName(*bet.result) : "");
        const std::string profit = bet.profit ? bet.profit->text() : "";
        std::printf("%s round %s: %s on %s, result %s, profit %s\n", bet.name.c_str(),
                    bet.roundSerial.c_str(), bet.amount.text().c_str(), side.c_str(),
                    result.c_str(), profit.c_str());
    });
    // A change notice says that the window (table 0) or a panel changed; reading the snapshot
    // says what changed since the last read, and re-arms the notice. (A window would queue the
    // read to its own thread and repaint from the snapshot.)
    const SubscriptionPtr view = client->onViewChanged([&](const ViewChange& change) {
        if (change.table == 0) {
            const WindowState window = client->windowState();
            if ((window.changed & window_part::kStatistics) != 0) {
                std::printf("today's profit: %s\n", window.todayProfit.c_str());
            }
        }
    });

    // Commands return at once; their completion comes as an event.
    auto await = [&](Command command) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return lastDone && lastDone->command == command; });
        const CommandDone done = *lastDone;
        lastDone.reset();
        return done;
    };
    client->logIn(LoginInput{argv[2], password, false});
    if (const CommandDone login = await(Command::LogIn); !login.ok) {
        std::fprintf(stderr, "login failed: %s\n", login.reason.c_str());
        return 3;
    }
    client->setUpMainWindow();
    std::printf("%d tables\n", await(Command::SetUpMainWindow).tables);
    client->startFeed(2);
    client->startAutoPlay();

    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(std::atoi(argv[3])), [] { return false; });
    lock.unlock();
    client->stopAutoPlay();
    client->shutdown();
    return 0;
}
