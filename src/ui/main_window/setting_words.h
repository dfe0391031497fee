#pragma once

#include "client/client.h"

#include <string>
#include <vector>

// What the windows say of pz.ini values they cannot use.
namespace velmora::ui {

// "pz.ini [limits] stopLoss=500元 不是有效金额……"
std::string settingFaultWords(const SettingFault& fault);
// The configured tables left unfollowed for their "Subscr".
std::string leftOutTablesWords(const std::vector<LeftOutTable>& tables);

}  // namespace velmora::ui
