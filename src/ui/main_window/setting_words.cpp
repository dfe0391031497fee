/*
 * Builds the Chinese texts for unusable pz.ini settings: one message per faulty value, and one
 * list of the tables left out.
 */
#include "ui/main_window/setting_words.h"

namespace velmora::ui {

std::string settingFaultWords(const SettingFault& fault) {
    // Stays empty if no case matches, so the message still forms, without a reason.
    const char* expected = "";
    switch (fault.expected) {
        case SettingFault::Expected::Amount:
            expected = "不是有效金额（应为不小于 0 的数，最多两位小数）";
            break;
        case SettingFault::Expected::Count:
            expected = "不是有效次数（应为不小于 0 的整数）";
            break;
        case SettingFault::Expected::Switch:
            expected = "不是有效值（应为 0 或 1）";
            break;
    }
    return "pz.ini [" + fault.section + "] " + fault.key + "=" + fault.value + " " + expected +
           "。改正或删除后才能开始自动投注。";
}

std::string leftOutTablesWords(const std::vector<LeftOutTable>& tables) {
    std::string text = "以下桌子的 Subscr 不是两个数字（如 2-5），不关注也不投注：";
    for (const LeftOutTable& table : tables) {
        // The break comes before each entry, so the text never ends in one; an empty list leaves
        // the heading alone.
        text +=
            "\n第" + std::to_string(table.number) + "桌 " + table.name + "（" + table.key + "）";
    }
    return text;
}

}  // namespace velmora::ui
