/*
 * Checks the request paths built for the betting service and the desk number read from its
 * answers. The path tests compare whole strings, so the order of the parameters and the
 * percent-encoding are part of what is fixed. The balance test goes through MainState, whose
 * account() supplies the values a path is built from. The SelectDesk tests send real requests to
 * one simulator shared by the suite, which is created before the first of them, so what one test
 * sets on it stays until it is cleared.
 */
#include "service/betting_requests.h"

#include "model/view_state.h"

#include "pki.h"
#include "service_sim.h"

#include "platform/path_text.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Switches of the simulator, spelled out (designated initialisers warn about the members left out).
sim::EndpointBehaviour answering(int code, std::string msg, std::string dataJson = "null") {
    // Members not assigned here keep the simulator's defaults. The code and data belong to the
    // JSON body, so a failure such as code 2 can still carry data.
    sim::EndpointBehaviour behaviour;
    behaviour.code = code;
    behaviour.msg = std::move(msg);
    behaviour.dataJson = std::move(dataJson);
    return behaviour;
}
// The body is given whole, so a field can be missing altogether, as data is in {"code":0};
// answering() fills in null instead.
sim::EndpointBehaviour rawAnswer(std::string body) {
    sim::EndpointBehaviour behaviour;
    behaviour.rawBody = std::move(body);
    return behaviour;
}
sim::EndpointBehaviour htmlAnswer() {
    sim::EndpointBehaviour behaviour;
    behaviour.nonJson = true;
    return behaviour;
}
sim::EndpointBehaviour emptyAnswer() {
    sim::EndpointBehaviour behaviour;
    behaviour.empty = true;
    return behaviour;
}

// The balance goes through setBalance() rather than the initialiser, so a path test uses the same
// entry point for balance text as other code holding an Account.
Account accountOf(std::string userId, std::string phone, std::string balance) {
    Account account{std::move(userId), std::move(phone), {}, {}};
    account.setBalance(std::move(balance));
    return account;
}

const Account kAccount = accountOf("u1", "13800000000", "1000.5");

// Each expected string is a complete path. The three lottery cases show the letters turned into
// numbers: B gives 1, P gives 2 and T gives 3.
TEST(BettingRequests, PathsInTheServicesKeyOrder) {
    struct Case {
        std::string built, expected;
    };
    const std::vector<Case> cases = {
        {antePath(kAccount, 7, "123", "B,P,T"),
         "/bet/ante?userId=u1&phoneCode=13800000000&type=BBIN&version=2.3.6&accountMoney=1000.5&"
         "isSimulate=0&deskId=7&roundNo=123&gameInfo=B%2CP%2CT"},
        {selectDeskPath("u1", "13800000000"), "/bet/selectDesk?userCode=u1&phoneCode=13800000000"},
        {userLotteryPath(kAccount, 12, "GB1", "B"),
         "/bet/userLottery?userId=u1&accountMoney=1000.5&phoneCode=13800000000&deskId=12&"
         "roundNo=GB1&lotteryResults=1"},
        {userLotteryPath(kAccount, 12, "GB1", "P"),
         "/bet/userLottery?userId=u1&accountMoney=1000.5&phoneCode=13800000000&deskId=12&"
         "roundNo=GB1&lotteryResults=2"},
        {userLotteryPath(kAccount, 12, "GB1", "T"),
         "/bet/userLottery?userId=u1&accountMoney=1000.5&phoneCode=13800000000&deskId=12&"
         "roundNo=GB1&lotteryResults=3"},
        {userLotteryPath(kAccount, 12, "GB1", ""),
         "/bet/userLottery?userId=u1&accountMoney=1000.5&phoneCode=13800000000&deskId=12&"
         "roundNo=GB1&"},
        {openSessionPath(kAccount, "3f9a"),
         "/bet/open?userId=u1&phoneCode=13800000000&version=2.3.6&isSimulate=0&sid=3f9a&"
         "accountMoney=1000.5"},
        // The balance not yet reported: the query ends with an empty value.
        {openSessionPath(accountOf("u1", "13800000000", ""), "3f9a"),
         "/bet/open?userId=u1&phoneCode=13800000000&version=2.3.6&isSimulate=0&sid=3f9a&"
         "accountMoney="},
        {profitTotalPath("13800000000"), "/bet/userProfitTotal?phoneCode=13800000000&isSimulate=0"},
        {closeSessionPath(kAccount), "/bet/close?userId=u1&phoneCode=13800000000&version=2.3.6"},
        // Simulated play: the mode in the same place.
        {antePath(kAccount, 7, "123", "B", true),
         "/bet/ante?userId=u1&phoneCode=13800000000&type=BBIN&version=2.3.6&accountMoney=1000.5&"
         "isSimulate=1&deskId=7&roundNo=123&gameInfo=B"},
        {openSessionPath(kAccount, "3f9a", true),
         "/bet/open?userId=u1&phoneCode=13800000000&version=2.3.6&isSimulate=1&sid=3f9a&"
         "accountMoney=1000.5"},
        {profitTotalPath("13800000000", true),
         "/bet/userProfitTotal?phoneCode=13800000000&isSimulate=1"},
    };
    // A mismatch does not stop the loop, so one run shows every path that differs.
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected);
    }
}

TEST(BettingRequests, ValuesCannotAddParameters) {
    // "&" and "=" are escaped, Chinese travels as percent-encoded GBK bytes ("张" is D5 C5).
    const Account odd = accountOf("张&b=c", "138 0000", "12");
    // The ampersand and equals sign become %26 and %3D and the space %20, so userId stays one
    // parameter whatever its text holds.
    EXPECT_EQ(closeSessionPath(odd),
              "/bet/close?userId=%D5%C5%26b%3Dc&phoneCode=138%200000&version=2.3.6");
    // The sid tries to bring its own isSimulate=1. Encoded, it remains part of the sid value, and
    // the isSimulate=0 chosen by the call is the only one in the query.
    EXPECT_EQ(openSessionPath(odd, "x&isSimulate=1"),
              "/bet/open?userId=%D5%C5%26b%3Dc&phoneCode=138%200000&version=2.3.6&isSimulate=0&"
              "sid=x%26isSimulate%3D1&accountMoney=12");
}

TEST(BettingRequests, OnlyAnAmountTravelsAsTheBalance) {
    // An amount goes out as the feed wrote it (trailing zeros too); a credit that is no amount
    // never reaches the service: the last amount stays ("777" before each case). The phone and
    // user id are the ones last written.
    const struct {
        // sent is the incoming text, hundredths the parsed amount and query the text expected in
        // the path. For example, 4900.50 is held as 490050 but travels with its trailing zero.
        const char* sent;
        std::optional<std::int64_t> hundredths;
        const char* query;
    } cases[] = {
        {"4900.50", 490050, "4900.50"},
        {"100", 10000, "100"},
        {"-0.5", -50, "-0.5"},
        {"1,000", 77700, "777"},
        {"", 77700, "777"},
        {"abc", 77700, "777"},
        {"1e308", 77700, "777"},
        {"12.345", 77700, "777"},
        {"99999999999999999999", 77700, "777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // A new state for each case keeps an amount accepted in one case from passing as the kept
        // amount of the next.
        MainState state(std::make_shared<ChangeTracker>());
        state.setUserId("u9");
        state.setPhone("13900000000");
        ASSERT_TRUE(state.setBalance("777"));
        // The expected return value is derived from the query column: a refused text leaves 777
        // there. An accepted case must therefore not use 777 as its own amount.
        EXPECT_EQ(state.setBalance(c.sent), c.query != std::string("777"));
        const Account account = state.account();
        ASSERT_EQ(account.balance.has_value(), c.hundredths.has_value());
        if (c.hundredths) {
            EXPECT_EQ(account.balance->hundredths(), *c.hundredths);
        }
        EXPECT_EQ(closeSessionPath(account),
                  "/bet/close?userId=u9&phoneCode=13900000000&version=2.3.6");
        // This path carries the balance, so it shows which text survived; the close path above has
        // none and checks only the user id and phone.
        EXPECT_EQ(userLotteryPath(account, 3, "R", "P"),
                  std::string("/bet/userLottery?userId=u9&accountMoney=") + c.query +
                      "&phoneCode=13900000000&deskId=3&roundNo=R&lotteryResults=2");
    }
}

// One simulator, certificate set and temporary directory serve the whole suite, because starting
// them per test is not needed for these requests.
class SelectDesk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = std::make_unique<sim::Pki>(sim::makeTestPki());
        dir_ = testing::uniqueTempPath("velmora-select-desk-");
        std::filesystem::create_directories(dir_);
        // The CA certificate must be on disk before service() is used, since the client is given a
        // path to it and not its contents.
        ASSERT_TRUE(sim::writePem(dir_ / "ca.pem", pki_->caCertPem));
        sim_ = std::make_unique<sim::ServiceSim>(*pki_);
    }
    static void TearDownTestSuite() {
        // Teardown runs in reverse: the simulator was built from *pki_, so it goes first. The
        // error_code overload keeps a failed directory removal from throwing.
        sim_.reset();
        pki_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    // Builds a new client for each call, aimed at the running simulator's address and the CA file
    // from the suite setup.
    static ServiceClient service() {
        return ServiceClient(ServiceTarget{sim_->baseUrl(), pathText(dir_ / "ca.pem")});
    }

    static std::unique_ptr<sim::Pki> pki_;
    static std::filesystem::path dir_;
    static std::unique_ptr<sim::ServiceSim> sim_;
};

std::unique_ptr<sim::Pki> SelectDesk::pki_;
std::filesystem::path SelectDesk::dir_;
std::unique_ptr<sim::ServiceSim> SelectDesk::sim_;

// Only a success code with a numeric data field yields a desk; every other answer here gives 0.
// The failure case carries data 7 to show that the code is looked at too.
TEST_F(SelectDesk, Answers) {
    struct Case {
        std::string name;
        sim::EndpointBehaviour behaviour;
        int desk;
    };
    const std::vector<Case> cases = {
        {"data 7", answering(0, "", "7"), 7},
        {"no data", rawAnswer(R"({"code":0})"), 0},
        {"failure code", answering(2, "无可用桌台", "7"), 0},
        {"data as a string", answering(0, "", R"("7")"), 0},
        {"empty answer", emptyAnswer(), 0},
        {"not JSON", htmlAnswer(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the behaviour of the one before on the same path.
        sim_->setBehaviour(sim::kSelectDeskPath, c.behaviour);
        EXPECT_EQ(selectDesk(service(), "u1", "13800000000"), c.desk);
    }
    // The simulator outlives this test, so a leftover behaviour would answer the next test in
    // place of its own desk choice.
    sim_->clearBehaviour(sim::kSelectDeskPath);
}

TEST_F(SelectDesk, SimulatorsChoiceForTheAccount) {
    sim_->setDeskTables({12});
    const Account account = accountOf("u1", "13800000000", "5");
    // Earlier tests may already have used this path, so the wait is relative: with 6 requests
    // counted before, it asks for the 7th.
    const std::size_t before = sim_->requestCount(sim::kSelectDeskPath);
    EXPECT_EQ(selectDesk(service(), account), 12);
    const auto request = sim_->waitForRequest(sim::kSelectDeskPath, before + 1);
    ASSERT_TRUE(request);
    // The account overload sends only the user and phone; the balance of 5 does not appear in the
    // query.
    EXPECT_EQ(request->rawQuery(), "userCode=u1&phoneCode=13800000000");
}

}  // namespace
}  // namespace velmora
