#include "session/session_accounting.h"

#include "betting/betting_context.h"
#include "model/session_state.h"
#include "platform/diagnostic_log.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "service/version_gate.h"

#include <string>

namespace velmora {

std::optional<int> openBetSession(BettingContext& context) {
    const MainState& main = context.session.main;
    const ServiceReply reply = readServiceReply(
        context.requestService(openSessionPath(main.account(), main.feedChoice().token)));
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
        promptVersionGate(reply, UserMessage::Kind::Dialog, context.events, context.urlOpener);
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
    MainState& main = context.session.main;
    const std::string path = profitTotalPath(main.account().phone);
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
    StatisticsEvent figures;
    figures.todayProfit = document.getJsonText("data.todayMoney");
    figures.monthProfit = document.getJsonText("data.monthMoney");
    figures.totalProfit = document.getJsonText("data.totalMoney");
    figures.todayTurnover = document.getJsonText("data.todayWater");
    figures.monthTurnover = document.getJsonText("data.monthWater");
    figures.totalTurnover = document.getJsonText("data.totalWater");
    main.setStatistics(figures.todayProfit, figures.monthProfit, figures.totalProfit,
                       figures.todayTurnover, figures.monthTurnover, figures.totalTurnover);
    // This refresh's own figure, so that a concurrent refresh cannot slip in between.
    figures.maxProfit = main.raiseMaxProfit(figures.todayProfit);
    context.events.statistics(figures);
}

void closeBetSession(BettingContext& context) {
    context.callService(closeSessionPath(context.session.main.account()));
}

}  // namespace velmora
