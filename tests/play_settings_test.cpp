// What "开始" reads of pz.ini: the values that guard money ([limits], and [play] where the bet
// mode is remembered) are used only when they can be read. One that cannot is never taken as a
// limit that is off or as real play: the start is refused with it, before the service is asked
// anything. A value the front-end sets in its place, or a key it does not follow, refuses nothing.
#include "casino_sim.h"
#include "client/client.h"
#include "pki.h"
#include "platform/path_text.h"
#include "support/betting_fixture.h"
#include "text/ini_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(PlaySettings, AValueInForceThatCannotBeReadRefusesTheStart) {
    const std::string yuanGbk = "500\xd4\xaa";  // "500元" as a Chinese Windows editor saves it
    struct Case {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
        bool remembersBetMode;  // the windows do, velmora-cli does not
        bool overridden;        // the front-end sets this limit itself
        bool refused;
    };
    const Case cases[] = {
        {"a stop-loss in yuan", "limits", "stopLoss", yuanGbk, false, false, true},
        {"a take-profit with a thousands comma", "limits", "takeProfit", "1,000", false, false,
         true},
        {"a maximum stake with three decimals", "limits", "maxStake", "500.005", false, false,
         true},
        {"a streak with a sign", "limits", "maxLosingStreak", "+5", false, false, true},
        {"an empty stop-loss", "limits", "stopLoss", "", false, false, true},
        {"a bad stop-loss set on the command line", "limits", "stopLoss", "1,000", false, true,
         false},
        {"simulate=true in the windows", "play", "simulate", "true", true, false, true},
        {"simulate=true where the mode is not remembered", "play", "simulate", "true", false, false,
         false},
        {"sound values", "limits", "stopLoss", "500", true, false, false},
    };
    // A start connects the feed first: a casino for the starts that get that far.
    const sim::Pki pki = sim::makeTestPki();
    sim::CasinoSim casino(pki);
    casino.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        IniFile ini(dir.path() / "pz.ini");
        ASSERT_TRUE(ini.writeSetting("pz", "phone", "13800138000"));
        ASSERT_TRUE(sim::writePem(dir.path() / "ca.pem", pki.caCertPem));
        ASSERT_TRUE(ini.writeSetting("net", "feed1", casino.baseUrl()));
        ASSERT_TRUE(ini.writeSetting("net", "feed2", casino.baseUrl()));
        ASSERT_TRUE(ini.writeSetting("net", "ca", pathText(dir.path() / "ca.pem")));
        ASSERT_TRUE(ini.writeSetting("Table", "Table1", R"({"Name":"百家乐1","Subscr":"2-1"})"));
        ASSERT_TRUE(ini.writeSetting(c.section, c.key, c.value));
        testing::ScriptedService service;
        service.standing("/bet/open", R"({"code":0,"msg":""})");

        ClientOptions options;
        options.programDir = dir.path();
        options.service = &service;
        options.rememberBetMode = c.remembersBetMode;
        options.delays.startWait = 10ms;
        options.delays.statisticsRetry = 1ms;  // the statistics go unanswered here
        std::unique_ptr<Client> client = makeClient(options);
        std::promise<SetUpResult> settingUp;
        client->setUpMainWindow([&](const SetUpResult& result) { settingUp.set_value(result); });
        ASSERT_EQ(settingUp.get_future().wait_for(30s), std::future_status::ready);
        SessionRules rules;
        if (c.overridden) {
            rules.limits.stopLoss = Money::fromUnits(100);
        }
        client->setSessionRules(rules);
        EXPECT_EQ(client->playSettingFault().has_value(), c.refused);

        std::promise<StartResult> starting;
        client->startAutoPlay([&](const StartResult& result) { starting.set_value(result); });
        std::future<StartResult> started = starting.get_future();
        ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
        const StartResult result = started.get();
        if (c.refused) {
            EXPECT_EQ(result.start, StartOutcome::BadSetting);
            ASSERT_TRUE(result.setting);
            EXPECT_EQ(result.setting->section, c.section);
            EXPECT_EQ(result.setting->key, c.key);
            EXPECT_EQ(result.setting->value, c.value == yuanGbk ? "500元" : c.value);
            EXPECT_TRUE(client->windowState().startEnabled) << "play is idle again";
            EXPECT_TRUE(service.requests("/bet/open").empty());
        } else {
            EXPECT_EQ(result.start, StartOutcome::Started);
            EXPECT_EQ(service.requests("/bet/open").size(), 1u);
        }
        client->shutdown();
    }
}

}  // namespace
}  // namespace velmora
