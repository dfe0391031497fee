#include "session/auto_play.h"

#include "betting/betting_context.h"
#include "betting/desk_selection.h"
#include "model/session_state.h"
#include "session/run_clock.h"
#include "session/session_accounting.h"
#include "text/encodings.h"

namespace velmora {
namespace {

constexpr std::size_t kPhoneBytes = 11;

}  // namespace

AutoPlay::AutoPlay(BettingContext& context, RunClock& runClock, DeskSelection& deskSelection,
                   std::function<void()> closeFeed)
    : context_(context),
      runClock_(runClock),
      deskSelection_(deskSelection),
      closeFeed_(std::move(closeFeed)) {}

StartOutcome AutoPlay::beginStart() {
    SessionState& session = context_.session;
    if (utf8ToGbk(session.main.account().phone).size() != kPhoneBytes) {
        context_.show(timedMessage("请填写正确的手机号"));
        return StartOutcome::BadPhone;
    }
    if (openBetSession(context_) != 0) {  // no verdict is no start either
        return StartOutcome::Refused;
    }
    session.running.store(1);
    session.main.startPlay();
    runClock_.start();
    return StartOutcome::Started;
}

void AutoPlay::finishStart() {
    refreshStatistics(context_);
    deskSelection_.start();
}

StartOutcome AutoPlay::startAutoPlay() {
    const StartOutcome begun = beginStart();
    if (begun != StartOutcome::Started) {
        return begun;
    }
    context_.events.play(PlayEvent{true, PlayCause::User, {}});
    if (!context_.stop.waitFor(context_.delays.startWait)) {
        return StartOutcome::Stopping;
    }
    finishStart();
    return StartOutcome::Started;
}

void AutoPlay::stopAutoPlay(PlayCause cause, std::string reason) {
    SessionState& session = context_.session;
    session.main.beginStop();
    closeBetSession(context_);
    if (closeFeed_) {
        closeFeed_();
    }
    session.running.store(0);
    session.main.endPlay(cause);
    runClock_.stop();
    context_.events.play(PlayEvent{false, cause, std::move(reason)});
}

}  // namespace velmora
