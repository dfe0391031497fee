/*
 * Words the state of the bet log in Chinese, as a tooltip text and as message boxes. Both take the
 * reason from causeText and the count of records not kept from droppedText, so the two agree.
 * betLogMessage starts from a warning box and lets the kind of change choose the text.
 */
#include "ui/common/bet_log_words.h"

#include <string>

namespace velmora::ui {
namespace {

std::string causeText(FileProblem cause) {
    switch (cause) {
        case FileProblem::FolderMissing:
            return "所在文件夹不存在";
        case FileProblem::IsFolder:
            return "该位置是一个文件夹";
        case FileProblem::DiskFull:
            return "磁盘已满";
        // Shares the return below the switch, so a cause without a case of its own would also get
        // this wording.
        case FileProblem::NotAllowed:
            break;
    }
    return "没有权限，或文件夹、磁盘是只读的";
}

// A clause, not a sentence: callers put the "；" before it and the closing "。" after it.
std::string droppedText(std::size_t dropped) {
    return "另有 " + std::to_string(dropped) + " 条超出上限未能保留，只记在诊断日志中";
}

}  // namespace

QString betLogTroubleText(const BetLogTrouble& trouble) {
    std::string text = "下注记录 " + trouble.file + " 无法写入：" + causeText(trouble.cause) +
                       "。" + std::to_string(trouble.waiting) + " 条记录暂存在内存中（最多 " +
                       std::to_string(trouble.bound) + " 条），可以写入后按顺序补写";
    // Left out at zero. The full stop is added last so that this clause can still join the
    // sentence.
    if (trouble.dropped > 0) {
        text += "；" + droppedText(trouble.dropped);
    }
    return QString::fromStdString(text + "。");
}

UserMessage betLogMessage(const BetLogEvent& event) {
    const BetLogTrouble& trouble = event.trouble;
    UserMessage message{
        UserMessage::Kind::MessageBox, "下注记录", {}, UserMessage::Icon::Warning, {"确定"}};
    switch (event.change) {
        case BetLogEvent::Change::Failing:
            message.text = "下注记录 " + trouble.file + " 无法写入：" + causeText(trouble.cause) +
                           "。投注照常进行；记录暂存在内存中（最多 " +
                           std::to_string(trouble.bound) + " 条），可以写入后按顺序补写。";
            return message;
        case BetLogEvent::Change::Dropping:
            message.text = "下注记录 " + trouble.file + " 仍无法写入：" + causeText(trouble.cause) +
                           "。内存中已暂存 " + std::to_string(trouble.waiting) +
                           " 条，已达上限；此后的记录不再暂存，只记在诊断日志中。";
            return message;
        // The only change that leaves the switch; the two failures return inside it and keep the
        // warning icon. What follows words the recovery alone.
        case BetLogEvent::Change::Recovered:
            break;
    }
    message.icon = UserMessage::Icon::Information;
    message.text =
        "下注记录已恢复写入：暂存的 " + std::to_string(event.written) + " 条记录已按顺序补写";
    // Recovery writes only the records held in memory, so those dropped at the bound are still
    // mentioned.
    if (trouble.dropped > 0) {
        message.text += "；" + droppedText(trouble.dropped);
    }
    message.text += "。";
    return message;
}

}  // namespace velmora::ui
