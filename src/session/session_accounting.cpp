#include "session/session_accounting.h"

#include "betting/betting_context.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "platform/url_opener.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "text/text_util.h"

#include <array>
#include <mutex>
#include <string>

namespace velmora {
namespace {

struct Statistic {
    const char* path;
    const char* label;
};

// In the order they are read and written.
constexpr std::array<Statistic, 6> kStatistics{{
    {"data.todayMoney", control::kTodayProfit},
    {"data.monthMoney", control::kMonthProfit},
    {"data.totalMoney", control::kTotalProfit},
    {"data.todayWater", control::kTodayTurnover},
    {"data.monthWater", control::kMonthTurnover},
    {"data.totalWater", control::kTotalTurnover},
}};

}  // namespace

std::optional<int> openBetSession(BettingContext& context) {
    MainView& view = context.session.view;
    const ServiceReply reply = readServiceReply(context.requestService(
        openSessionPath(accountFields(view), view.text(control::kTokenBox))));
    if (!reply.hasCode) {
        // No verdict is no permission: play would bet without a session on the service's side.
        diag::warn("the betting session was not opened: {}", noVerdictText(reply, true));
        context.show(UserMessage{UserMessage::Kind::Dialog,
                                 "提示",
                                 noVerdictText(reply, true),
                                 UserMessage::Icon::Information,
                                 {"确定"}});
        return std::nullopt;
    }
    if (reply.code == kVersionGateCode) {
        const VersionGate gate = versionGate(reply);
        context.show(UserMessage{UserMessage::Kind::Dialog,
                                 gate.dialog.caption,
                                 gate.dialog.text,
                                 UserMessage::Icon::Information,
                                 {gate.dialog.button}});
        if (!gate.openUrl.empty()) {
            openWebAddress(context.urlOpener, gate.openUrl);
        }
    } else if (reply.code != 0) {
        context.show(UserMessage{UserMessage::Kind::Dialog,
                                 "提示",
                                 reply.msg,
                                 UserMessage::Icon::Information,
                                 {"确定"}});
    }
    return reply.code;
}

void refreshStatistics(BettingContext& context) {
    MainView& view = context.session.view;
    const std::string path = profitTotalPath(view.text(control::kPhoneBox));
    std::string text;
    for (int attempt = 1; attempt <= kStatisticsAttempts && text.empty(); ++attempt) {
        text = context.callService(path);
        // Every empty answer is followed by its wait, the tenth too.
        if (text.empty() && !context.stop.waitFor(context.delays.statisticsRetry)) {
            return;
        }
    }
    if (text.empty()) {
        return;  // the labels keep their texts
    }
    JsonDocument document;
    document.parse(text);
    for (const Statistic& statistic : kStatistics) {
        view.setText(statistic.label, document.getJsonText(statistic.path));
    }
    // This refresh's own figure, so that a concurrent refresh cannot slip in between.
    const std::string today = document.getJsonText(kStatistics[0].path);
    StatisticsEvent figures;
    {
        std::lock_guard lock(context.maxProfitLock);
        if (leadingInteger(today) > leadingInteger(view.text(control::kMaxProfit))) {
            view.setText(control::kMaxProfit, today);
        }
        figures.maxProfit = view.text(control::kMaxProfit);
    }
    figures.todayProfit = document.getJsonText(kStatistics[0].path);
    figures.monthProfit = document.getJsonText(kStatistics[1].path);
    figures.totalProfit = document.getJsonText(kStatistics[2].path);
    figures.todayTurnover = document.getJsonText(kStatistics[3].path);
    figures.monthTurnover = document.getJsonText(kStatistics[4].path);
    figures.totalTurnover = document.getJsonText(kStatistics[5].path);
    context.events.statistics(figures);
}

void closeBetSession(BettingContext& context) {
    context.callService(closeSessionPath(accountFields(context.session.view)));
}

}  // namespace velmora
