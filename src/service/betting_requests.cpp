#include "service/betting_requests.h"

#include "model/settings.h"
#include "text/encodings.h"
#include "text/text_util.h"

#include <algorithm>
#include <climits>

namespace velmora {
namespace {

// Appends key (which carries its "=") and the encoded value.
void appendPair(std::string& query, std::string_view key, std::string_view value) {
    query.append(key).append(encodeQueryValue(value));
}

std::string versionPair() {
    return std::string("version=") + kProgramVersion;
}

const char* simulatePair(bool simulated) {
    return simulated ? "isSimulate=1" : "isSimulate=0";
}

}  // namespace

std::string antePath(const Account& account, int deskId, std::string_view roundNo,
                     std::string_view gameInfo, bool simulated) {
    std::string path = "/bet/ante?";
    appendPair(path, "userId=", account.userId);
    path.append("&");
    appendPair(path, "phoneCode=", account.phone);
    path.append("&type=BBIN&").append(versionPair()).append("&");
    appendPair(path, "accountMoney=", account.serviceText());
    path.append("&")
        .append(simulatePair(simulated))
        .append("&deskId=")
        .append(std::to_string(deskId))
        .append("&");
    appendPair(path, "roundNo=", roundNo);
    path.append("&");
    appendPair(path, "gameInfo=", gameInfo);
    return path;
}

std::string selectDeskPath(std::string_view userCode, std::string_view phoneCode) {
    std::string path = "/bet/selectDesk?";
    appendPair(path, "userCode=", userCode);
    path.append("&");
    appendPair(path, "phoneCode=", phoneCode);
    return path;
}

std::string userLotteryPath(const Account& account, int deskId, std::string_view roundNo,
                            std::string_view resultLetter) {
    std::string path = "/bet/userLottery?";
    appendPair(path, "userId=", account.userId);
    path.append("&");
    appendPair(path, "accountMoney=", account.serviceText());
    path.append("&");
    appendPair(path, "phoneCode=", account.phone);
    path.append("&deskId=").append(std::to_string(deskId)).append("&");
    appendPair(path, "roundNo=", roundNo);
    path.append("&");
    if (resultLetter == "B") {
        path.append("lotteryResults=1");
    } else if (resultLetter == "P") {
        path.append("lotteryResults=2");
    } else if (resultLetter == "T") {
        path.append("lotteryResults=3");
    }
    return path;
}

std::string openSessionPath(const Account& account, std::string_view sid, bool simulated) {
    std::string path = "/bet/open?";
    appendPair(path, "userId=", account.userId);
    path.append("&");
    appendPair(path, "phoneCode=", account.phone);
    path.append("&").append(versionPair()).append("&").append(simulatePair(simulated)).append("&");
    appendPair(path, "sid=", sid);
    path.append("&");
    appendPair(path, "accountMoney=", account.serviceText());
    return path;
}

std::string profitTotalPath(std::string_view phoneCode, bool simulated) {
    std::string path = "/bet/userProfitTotal?";
    appendPair(path, "phoneCode=", phoneCode);
    return path.append("&").append(simulatePair(simulated));
}

std::string closeSessionPath(const Account& account) {
    std::string path = "/bet/close?";
    appendPair(path, "userId=", account.userId);
    path.append("&");
    appendPair(path, "phoneCode=", account.phone);
    return path.append("&").append(versionPair());
}

int selectDesk(const ServiceClient& service, std::string_view userCode,
               std::string_view phoneCode) {
    const std::string text = service.send(selectDeskPath(userCode, phoneCode));
    if (text.empty()) {
        return 0;
    }
    const ServiceReply reply = readServiceReply(text);
    if (reply.unknownCode || reply.code != 0) {
        return 0;
    }
    const std::int64_t desk = leadingInteger(reply.document.getObject("data").toJsonText());
    return static_cast<int>(std::clamp<std::int64_t>(desk, INT_MIN, INT_MAX));
}

int selectDesk(const ServiceClient& service, const Account& account) {
    return selectDesk(service, account.userId, account.phone);
}

}  // namespace velmora
