// The remembered login: the password lives in the credential store; one that an earlier version
// left in pz.ini moves there, and stays in the file only while no store takes it.
#include "client/client_core.h"
#include "model/session_state.h"
#include "model/settings.h"
#include "service/account_endpoints.h"
#include "text/encodings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A store that either keeps what it is given or, like a desktop without a secret service, takes
// nothing.
class FakeStore : public CredentialStore {
public:
    explicit FakeStore(bool reachable, std::string held = {})
        : reachable_(reachable), held_(std::move(held)) {}
    bool savePassword(const std::string& password) override {
        ++saves;
        if (!reachable_) {
            return false;
        }
        held_ = password;
        return true;
    }
    std::string loadPassword() override { return reachable_ ? held_ : std::string(); }
    const std::string& held() const { return held_; }
    int saves = 0;

private:
    bool reachable_;
    std::string held_;
};

// What the client tells the person, and the remembered logins it loads, as they come.
struct LoadRecorder {
    explicit LoadRecorder(Client& client)
        : onMessage(client.onMessage([this](const UserMessage& message) {
              std::lock_guard lock(mutex);
              messages.push_back(message);
          })) {}

    // The completion of one load, recorded.
    Completion<RememberedLogin> load() {
        return [this](const RememberedLogin& remembered) {
            {
                std::lock_guard lock(mutex);
                loads.push_back(remembered);
            }
            changed.notify_all();
        };
    }

    // True once `count` loads have completed (within 30 s); the lock is held on return.
    bool waitForLoads(std::unique_lock<std::mutex>& lock, std::size_t count) {
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return loads.size() == count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<UserMessage> messages;
    std::vector<RememberedLogin> loads;
    const SubscriptionPtr onMessage;
};

class RememberedLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmora-remembered-" + std::to_string(std::random_device{}()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void writeIni(const std::string& bytes) const {
        std::ofstream out(dir_ / "pz.ini", std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string iniBytes() const {
        std::ifstream in(dir_ / "pz.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

TEST_F(RememberedLoginTest, LegacyPasswordMovesIntoTheStoreOrStaysWhereNoStoreTakesIt) {
    // The file as an earlier version left it: GBK bytes, CRLF, the key between two others.
    const std::string legacy = utf8ToGbk("密码pw");
    const std::string before = "[pz]\r\nphone=13800138000\r\npassword=" + legacy +
                               "\r\nsid=abc\r\n[Table]\r\nTable1={\"Name\":\"A\"}\r\n";
    const std::string withoutKey =
        "[pz]\r\nphone=13800138000\r\nsid=abc\r\n[Table]\r\nTable1={\"Name\":\"A\"}\r\n";
    struct Case {
        const char* name;
        bool reachable;
        std::string held;  // what the store holds before
        std::string password;
        bool inClear;
        std::string fileAfter;
        std::string heldAfter;
    };
    const Case cases[] = {
        {"store empty: moved", true, "", "密码pw", false, withoutKey, "密码pw"},
        {"store holds this version's: kept, file cleaned", true, "newer", "newer", false,
         withoutKey, "newer"},
        {"no store: left in the file, still fills the box", false, "", "密码pw", true, before, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeIni(before);
        Settings settings(dir_);
        FakeStore store(c.reachable, c.held);
        const RememberedLogin remembered = loadRememberedLogin(settings, store);
        EXPECT_EQ(remembered.phone, "13800138000");
        EXPECT_EQ(remembered.password, c.password);
        EXPECT_EQ(remembered.passwordInClear, c.inClear);
        EXPECT_EQ(iniBytes(), c.fileAfter);
        EXPECT_EQ(store.held(), c.heldAfter);
    }
}

TEST_F(RememberedLoginTest, WithoutAStoreRememberWritesNoPasswordInClear) {
    writeIni("[pz]\r\nsid=abc\r\n");
    AccountOutcome outcome;
    outcome.remember = RememberedLogin{"13800138000", "secret"};
    outcome.sessionPhone = "13800138000";
    SessionState session;
    Settings settings(dir_);
    FakeStore store(false);
    bool passwordStored = true;
    EXPECT_FALSE(applyAccountOutcome(outcome, session, settings, store, &passwordStored));
    EXPECT_FALSE(passwordStored);
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(iniBytes(), "[pz]\r\nsid=abc\r\nphone=13800138000\r\n");
    EXPECT_EQ(session.phone.get(), "13800138000");
}

// Through the front-end interface: the person hears once a run that the password stands in clear.
TEST_F(RememberedLoginTest, TheClientTellsOnceThatThePasswordStaysInClear) {
    writeIni("[pz]\r\nphone=13800138000\r\npassword=secret\r\n");
    FakeStore store(false);
    ClientOptions options;
    options.programDir = dir_;
    options.credentials = &store;
    const std::unique_ptr<Client> client = makeClient(options);

    LoadRecorder told(*client);
    const std::vector<UserMessage>& messages = told.messages;
    const std::vector<RememberedLogin>& loads = told.loads;
    client->loadRememberedLogin(told.load());
    client->loadRememberedLogin(told.load());
    {
        std::unique_lock lock(told.mutex);
        ASSERT_TRUE(told.waitForLoads(lock, 2));
        // Messages come before their command's completion.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, UserMessage::Kind::MessageBox);
        EXPECT_EQ(messages[0].icon, UserMessage::Icon::Warning);
        EXPECT_NE(messages[0].text.find("明文"), std::string::npos) << messages[0].text;
        EXPECT_EQ(loads[1], (RememberedLogin{"13800138000", "secret", true}));
    }
    client->shutdown();
    EXPECT_EQ(iniBytes(), "[pz]\r\nphone=13800138000\r\npassword=secret\r\n");
}

// A pz.ini the program cannot read is no silent fallback to the built-in addresses: the first
// message says so and why, once.
TEST_F(RememberedLoginTest, AnUnreadablePzIniIsTheFirstThingTold) {
    writeIni(std::string("\xFF\xFE[\0p\0z\0]\0", 10));
    ClientOptions options;
    options.programDir = dir_;
    const std::unique_ptr<Client> client = makeClient(options);
    LoadRecorder told(*client);
    const std::vector<UserMessage>& messages = told.messages;
    client->loadRememberedLogin(told.load());
    client->loadRememberedLogin(told.load());
    {
        std::unique_lock lock(told.mutex);
        ASSERT_TRUE(told.waitForLoads(lock, 2));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, UserMessage::Icon::Warning);
        EXPECT_TRUE(messages[0].text.starts_with("pz.ini 无法使用：")) << messages[0].text;
        EXPECT_NE(messages[0].text.find("UTF-16"), std::string::npos) << messages[0].text;
    }
    client->shutdown();
}

}  // namespace
}  // namespace velmora
