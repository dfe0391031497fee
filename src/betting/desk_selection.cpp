#include "betting/desk_selection.h"

#include "betting/betting_context.h"
#include "model/session_state.h"
#include "service/betting_requests.h"
#include "service/service_client.h"
#include "text/text_util.h"

#include <algorithm>
#include <climits>
#include <string>

namespace velmora {

int requestDeskSelection(BettingContext& context) {
    const Account account = context.session.main.account();
    const std::string text = context.callService(selectDeskPath(account.userId, account.phone));
    if (text.empty()) {
        return 0;
    }
    const ServiceReply reply = readServiceReply(text);
    if (reply.unknownCode || reply.code != 0) {
        return 0;
    }
    return static_cast<int>(std::clamp<std::int64_t>(
        leadingInteger(reply.document.getJsonText("data")), INT_MIN, INT_MAX));
}

bool runDeskSelectionTurn(BettingContext& context, int& idleTurns) {
    SessionState& session = context.session;
    if (session.deskSelected.load() == 0 && session.running.load() == 1) {
        idleTurns = 0;
        if (!context.stop.waitFor(context.delays.deskBeforeAsk)) {
            return false;
        }
        const int desk = requestDeskSelection(context);
        if (desk != 0) {
            session.selectedDesk.store(desk);
            session.deskSelected.store(1);
            session.main.setDesk(desk);
            const TableSlot* slot = session.slot(desk);
            context.events.deskSelected(DeskSelectedEvent{desk, slot ? slot->name : std::string()});
        }
    } else if (++idleTurns > context.delays.deskIdleTurnLimit) {
        // A selection this old is dropped and the service asked again.
        idleTurns = 0;
        session.deskSelected.store(0);
    }
    return context.stop.waitFor(context.delays.deskTurn);
}

bool DeskSelection::start() {
    std::lock_guard lock(mutex_);
    if (stopped_ || context_.stop.stopRequested()) {
        return false;
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { selectDeskLoop(); });
    }
    return true;
}

void DeskSelection::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        context_.stop.requestStop();
        thread.join();
    }
}

bool DeskSelection::running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void DeskSelection::selectDeskLoop() {
    int idleTurns = 0;
    while (runDeskSelectionTurn(context_, idleTurns)) {
    }
}

}  // namespace velmora
