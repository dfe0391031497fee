// How a front-end uses the core: the whole program through the Client interface only.
//
//   frontend_example PROGRAM_DIR PHONE SECONDS    (the password comes from VELMORA_PASSWORD)
//
// Logs in, sets the main window up, connects the feed on channel 2, plays for SECONDS seconds and
// prints what happens on the way.

#include "client/client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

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

    // Handlers run on the core's threads: keep them short, hand values over.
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

    // Commands return at once; each one's result goes to the completion given with it (here a
    // promise, so that this plain program can wait for it).
    std::promise<AccountResult> login;
    client->logIn(LoginInput{argv[2], password, false},
                  [&login](const AccountResult& result) { login.set_value(result); });
    if (const AccountResult result = login.get_future().get(); !result.ok) {
        std::fprintf(stderr, "login failed: %s\n", result.reason.c_str());
        return 3;
    }
    std::promise<SetUpResult> setUp;
    client->setUpMainWindow([&setUp](const SetUpResult& result) { setUp.set_value(result); });
    std::printf("%d tables\n", setUp.get_future().get().tables);
    client->startFeed(2);
    client->startAutoPlay();

    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[3])));
    // The stop is complete once the reports of the settled bets are in.
    std::promise<void> stopped;
    client->stopAutoPlay([&stopped](const CommandResult&) { stopped.set_value(); });
    stopped.get_future().wait();
    client->shutdown();
    return 0;
}
