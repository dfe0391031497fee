/*
 * Runs login, registration, verification codes, login time reports and notices against a simulated
 * HTTPS service and checks both the outcome returned and the request the service recorded. The
 * suite shares one test certificate authority and one temporary directory, while each test gets
 * its own simulator and program directory. The account calls return an AccountOutcome that
 * describes what to show or store; applyAccountOutcome() is the separate step that writes it to
 * the session, settings and credentials. Tests therefore check first what was decided and then
 * what was stored.
 */
#include "service/account_endpoints.h"

#include "model/session_state.h"
#include "model/settings.h"
#include "text/encodings.h"

#include "pki.h"
#include "service_sim.h"

#include "platform/path_text.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Switches of the simulator, spelled out (designated initialisers warn about the members left out).
sim::EndpointBehaviour answering(int code, std::string msg, std::string dataJson = "null") {
    sim::EndpointBehaviour behaviour;
    behaviour.code = code;
    behaviour.msg = std::move(msg);
    behaviour.dataJson = std::move(dataJson);
    return behaviour;
}
// The body is given whole, which lets a test leave out members of the usual answer, such as the
// code.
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

constexpr const char* kPhone = "13800000000";

// Keeps every password saved, in order, so a test can tell one save from several and from none.
// Loading gives the newest, or an empty string when nothing was saved.
class FakeCredentials : public CredentialStore {
public:
    bool savePassword(const std::string& password) override {
        saved.push_back(password);
        return true;
    }
    std::string loadPassword() override { return saved.empty() ? std::string() : saved.back(); }
    std::vector<std::string> saved;
};

class AccountEndpoints : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = std::make_unique<sim::Pki>(sim::makeTestPki());
        root_ = testing::uniqueTempPath("velmora-account-");
        std::filesystem::create_directories(root_);
        // service() hands this file to the client as its authority; without it the simulator's
        // certificate is not trusted.
        ASSERT_TRUE(sim::writePem(root_ / "ca.pem", pki_->caCertPem));
    }
    static void TearDownTestSuite() {
        pki_.reset();
        std::error_code ignored;
        // The error_code overload is used so that a file that cannot be removed does not throw out
        // of the teardown.
        std::filesystem::remove_all(root_, ignored);
    }

    void SetUp() override {
        sim_ = std::make_unique<sim::ServiceSim>(*pki_);
        // A directory named after the test keeps one test's pz.ini out of another's, which matters
        // where a test expects no such file.
        programDir_ = root_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(programDir_);
    }

    // Builds a client from sim_ as it is at the call, so a test that replaces the simulator must
    // do so before calling this.
    ServiceClient service() const {
        return ServiceClient(ServiceTarget{sim_->baseUrl(), pathText(root_ / "ca.pem")});
    }
    // The query as sent, still percent-encoded, of the latest request to that path; empty if there
    // was none.
    std::string lastQuery(std::string_view path) const {
        const std::vector<sim::RecordedRequest> requests = sim_->requestsTo(path);
        return requests.empty() ? std::string() : std::string(requests.back().rawQuery());
    }
    // Read in binary mode, so GBK bytes and line ends come through unchanged. A file that does not
    // exist reads as an empty string.
    std::string iniBytes() const {
        std::ifstream in(programDir_ / "pz.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::unique_ptr<sim::Pki> pki_;
    static std::filesystem::path root_;
    std::unique_ptr<sim::ServiceSim> sim_;
    std::filesystem::path programDir_;
};

std::unique_ptr<sim::Pki> AccountEndpoints::pki_;
std::filesystem::path AccountEndpoints::root_;

// The words "手机号" and "密码" are the hints the boxes show, and count as nothing typed. Although each
// input asks to be remembered, a rejected one must not come back with remember set.
TEST_F(AccountEndpoints, LoginChecksBoxesBeforeSending) {
    struct Case {
        std::string phone, password, message;
    };
    const std::vector<Case> cases = {
        {"", "secret", "请输入手机号"},
        {"手机号", "secret", "请输入手机号"},
        {kPhone, "", "请输入密码"},
        {kPhone, "密码", "请输入密码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone + " / " + c.password);
        const AccountOutcome outcome = login(service(), LoginInput{c.phone, c.password, true});
        EXPECT_EQ(outcome.timedMessage, c.message);
        EXPECT_FALSE(outcome.requestSent);
        EXPECT_FALSE(outcome.openMainWindow);
        EXPECT_FALSE(outcome.remember);
    }
    EXPECT_EQ(kTimedMessageCaption, "友情提醒");
    // Counted once after the loop: the total is cumulative, so zero covers all four cases.
    EXPECT_EQ(sim_->requestCount(sim::kLoginPath), 0u);
}

TEST_F(AccountEndpoints, RememberedLoginKeepsThePasswordOutOfPzIni) {
    // Each special character would damage an unescaped query: "&" would start a new pair, "="
    // would look like a separator and "%" would begin an escape.
    const std::string password = "p&w=d 密码%";
    sim_->addAccount(kPhone, password);

    const AccountOutcome outcome = login(service(), LoginInput{kPhone, password, true});
    EXPECT_EQ(outcome.notice, "登录成功");
    EXPECT_TRUE(outcome.openMainWindow);
    EXPECT_FALSE(outcome.dialog);
    EXPECT_EQ(outcome.openUrl, "");
    ASSERT_TRUE(outcome.remember);

    // The password with "&", "=", "%" and Chinese arrives as typed, after the fixed keys.
    const auto request = sim_->waitForRequest(sim::kLoginPath, 1);
    ASSERT_TRUE(request);
    const sim::QueryPairs expected = {
        {"phone", kPhone}, {"version", "2.3.6"}, {"password", password}};
    EXPECT_EQ(request->query, expected);

    SessionState session;
    Settings settings(programDir_);
    FakeCredentials credentials;
    // login() only describes what to remember; the phone and password are stored here, the phone
    // in pz.ini and the password in the credential store.
    EXPECT_TRUE(applyAccountOutcome(outcome, session, settings, credentials));
    EXPECT_EQ(session.phone.get(), kPhone);
    EXPECT_EQ(settings.readPz("phone"), kPhone);
    EXPECT_EQ(credentials.saved, std::vector<std::string>{password});
    const std::string ini = iniBytes();
    EXPECT_EQ(ini.find("password"), std::string::npos) << ini;
    // Looks for the Chinese part of the password as GBK bytes, so a password written under some
    // other key would be found too.
    EXPECT_EQ(ini.find(utf8ToGbk("密码")), std::string::npos) << ini;

    // Reads both halves back, the phone from the settings and the password from the credentials.
    EXPECT_EQ(loadRememberedLogin(settings, credentials), (RememberedLogin{kPhone, password}));
}

// The session still learns the phone, but pz.ini is not even created, so the phone is not kept on
// disk either.
TEST_F(AccountEndpoints, LoginWithoutRememberStoresOnlyTheSessionPhone) {
    sim_->addAccount(kPhone, "secret");
    const AccountOutcome outcome = login(service(), LoginInput{kPhone, "secret", false});
    ASSERT_TRUE(outcome.openMainWindow);
    EXPECT_FALSE(outcome.remember);

    SessionState session;
    Settings settings(programDir_);
    FakeCredentials credentials;
    applyAccountOutcome(outcome, session, settings, credentials);
    EXPECT_EQ(session.phone.get(), kPhone);
    EXPECT_FALSE(std::filesystem::exists(programDir_ / "pz.ini"));
    EXPECT_TRUE(credentials.saved.empty());
}

TEST_F(AccountEndpoints, LoginFailures) {
    // invalidAnswer: an answer arrived that is no verdict of the service.
    struct Case {
        std::string name;
        sim::EndpointBehaviour behaviour;
        std::optional<MessageDialog> dialog;
        std::string openUrl;
        bool invalidAnswer;
    };
    const std::string download = "https://dl.example.com/velmora-2.4.0.zip";
    const MessageDialog invalid{"提示", "服务器返回无效数据"};
    // The first case leaves the behaviour at its defaults, so the simulator itself compares
    // "wrong" with the stored "secret". Code 406 carries the download address in msg: a web
    // address is passed on in openUrl, while a local program path leaves openUrl empty and still
    // shows the same dialog. The last three are answers without a usable code and share one
    // dialog.
    const std::vector<Case> cases = {
        {"wrong password", {}, MessageDialog{"提示", "账号或密码错误"}, "", false},
        {"version gate", answering(406, download), MessageDialog{"更新提示", "请下载最新版本软件"},
         download, false},
        {"version gate, local program", answering(406, "C:\\Windows\\System32\\calc.exe"),
         MessageDialog{"更新提示", "请下载最新版本软件"}, "", false},
        {"not JSON", htmlAnswer(), invalid, "", true},
        {"empty", emptyAnswer(), invalid, "", true},
        {"JSON without code", rawAnswer(R"({"msg":"ok"})"), invalid, "", true},
    };
    sim_->addAccount(kPhone, "secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so the behaviour of the case before does not carry over.
        sim_->setBehaviour(sim::kLoginPath, c.behaviour);
        const AccountOutcome outcome = login(service(), LoginInput{kPhone, "wrong", true});
        EXPECT_TRUE(outcome.requestSent);
        EXPECT_EQ(outcome.dialog, c.dialog);
        EXPECT_EQ(outcome.openUrl, c.openUrl);
        EXPECT_EQ(outcome.notice, "");
        EXPECT_FALSE(outcome.openMainWindow);
        EXPECT_FALSE(outcome.sessionPhone);
        EXPECT_FALSE(outcome.remember);
        EXPECT_EQ(outcome.invalidAnswer, c.invalidAnswer);
        EXPECT_EQ(outcome.failure, HttpFailure::None);  // the service was reached every time
    }
}

// A service that cannot be reached is named as such in the login dialog and the notices, and the
// outcome tells it apart from a refusal.
TEST_F(AccountEndpoints, UnreachableServiceSaysWhy) {
    std::string refusingUrl;  // a port that was just free: nothing listens there any more
    {
        // The inner block ends the simulator's life, which frees its port while the address stays
        // in refusingUrl.
        sim::ServiceSim gone(*pki_);
        refusingUrl = gone.baseUrl();
    }
    const sim::SilentListener silent;  // connects, then never says a word
    const std::string ca = pathText(root_ / "ca.pem");
    // Short limits where the time-out is the point; generous ones where a handshake must finish
    // even on a slow (sanitized, loaded) build.
    const ServiceLimits quick{std::chrono::seconds(1), std::chrono::seconds(1)};
    const ServiceLimits generous{std::chrono::seconds(30), std::chrono::seconds(30)};

    struct Case {
        std::string name;
        ServiceTarget target;
        ServiceLimits limits;
        HttpFailure failure;
        std::string reason;
    };
    // The second case names the running simulator but gives no authority file, so the connection
    // fails on the certificate and not on the network.
    const std::vector<Case> cases = {
        {"refused", {refusingUrl, ca}, generous, HttpFailure::Network, "网络连接失败，请检查网络"},
        {"untrusted certificate",
         {sim_->baseUrl(), ""},
         generous,
         HttpFailure::Certificate,
         "服务器证书不受信任"},
        {"silent", {silent.baseUrl(), ca}, quick, HttpFailure::Timeout, "服务器响应超时"},
    };
    sim_->addAccount(kPhone, "secret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServiceClient unreachable(c.target, c.limits);

        // The account and password are right, so the failure can come from the connection alone.
        const AccountOutcome loggedIn = login(unreachable, LoginInput{kPhone, "secret", true});
        EXPECT_TRUE(loggedIn.requestSent);
        EXPECT_EQ(loggedIn.failure, c.failure);
        EXPECT_FALSE(loggedIn.invalidAnswer);
        EXPECT_NE(loggedIn.failureDetail, "");
        ASSERT_TRUE(loggedIn.dialog);
        EXPECT_EQ(loggedIn.dialog->caption, "提示");
        // The reason, then libcurl's detail in brackets.
        EXPECT_EQ(loggedIn.dialog->text, c.reason + "（" + loggedIn.failureDetail + "）");
        EXPECT_FALSE(loggedIn.openMainWindow);
        EXPECT_FALSE(loggedIn.sessionPhone);
        EXPECT_FALSE(loggedIn.remember);

        const AccountOutcome registered =
            registerAccount(unreachable, RegistrationInput{kPhone, "123456", "pw", ""});
        // A notice gives the reason without the bracketed detail that the login dialog adds.
        EXPECT_EQ(registered.notice, "注册失败！" + c.reason);
        EXPECT_EQ(registered.failure, c.failure);
        EXPECT_FALSE(registered.sessionPhone);

        const AccountOutcome code = requestVerificationCode(unreachable, kPhone);
        EXPECT_EQ(code.notice, "获取注册码失败" + c.reason);
        EXPECT_EQ(code.failure, c.failure);
    }
    // The one service that was listening never saw a request: its certificate was refused first.
    EXPECT_EQ(sim_->requests().size(), 0u);
}

TEST_F(AccountEndpoints, OldVersionSentToTheSimulatorsDownloadAddress) {
    sim::ServiceSimOptions options;
    // The client sends version 2.3.6, as the remembered login test shows, so this simulator turns
    // it away although the password is right.
    options.acceptedVersion = "9.0.0";
    sim_ = std::make_unique<sim::ServiceSim>(*pki_, options);
    sim_->addAccount(kPhone, "secret");
    const AccountOutcome outcome = login(service(), LoginInput{kPhone, "secret", false});
    EXPECT_EQ(outcome.dialog, (MessageDialog{"更新提示", "请下载最新版本软件"}));
    EXPECT_EQ(outcome.openUrl, sim_->downloadUrl());
}

TEST_F(AccountEndpoints, RegistrationQueryAndInvitationPart) {
    struct Case {
        std::string invitation, queryEnd;
    };
    // Three forms of the last part: an empty box leaves a bare "&" at the end, the untouched hint
    // is sent as "null", and typed text is sent as it is.
    const std::vector<Case> cases = {
        {"", "&password=pw&"},
        {"邀请码(可选)", "&password=pw&invitationCode=null"},
        {"AB12", "&password=pw&invitationCode=AB12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.invitation);
        // The outcome is ignored: no code was issued to this phone, and the test is about the
        // query alone.
        registerAccount(service(), RegistrationInput{kPhone, "123456", "pw", c.invitation});
        const std::string query = lastQuery(sim::kRegisterPath);
        // rfind() with position 0 can match at the start only, so this tests for a prefix and
        // fixes the order of the first two keys.
        EXPECT_EQ(query.rfind("phone=13800000000&verificationCode=123456&", 0), 0u) << query;
        EXPECT_TRUE(query.ends_with(c.queryEnd)) << query;
    }
}

TEST_F(AccountEndpoints, RegistrationInputIsCheckedBeforeAnythingIsSent) {
    struct Case {
        std::string phone, code, notice;
    };
    // Every bad phone comes with a filled code and every bad code with a good phone, so each
    // notice has a single cause. Registration wants eleven digits, which is stricter than the
    // check made when a code is requested.
    const std::vector<Case> cases = {
        {"", "123456", "请输入手机号"},
        {"手机号", "123456", "请输入手机号"},                // the box still shows its hint
        {"1380000000", "123456", "请输入正确格式的手机号"},  // ten digits
        {"138000000001", "123456", "请输入正确格式的手机号"},
        {"1380000000a", "123456", "请输入正确格式的手机号"},  // eleven bytes, not digits
        {"手机号12345", "123456", "请输入正确格式的手机号"},
        {kPhone, "", "请输入验证码"},
        {kPhone, "验证码", "请输入验证码"},  // the hint
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone + " / " + c.code);
        const AccountOutcome outcome =
            registerAccount(service(), RegistrationInput{c.phone, c.code, "pw", ""});
        EXPECT_EQ(outcome.notice, c.notice);
        EXPECT_TRUE(outcome.noticeIsError);
        EXPECT_FALSE(outcome.requestSent);
        EXPECT_FALSE(outcome.sessionPhone);
    }
    EXPECT_EQ(sim_->requestCount(sim::kRegisterPath), 0u);
}

// The order matters: the simulator has no code for the phone until one is requested, and the wrong
// attempt comes before the right one to show that it does not use the code up.
TEST_F(AccountEndpoints, RegistrationWithTheIssuedCode) {
    const AccountOutcome sent = requestVerificationCode(service(), kPhone);
    EXPECT_TRUE(sent.requestSent);
    EXPECT_EQ(sent.notice, "获取注册码成功");
    EXPECT_FALSE(sent.noticeIsError);
    const std::optional<std::string> code = sim_->issuedCode(kPhone);
    ASSERT_TRUE(code);

    const AccountOutcome wrong =
        registerAccount(service(), RegistrationInput{kPhone, "000000", "pw", ""});
    EXPECT_EQ(wrong.notice, "注册失败！验证码错误");
    EXPECT_TRUE(wrong.noticeIsError);
    EXPECT_FALSE(wrong.sessionPhone);

    const AccountOutcome done =
        registerAccount(service(), RegistrationInput{kPhone, *code, "pw", "邀请码(可选)"});
    EXPECT_EQ(done.notice, "注册成功！");
    EXPECT_FALSE(done.noticeIsError);
    // The phone is handed on for the session after a success only; the wrong attempt above left it
    // unset.
    EXPECT_EQ(done.sessionPhone, std::optional<std::string>(kPhone));
    EXPECT_TRUE(sim_->hasAccount(kPhone));

    // The prepared answer takes the place of the simulator's own, so it makes no difference that
    // the phone is registered by now.
    sim_->setBehaviour(sim::kRegisterPath, htmlAnswer());
    EXPECT_EQ(registerAccount(service(), RegistrationInput{kPhone, *code, "pw", ""}).notice,
              "注册失败！服务器返回无效数据");
}

TEST_F(AccountEndpoints, VerificationCodeNeedsElevenBytes) {
    struct Case {
        std::string phone;
        bool sent;
    };
    // Length is counted in GBK bytes, two to a Chinese character: "手机号12345" is 6 + 5 = 11 and
    // passes. In UTF-8 it would be 9 + 5 = 14 and fail.
    const std::vector<Case> cases = {
        {"1380000000", false},                           // ten digits
        {"手机号", false},                               // the hint: six bytes
        {"138000000001", false}, {"手机号12345", true},  // eleven bytes of any kind pass
        {kPhone, true},
    };
    std::size_t expectedRequests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        const AccountOutcome outcome = requestVerificationCode(service(), c.phone);
        EXPECT_EQ(outcome.requestSent, c.sent);
        if (!c.sent) {
            EXPECT_EQ(outcome.notice, "请输入正确格式的手机号");
            EXPECT_TRUE(outcome.noticeIsError);
        }
        // The expected count runs 0, 0, 0, 1, 2. Comparing it after each case ties an unwanted or
        // missing request to the phone that caused it.
        expectedRequests += c.sent ? 1 : 0;
        EXPECT_EQ(sim_->requestCount(sim::kVerificationCodePath), expectedRequests);
    }

    // The phone is valid here, so these two failures come from the answer. The service's msg
    // follows the fixed text with nothing between them.
    sim_->setBehaviour(sim::kVerificationCodePath, answering(5, "发送太频繁"));
    const AccountOutcome refused = requestVerificationCode(service(), kPhone);
    EXPECT_EQ(refused.notice, "获取注册码失败发送太频繁");
    EXPECT_TRUE(refused.noticeIsError);
    sim_->setBehaviour(sim::kVerificationCodePath, emptyAnswer());
    EXPECT_EQ(requestVerificationCode(service(), kPhone).notice,
              "获取注册码失败服务器返回无效数据");
}

TEST_F(AccountEndpoints, LoginTimeReportedOnlyWhileRunning) {
    SessionState session;
    session.main.setPhone(kPhone);
    // The flag alone decides: the session has a phone, yet nothing is sent. The count is checked
    // before the second call because that one adds to it.
    EXPECT_FALSE(reportLoginTime(service(), session, false));
    EXPECT_EQ(sim_->requestCount(sim::kLoginTimePath), 0u);

    EXPECT_TRUE(reportLoginTime(service(), session, true));
    const auto request = sim_->waitForRequest(sim::kLoginTimePath, 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->rawQuery(), "phoneCode=13800000000");
}

TEST_F(AccountEndpoints, NoticeShowsTheEnvelopesDataText) {
    // The escaped quotes show that data is decoded as JSON, and the different msg shows that it is
    // not the text taken.
    const std::string answer = R"({"code":0,"msg":"成功","data":"今日维护 \"22:00\""})";
    sim_->setBehaviour(sim::kNoticePath, rawAnswer(answer));
    SessionState session;
    session.main.setPhone(kPhone);
    // A value set beforehand makes the reset visible: fetching a notice must replace it with 41
    // spaces.
    session.titleMarquee.set("scrolled");
    fetchNotice(service(), session);
    EXPECT_EQ(session.noticeText.get(), "今日维护 \"22:00\"");
    EXPECT_EQ(session.titleMarquee.get(), std::string(41, ' '));
    EXPECT_EQ(sim_->requestsTo(sim::kNoticePath).at(0).queryValue("phoneCode"), kPhone);
}

// To be unwrapped, an answer must be an object with a data member and a code that is a number or
// digits in a string, such as "1". Then null shows as nothing and the number 7 as "7". A missing
// data or code, the code "x", an array and plain text each fail that test and are shown unchanged,
// so a notice that is not JSON still reaches the user.
TEST(NoticeShown, OnlyTheEnvelopeIsUnwrapped) {
    const struct {
        const char* answer;
        const char* shown;
    } cases[] = {
        {R"({"code":0,"msg":"成功","data":"欢迎使用"})", "欢迎使用"},
        {R"({"code":"1","data":"维护中"})", "维护中"},
        {R"({"code":0,"data":null})", ""},
        {R"({"code":0,"data":7})", "7"},
        // Not the envelope: shown as it came.
        {R"({"code":0,"msg":"成功"})", R"({"code":0,"msg":"成功"})"},
        {R"({"code":"x","data":"a"})", R"({"code":"x","data":"a"})"},
        {R"({"data":"a"})", R"({"data":"a"})"},
        {R"(["data"])", R"(["data"])"},
        {"欢迎使用 {data}", "欢迎使用 {data}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(noticeShown(c.answer), c.shown) << c.answer;
    }
}

}  // namespace
}  // namespace velmora
