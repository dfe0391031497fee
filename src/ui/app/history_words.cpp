/*
 * Turns a bet history event into the Chinese message box shown for it. historyMessage sets what
 * the cases share, then the event's kind decides the text. Write failures take their reason from
 * faultWords; abandoned bets are listed by abandonedWords, which words each one through betWords.
 * The functions only read the event and keep no state.
 */
#include "ui/app/history_words.h"

#include <string>

namespace velmora::ui {
namespace {

// The bets named in a message at most; the rest are counted.
constexpr std::size_t kNamedBets = 5;

std::string faultWords(const HistoryEvent& event) {
    switch (event.fault) {
        case HistoryFault::Locked:
            return "文件被其他程序占用";
        case HistoryFault::Full:
            return "磁盘或数据库已满";
        case HistoryFault::ReadOnly:
            return "文件只读";
        case HistoryFault::Corrupt:
            return "文件已损坏";
        case HistoryFault::CannotOpen:
            return "文件无法打开";
        case HistoryFault::Io:
            return "读写出错";
        // Has no fixed wording, so the event's own detail text is shown as it stands.
        case HistoryFault::Other:
            break;
    }
    return event.detail;
}

std::string betWords(const BetRecord& bet) {
    std::string text = "第" + std::to_string(bet.table) + "桌 局号 " + bet.roundSerial + " " +
                       std::string(sideName(bet.side)) + " " + bet.amount.text();
    // Tells how far the bet had come before it was abandoned: accepted, or still without an
    // answer. Any other status adds no remark.
    if (bet.abandonedFrom == BetStatus::Taken) {
        text += "（已被接受）";
    } else if (bet.abandonedFrom == BetStatus::Open) {
        text += "（未获回应）";
    }
    return text;
}

std::string abandonedWords(const std::vector<BetRecord>& bets) {
    std::string text = "上次运行有 " + std::to_string(bets.size()) + " 注未结算：";
    // The total above counts all bets, while the list stops at kNamedBets. With 7 bets the text
    // says 7, names the first 5 and ends the list with 等.
    for (std::size_t i = 0; i < bets.size() && i < kNamedBets; ++i) {
        text += (i == 0 ? "" : "；") + betWords(bets[i]);
    }
    if (bets.size() > kNamedBets) {
        text += " 等";
    }
    return text + "。结果未知，报表中记为“未结算”。";
}

}  // namespace

UserMessage historyMessage(const HistoryEvent& event) {
    UserMessage message;
    message.kind = UserMessage::Kind::MessageBox;
    message.caption = "历史记录";
    // The default for the cases below; only Recovered replaces it, being good news.
    message.icon = UserMessage::Icon::Warning;
    switch (event.kind) {
        case HistoryEvent::Kind::Failing:
            message.text = "历史记录 " + event.file + " 暂时无法写入：" + faultWords(event) +
                           "。投注照常进行，记录先保存在内存中，恢复后自动补写。";
            break;
        case HistoryEvent::Kind::Recovered:
            message.icon = UserMessage::Icon::Information;
            message.text =
                "历史记录已恢复写入，补写了 " + std::to_string(event.count) + " 条记录。";
            break;
        case HistoryEvent::Kind::Lost:
            // At the end of the program the number of unwritten records is known and told. During
            // the run the sentence announces a full backlog instead; its 10000 is fixed in the
            // wording, not taken from the event.
            message.text = event.atEnd ? "程序结束时仍有 " + std::to_string(event.count) +
                                             " 条历史记录未能写入，详见诊断日志。"
                                       : "历史记录积压已达 10000 条，此后的记录将无法保存，"
                                         "详见诊断日志。";
            break;
        case HistoryEvent::Kind::MovedAside:
            message.text = "历史记录文件 " + event.file + " 已损坏，已移至 " + event.movedTo +
                           "，并新建了历史记录。";
            break;
        case HistoryEvent::Kind::Abandoned:
            message.text = abandonedWords(event.bets);
            break;
    }
    return message;
}

}  // namespace velmora::ui
