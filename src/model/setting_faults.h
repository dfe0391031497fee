#pragma once

#include <string>
#include <vector>

// What pz.ini holds that the program cannot use, as found, for the front-ends to word.
namespace velmora {

// A value of pz.ini that guards money ([limits], [play]) and cannot be read. It is never taken as
// "off" or as real play: play does not start while one is in force.
struct SettingFault {
    enum class Expected {
        Amount,  // an amount of 0 or more, at most two decimals ("500", "99.5")
        Count,   // a whole number of 0 or more ("5")
        Switch,  // "0" or "1"
    };
    std::string section;  // "limits"
    std::string key;      // "stopLoss"
    std::string value;    // as written, "500元"
    Expected expected = Expected::Amount;
    friend bool operator==(const SettingFault&, const SettingFault&) = default;
};

// A configured table whose "Subscr" is not two plain numbers ("2-5"): it keeps its place, so that
// the service's table numbers still name the same tables, but it is not followed and never bet on.
struct LeftOutTable {
    int number = 0;  // its place in the list, from 1
    std::string name;
    std::string key;  // the "Subscr" as written
    friend bool operator==(const LeftOutTable&, const LeftOutTable&) = default;
};

}  // namespace velmora
