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
    // The session is opened in the mode it is about to play in, before that play starts.
    const BetMode mode = main.betMode();
    Account account = main.account();
    if (mode.simulated) {
        account.setBalance(mode.principal.text());
    }
    const ServiceReply reply = readServiceReply(
        context.requestService(openSessionPath(account, main.feedChoice().token, mode.simulated)));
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
    const bool simulated = context.play.state().simulated;
    const std::string path = profitTotalPath(main.account().phone, simulated);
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
    figures.simulated = simulated;
    if (simulated) {
        // The simulated figures have their own labels; the real ones and their maximum stay.
        main.setSimulatedStatistics(figures.todayProfit, figures.monthProfit, figures.totalProfit,
                                    figures.todayTurnover, figures.monthTurnover,
                                    figures.totalTurnover);
        context.events.statistics(figures);
        return;
    }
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
