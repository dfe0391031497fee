/*
 * Checks calls to the service from the text of an answer up to real requests over TLS. The first
 * tests need no network: they read replies from given texts, choose what the user is told when
 * there is no verdict, and filter the address of an update. The ServiceCall tests then send
 * requests to a simulator that they all share, along with its test certificate authority. What a
 * test sets up there is kept by path and outlives it, so slow answers are cleared at the end. A
 * client gets its address either fixed or from settings that it reads again for each call.
 */
#include "platform/url_opener.h"
#include "service/service_client.h"

#include "model/settings.h"
#include "text/ini_file.h"

#include "pki.h"
#include "service_sim.h"

#include "platform/path_text.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>

#include <thread>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Switches of the simulator, spelled out (designated initialisers warn about the members left out).
sim::EndpointBehaviour answering(int code, std::string msg, std::string dataJson = "null") {
    // The data is JSON text, not a plain string, so a caller who wants a string there has to
    // include its quotes.
    sim::EndpointBehaviour behaviour;
    behaviour.code = code;
    behaviour.msg = std::move(msg);
    behaviour.dataJson = std::move(dataJson);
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

TEST(ServiceReply, ReadByTheConvention) {
    struct Case {
        std::string text;
        int code;
        std::string msg;
        bool hasCode;
        bool unknownCode;  // a "code" that is no code: no verdict, never read as 0
    };
    // A code is a whole number that fits an int, or a string of nothing but digits that does. Thus
    // -3 counts but "-1" does not, "007" is 7, and 1e2 is no code although it equals 100. An
    // unusable code still leaves 0 in the reply, so hasCode has to be looked at before code.
    // Without a "code" member, or with an array at the top, both flags stay false.
    const std::vector<Case> cases = {
        {R"({"code":0,"msg":"ok","data":7})", 0, "ok", true, false},
        {R"({"code":406,"msg":"https://dl.example.com/v"})", 406, "https://dl.example.com/v", true,
         false},
        {R"({"code":1,"msg":"账号或密码错误"})", 1, "账号或密码错误", true, false},
        {R"({"code":-3})", -3, "", true, false},
        {R"({"code":"5","msg":9})", 5, "9", true, false},  // a string of digits is that number
        {R"({"code":"007"})", 7, "", true, false},
        {R"({"code":2147483647})", INT_MAX, "", true, false},
        {R"({"code":-3.7})", 0, "", false, true},
        {R"({"code":0.5})", 0, "", false, true},
        {R"({"code":1e2})", 0, "", false, true},
        {R"({"code":99999999999})", 0, "", false, true},
        {R"({"code":"99999999999"})", 0, "", false, true},
        {R"({"code":"abc"})", 0, "", false, true},
        {R"({"code":"-1"})", 0, "", false, true},
        {R"({"code":" 5"})", 0, "", false, true},
        {R"({"code":""})", 0, "", false, true},
        {R"({"code":null})", 0, "", false, true},
        {R"({"code":true})", 0, "", false, true},
        {R"({"code":{}})", 0, "", false, true},
        {R"({"msg":"x"})", 0, "x", false, false},
        {R"([{"code":1}])", 0, "", false, false},
        {"<html><body>502 Bad Gateway</body></html>", 0, "", false, false},
        {"", 0, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ServiceReply reply = readServiceReply(c.text);
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.msg, c.msg);
        EXPECT_EQ(reply.hasCode, c.hasCode);
        EXPECT_EQ(reply.unknownCode, c.unknownCode);
        // The text is kept as it came, even when it is not JSON at all.
        EXPECT_EQ(reply.text, c.text);
    }
    // The dotted path goes down into the nested object, and the number 7 is returned as text.
    EXPECT_EQ(readServiceReply(R"({"code":0,"data":{"deskId":7}})").document.getText("data.deskId"),
              "7");
}

TEST(ServiceReply, WhatTheUserIsToldWithoutAVerdict) {
    // Each case lists two texts: told is expected without the failure's detail, toldWithDetail
    // with it.
    struct Case {
        std::string name;
        std::string text;
        HttpFailure failure;
        std::string told, toldWithDetail;
    };
    // The order of the checks shows here. A readable code comes first, even when the transfer
    // failed, and gives no text of ours. Next comes the kind of transfer failure, so the cut-off
    // "{\"co" is reported as a time-out and not as invalid data. Only a completed transfer without
    // a code is called invalid data.
    const std::vector<Case> cases = {
        // A verdict, even a part of an answer that did not complete: the service's own words.
        {"verdict", R"({"code":1,"msg":"x"})", HttpFailure::None, "", ""},
        {"verdict cut short", R"({"code":0})", HttpFailure::Network, "", ""},
        {"not the convention", "<html>502</html>", HttpFailure::None, "服务器返回无效数据",
         "服务器返回无效数据"},
        {"empty", "", HttpFailure::None, "服务器返回无效数据", "服务器返回无效数据"},
        {"a code that is no code", R"({"code":"abc","msg":"ok"})", HttpFailure::None,
         "服务器返回无效数据", "服务器返回无效数据"},
        {"refused", "", HttpFailure::Network, "网络连接失败，请检查网络",
         "网络连接失败，请检查网络（why）"},
        {"dns", "", HttpFailure::Dns, "无法解析服务器地址", "无法解析服务器地址（why）"},
        {"certificate", "", HttpFailure::Certificate, "服务器证书不受信任",
         "服务器证书不受信任（why）"},
        {"handshake", "", HttpFailure::TlsHandshake, "安全连接失败", "安全连接失败（why）"},
        {"time-out", "{\"co", HttpFailure::Timeout, "服务器响应超时", "服务器响应超时（why）"},
        {"other", "", HttpFailure::Other, "请求失败", "请求失败（why）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case carries the detail "why", including those with no failure, which proves that
        // the invalid data text leaves it out even when asked for details.
        const ServiceReply reply = readServiceReply(ServiceAnswer{c.text, c.failure, "why"});
        EXPECT_EQ(reply.failure, c.failure);
        EXPECT_EQ(reply.failureDetail, "why");
        EXPECT_EQ(noVerdictText(reply, false), c.told);
        EXPECT_EQ(noVerdictText(reply, true), c.toldWithDetail);
    }
    // Without a detail no empty brackets.
    EXPECT_EQ(noVerdictText(readServiceReply(ServiceAnswer{"", HttpFailure::Timeout, ""}), true),
              "服务器响应超时");
}

// Stands in for the system's opener and only notes the address. It reports success each time, so a
// false from openWebAddress can only mean that the address was turned down before it got here.
class RecordingOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

TEST(VersionGate, OpensOnlyWebAddresses) {
    struct Case {
        std::string msg;
        bool opened;
    };
    const std::vector<Case> cases = {
        {"https://dl.example.com/client.zip", true},
        {"HTTP://dl.example.com/", true},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc.exe", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        // The message is put in after parsing, so the Windows paths need no escaping as JSON.
        ServiceReply reply = readServiceReply(R"({"code":406})");
        reply.msg = c.msg;
        const VersionGate gate = versionGate(reply);
        // The dialog is the same whether or not the address can be used; only openUrl is left
        // empty for one that cannot.
        EXPECT_EQ(gate.dialog, (MessageDialog{"更新提示", "请下载最新版本软件", "确定"}));
        EXPECT_EQ(gate.openUrl, c.opened ? c.msg : "");

        RecordingOpener opener;
        // The opening function is tested with the raw message, not with the gate's result, so it
        // has to refuse a bad address on its own.
        EXPECT_EQ(openWebAddress(opener, c.msg), c.opened);
        EXPECT_EQ(opener.opened.size(), c.opened ? 1u : 0u);
    }
}

// Gives the tests below one simulator, one certificate authority and one temporary directory, made
// once for the suite. The members are static because GoogleTest builds a new fixture object for
// each test.
class ServiceCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pki_ = std::make_unique<sim::Pki>(sim::makeTestPki());
        dir_ = testing::uniqueTempPath("velmora-service-call-");
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(sim::writePem(dir_ / "ca.pem", pki_->caCertPem));
        sim_ = std::make_unique<sim::ServiceSim>(*pki_);
    }
    static void TearDownTestSuite() {
        // The simulator was built from *pki_, so it goes first. Removing the directory uses the
        // overload with an error code, so a file that cannot be deleted does not throw out of the
        // teardown.
        sim_.reset();
        pki_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    static std::string caFile() { return pathText(dir_ / "ca.pem"); }
    // A new client for each use, with a fixed address and the test authority as its trust, so no
    // state passes from one call to the next.
    static ServiceClient client() {
        return ServiceClient(ServiceTarget{sim_->baseUrl(), caFile()});
    }

    static std::unique_ptr<sim::Pki> pki_;
    static std::filesystem::path dir_;
    static std::unique_ptr<sim::ServiceSim> sim_;
};

std::unique_ptr<sim::Pki> ServiceCall::pki_;
std::filesystem::path ServiceCall::dir_;
std::unique_ptr<sim::ServiceSim> ServiceCall::sim_;

TEST_F(ServiceCall, AnswersReadFromTheWire) {
    // Behaviours are set by path without the query: this one also answers the call with "?x=1"
    // below.
    sim_->setBehaviour("/call/fixed", answering(3, "余额不足"));
    const ServiceReply fixed = client().call("/call/fixed?x=1");
    EXPECT_TRUE(fixed.hasCode);
    EXPECT_EQ(fixed.code, 3);
    EXPECT_EQ(fixed.msg, "余额不足");

    sim_->setBehaviour("/call/html", htmlAnswer());
    const ServiceReply html = client().call("/call/html");
    EXPECT_FALSE(html.hasCode);
    // The code is 0 here just as in a successful reply; only hasCode tells the two apart.
    EXPECT_EQ(html.code, 0);
    EXPECT_NE(html.text.find("502"), std::string::npos);

    sim_->setBehaviour("/call/empty", emptyAnswer());
    // send gives back the bare text, while call reads the same answer as a reply.
    EXPECT_EQ(client().send("/call/empty"), "");
    const ServiceReply empty = client().call("/call/empty");
    EXPECT_FALSE(empty.hasCode);
    // An answer arrived: the transfer itself did not fail.
    EXPECT_EQ(empty.failure, HttpFailure::None);
    EXPECT_EQ(html.failure, HttpFailure::None);

    // Every call is a POST of the complete URL.
    const auto request = sim_->waitForRequest("/call/fixed", 1);
    ASSERT_TRUE(request);
    // The request is looked up by its path, but the recorded line still has the query, which shows
    // that it was sent along unchanged.
    EXPECT_EQ(request->requestLine, "POST /call/fixed?x=1 HTTP/1.1");
}

TEST_F(ServiceCall, NoServerGivesAnEmptyAnswer) {
    // A port that was just free: nothing listens there any more.
    std::string deadUrl;
    {
        sim::ServiceSim gone(*pki_);
        deadUrl = gone.baseUrl();
    }
    // send's plain string is empty here just as for an empty answer from a live server. Only the
    // reply tells them apart, by a Network failure with a detail.
    EXPECT_EQ(sendServiceRequest(deadUrl + "/proxy/login", caFile()), "");
    const ServiceReply reply = callService(deadUrl + "/proxy/login", caFile());
    EXPECT_FALSE(reply.hasCode);
    EXPECT_EQ(reply.failure, HttpFailure::Network);
    EXPECT_NE(reply.failureDetail, "");
    const ServiceReply viaClient = ServiceClient(ServiceTarget{deadUrl, caFile()}).call("/x");
    EXPECT_EQ(viaClient.failure, HttpFailure::Network);
}

TEST_F(ServiceCall, AddressAndAuthoritiesReadFromPzIniOnEveryCall) {
    const std::filesystem::path programDir = dir_ / "program";
    std::filesystem::create_directories(programDir);
    Settings settings(programDir);
    IniFile ini = settings.file();
    // The address is written with a slash at its end and the path begins with one; the URL
    // expected below has a single slash between them.
    ASSERT_TRUE(ini.writeSetting("net", "service", sim_->baseUrl() + "/"));
    ASSERT_TRUE(ini.writeSetting("net", "ca", caFile()));
    // Built once and never changed in this test; all that follows is caused by writes to the file.
    const ServiceClient service(settings);

    EXPECT_EQ(service.url("/proxy/login?phone=1"), sim_->baseUrl() + "/proxy/login?phone=1");
    EXPECT_TRUE(service.call("/proxy/updateLoginTime?phoneCode=1").hasCode);

    // Another service named in the file is used from the next call on.
    sim::ServiceSim second(*pki_);
    ASSERT_TRUE(ini.writeSetting("net", "service", second.baseUrl()));
    EXPECT_TRUE(service.call("/proxy/updateLoginTime?phoneCode=2").hasCode);
    EXPECT_EQ(second.requestCount("/proxy/updateLoginTime"), 1u);

    // Without the extra authority the test certificate is not trusted.
    ASSERT_TRUE(ini.writeSetting("net", "ca", ""));
    EXPECT_EQ(service.send("/proxy/updateLoginTime?phoneCode=3"), "");
    const ServiceAnswer untrusted = service.request("/proxy/updateLoginTime?phoneCode=4");
    EXPECT_EQ(untrusted.text, "");
    EXPECT_EQ(untrusted.failure, HttpFailure::Certificate);
    // Still the one request from before: the two calls without the authority failed at the
    // certificate, before any request reached the service.
    EXPECT_EQ(second.requestCount("/proxy/updateLoginTime"), 1u);
}

// A service that holds its answer back: the overall limit of pz.ini ends each call, a caller's
// deadline that comes sooner ends it sooner, and a deadline already passed sends nothing.
TEST_F(ServiceCall, OverallLimitAndCallersDeadlineEndACall) {
    using namespace std::chrono_literals;
    const std::filesystem::path programDir = dir_ / "limits";
    std::filesystem::create_directories(programDir);
    Settings settings(programDir);
    IniFile ini = settings.file();
    ASSERT_TRUE(ini.writeSetting("net", "service", sim_->baseUrl()));
    ASSERT_TRUE(ini.writeSetting("net", "ca", caFile()));
    ASSERT_TRUE(ini.writeSetting("net", "timeout", "1"));
    // The answer is two minutes away, so a call that ends earlier was ended by a limit. The delay
    // is cleared at the end because the simulator is shared.
    sim_->setBehaviour("/call/late", answering(0, "ok").delayedBy(120s));
    const ServiceClient service(settings);

    const ServiceAnswer limited = service.request("/call/late?n=1");
    EXPECT_EQ(limited.failure, HttpFailure::Timeout) << limited.failureDetail;
    EXPECT_EQ(limited.text, "");

    // Raised so that the caller's deadline of 500 ms is now the sooner of the two.
    ASSERT_TRUE(ini.writeSetting("net", "timeout", "600"));
    const ServiceAnswer cut =
        service.request("/call/late?n=2", std::chrono::steady_clock::now() + 500ms);
    EXPECT_EQ(cut.failure, HttpFailure::Timeout) << cut.failureDetail;

    // Waits until both earlier requests are recorded. Without this, one arriving late could change
    // the count that is compared below.
    ASSERT_TRUE(sim_->waitForRequest("/call/late", 2));
    // A deadline that has already passed is reported as a time-out, the same as one that runs out
    // during the call.
    const ServiceAnswer passed =
        service.request("/call/late?n=3", std::chrono::steady_clock::now() - 1ms);
    EXPECT_EQ(passed.failure, HttpFailure::Timeout);
    EXPECT_EQ(sim_->requestCount("/call/late"), 2u) << "nothing was sent for a passed deadline";
    sim_->clearBehaviour("/call/late");
}

TEST_F(ServiceCall, StoppedCallsEndAtOnceExceptTheStopsOwn) {
    using namespace std::chrono_literals;
    // A service that takes the requests and never answers them; the limits far away.
    for (const char* path : {"/proxy/login", "/bet/close", "/bet/userLottery"}) {
        sim_->setBehaviour(path, answering(0, "ok").delayedBy(600s));
    }
    // Both limits are set far away, so that in this test only the stop, or a caller's own
    // deadline, can end a call.
    ServiceLimits limits;
    limits.overallTimeout = 600s;
    limits.stallTimeout = 600s;
    ServiceClient service(ServiceTarget{sim_->baseUrl(), caFile()}, limits);

    ServiceAnswer login;
    // The call blocks until it is cut, so it runs on its own thread. Its answer is read only after
    // the join, which makes the write visible here.
    std::thread inFlight([&] { login = service.request("/proxy/login?phone=1"); });
    // The request has to have arrived before the stop; otherwise the test would show a call that
    // was never sent, not one cut on its way.
    ASSERT_TRUE(sim_->waitForRequest("/proxy/login", 1));
    service.stopCalls();
    inFlight.join();
    // Cut, not timed out.
    EXPECT_EQ(login.failure, HttpFailure::Cancelled) << login.failureDetail;

    // Nothing new starts but the stop's own calls, which keep their limits (here a caller's
    // deadline of 300 ms ends them).
    EXPECT_EQ(service.request("/system/notice/getNotice?phoneCode=1").failure,
              HttpFailure::Cancelled);
    // The call was turned away before anything was sent, not cut afterwards.
    EXPECT_EQ(sim_->requestCount("/system/notice/getNotice"), 0u);
    for (const char* path : {"/bet/close", "/bet/userLottery"}) {
        SCOPED_TRACE(path);
        const ServiceAnswer kept = service.request(std::string(path) + "?userId=1",
                                                   std::chrono::steady_clock::now() + 300ms);
        // A time-out and not a cancellation: the call was let through after the stop and ended
        // only by its own deadline. The count below confirms that it reached the service.
        EXPECT_EQ(kept.failure, HttpFailure::Timeout) << kept.failureDetail;
        EXPECT_EQ(sim_->requestCount(path), 1u);
        sim_->clearBehaviour(path);
    }
    sim_->clearBehaviour("/proxy/login");
}

}  // namespace
}  // namespace velmora
