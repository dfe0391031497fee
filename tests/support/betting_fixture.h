#pragma once

// Fakes for the betting tests: a scripted service, a recorder of feed frames and a session with
// tables bound to panels.

#include "betting/betting_context.h"
#include "client/client_core.h"
#include "model/session_state.h"
#include "platform/url_opener.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

// Answers service requests by endpoint ("/bet/ante"): queued answers first, then the standing
// answer (empty text unless set). Records every request path in order.
class ScriptedService {
public:
    ServiceSend sender() {
        return [this](const std::string& pathAndQuery) { return answer(pathAndQuery); };
    }
    void queue(std::string endpoint, std::vector<std::string> answers) {
        std::lock_guard lock(mutex_);
        for (auto& text : answers) {
            queued_[endpoint].push_back(std::move(text));
        }
    }
    void standing(std::string endpoint, std::string text) {
        std::lock_guard lock(mutex_);
        standing_[std::move(endpoint)] = std::move(text);
    }
    std::vector<std::string> requests(std::string_view endpoint = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> matching;
        for (const auto& path : requests_) {
            if (endpointOf(path) == endpoint || endpoint.empty()) {
                matching.push_back(path);
            }
        }
        return matching;
    }

    static std::string endpointOf(std::string_view path) {
        return std::string(path.substr(0, path.find('?')));
    }

private:
    std::string answer(const std::string& path) {
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        const std::string endpoint = endpointOf(path);
        auto& queued = queued_[endpoint];
        if (!queued.empty()) {
            std::string text = std::move(queued.front());
            queued.pop_front();
            return text;
        }
        return standing_[endpoint];
    }

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::map<std::string, std::deque<std::string>> queued_;
    std::map<std::string, std::string> standing_;
};

struct FeedFrame {
    std::string text;
    std::uint32_t connectionId = 0;
};

class FeedRecorder {
public:
    FeedSend sender() {
        return [this](std::string_view text, std::uint32_t connectionId) {
            std::lock_guard lock(mutex_);
            frames_.push_back(FeedFrame{std::string(text), connectionId});
        };
    }
    std::vector<FeedFrame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FeedFrame> frames_;
};

class RecordingOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// Tables named "百家乐1".. with feed keys "2-1"..
inline std::vector<TableEntry> tableEntries(int count) {
    std::vector<TableEntry> entries;
    for (int n = 1; n <= count; ++n) {
        entries.push_back(TableEntry{"百家乐" + std::to_string(n), "2-" + std::to_string(n)});
    }
    return entries;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("velmora-betting-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A session with bound tables and a context wired to the fakes; no waits. The program folder is
// a temporary one with its Log folder.
struct BettingFixture {
    explicit BettingFixture(int tables = 3) {
        installTables(session, tableEntries(tables));
        session.tableRuntime.programDir = programDir.path().string();
        std::filesystem::create_directories(programDir.path() / "Log");
        context.service = service.sender();
        context.feed = feed.sender();
        context.urlOpener = &opener;
        context.message = [this](const UserMessage& message) {
            std::lock_guard lock(messagesMutex);
            messages.push_back(message);
        };
        context.delays = PlayDelays{};
        context.delays.anteRetry = context.delays.afterSettlement = context.delays.statisticsRetry =
            context.delays.deskBeforeAsk = context.delays.deskTurn = context.delays.startWait =
                std::chrono::milliseconds(0);
    }
    TablePanelView& panel(int table) { return *session.slot(table)->controls.view; }
    std::filesystem::path betLog() const { return context.betLogPath(); }
    std::vector<UserMessage> shownMessages() {
        std::lock_guard lock(messagesMutex);
        return messages;
    }

    TempDir programDir;
    SessionState session;
    BettingContext context{session};
    ScriptedService service;
    FeedRecorder feed;
    RecordingOpener opener;
    std::mutex messagesMutex;
    std::vector<UserMessage> messages;
};

}  // namespace velmora::testing
