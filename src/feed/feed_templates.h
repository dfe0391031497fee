#pragma once

#include <string_view>

// The texts the client sends on the feed. They are byte-exact: the casino's server compares them
// as they stand, so a line break is one "\n" and nothing is reformatted. Placeholders ("[sid]",
// "[时间]", "Subscr") are replaced at every occurrence before sending.
namespace velmora::feedtext {

inline constexpr std::string_view kSidPlaceholder = "[sid]";
inline constexpr std::string_view kTimePlaceholder = "[时间]";
inline constexpr std::string_view kKeyPlaceholder = "Subscr";

inline constexpr std::string_view kHallLogin =
    R"({"lang":"cn","vType":"wss","site":1,"sid":"[sid]","action":"hallLogin"})";

inline constexpr std::string_view kLogin =
    R"tpl({"dev":{"rd":"fx","ua":"Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/65.0.3325.181 Safari/537.36","os":"Windows 7","srs":"1920x1080","wrs":"1440x900","dpr":1,"pl":"H5","pf":"Chrome 65.0.3325.181","wv":"false","aio":false,"vga":"ANGLE (Intel(R) HD Graphics 4600 Direct3D11 vs_5_0 ps_5_0)","tablet":false,"cts":[时间],"mua":"","dtp":"","ui":2},"lang":"cn","vType":"wss","vtMode":true,"subscription":["shit"],"action":"login","sid":"[sid]"})tpl";

inline constexpr std::string_view kRoomMapRequest = R"({"gameType":0,"action":"getRoMap"})";

inline constexpr std::string_view kPromotionsRequest = R"({"action":"promotions"})";

inline constexpr std::string_view kShareRequest =
    R"({"action":"logShareWithMethod","method":"2-good-Subscr"})";

inline constexpr std::string_view kJoinTable =
    "{\n\"game\":\"Subscr\",\"action\":\"joinVTable\"\n}";

inline constexpr std::string_view kStartGame =
    "{\n\"inGame\":\"Subscr\",\"action\":\"startGame\"\n}";

}  // namespace velmora::feedtext
