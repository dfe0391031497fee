#include "history/history_recorder.h"

#include "platform/diagnostic_log.h"
#include "platform/path_text.h"

namespace velmora::history {

HistoryRecorder::HistoryRecorder(RecorderContext context) : context_(std::move(context)) {}

bool HistoryRecorder::open(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    file_ = file;
    try {
        store_ = std::make_unique<HistoryStore>(file, sqlite::Database::Mode::ReadWrite);
        diag::info("bet history: {}", pathText(file));
        return true;
    } catch (const sqlite::Error& error) {
        turnOff(error.what());
        return false;
    }
}

bool HistoryRecorder::on() const {
    std::lock_guard lock(mutex_);
    return store_ != nullptr;
}

void HistoryRecorder::turnOff(const std::string& problem) {
    store_.reset();
    session_ = 0;
    const std::string text = "历史记录 " + pathText(file_) + " 无法写入：" + problem +
                             "。投注照常进行，下注记录照常写入；本次运行不再记录历史。";
    diag::error("bet history off: {}: {}", pathText(file_), problem);
    if (context_.tell) {
        context_.tell(UserMessage{
            UserMessage::Kind::MessageBox, "历史记录", text, UserMessage::Icon::Warning, {"确定"}});
    }
}

template <typename Write>
void HistoryRecorder::write(const char* what, Write&& write) {
    std::lock_guard lock(mutex_);
    if (!store_) {
        return;
    }
    try {
        sqlite::Transaction transaction(store_->database());
        write(*store_);
        transaction.commit();
    } catch (const sqlite::Error& error) {
        turnOff(std::string(what) + ": " + error.what());
    }
}

void HistoryRecorder::playStarted(bool simulated, const std::string& limits,
                                  const std::string& phone) {
    write("session start", [&](HistoryStore& store) {
        session_ = store.beginSession(SessionStart{context_.nowMs(), simulated, limits, phone});
    });
}

void HistoryRecorder::playStopped(PlayCause cause, const std::string& reason) {
    write("session stop", [&](HistoryStore& store) {
        if (session_ != 0) {
            store.endSession(session_, context_.nowMs(), cause, reason);
            session_ = 0;
        }
    });
}

namespace {

// A bet as it is stored when taken: what placing it told, no settlement yet.
template <typename Event>
BetRecord openRecord(const Event& event, std::int64_t session, std::int64_t nowMs) {
    BetRecord bet;
    bet.session = session;
    bet.placedMs = nowMs;
    bet.table = event.table;
    bet.tableName = event.name;
    bet.roundSerial = event.roundSerial;
    bet.side = event.side;
    bet.amount = event.amount;
    bet.simulated = event.simulated;
    return bet;
}

}  // namespace

void HistoryRecorder::betPlaced(const BetPlacedEvent& event) {
    write("bet", [&](HistoryStore& store) {
        BetRecord bet = openRecord(event, session_, context_.nowMs());
        bet.roundNumber = event.roundNumber;
        store.openBet(bet);
    });
}

void HistoryRecorder::betSettled(const BetSettledEvent& event, std::optional<Money> balance) {
    write("settlement", [&](HistoryStore& store) {
        std::optional<std::int64_t> bet =
            store.findOpenBet(event.table, event.roundSerial, event.simulated);
        if (!bet) {
            // A bet refused before the casino took it was never stored as open: kept all the same.
            bet = store.openBet(openRecord(event, session_, context_.nowMs()));
        }
        Settlement settlement;
        settlement.settledMs = context_.nowMs();
        settlement.status = betStatusOf(event.outcome);
        settlement.result = event.result;
        settlement.profit = event.profit.value_or(Money());
        settlement.balance = event.simulated ? event.simulatedBalance : balance;
        store.settleBet(*bet, settlement);
    });
}

void HistoryRecorder::statistics(const StatisticsEvent& event) {
    write("statistics", [&](HistoryStore& store) { store.addStatistics(context_.nowMs(), event); });
}

}  // namespace velmora::history
