#pragma once

#include "model/account.h"
#include "service/service_client.h"

#include <string>
#include <string_view>

// The betting endpoints' requests: path and query in the service's fixed key order. Values are
// percent-encoded (their GBK bytes); the literal pairs ("type=BBIN", "version=2.3.6",
// "isSimulate=0", or "isSimulate=1" for simulated play) are written out.
namespace velmora {

// The account's values go in as its user id, phone ("phoneCode") and the balance's text as the
// feed sent it ("accountMoney", empty until the feed reports it).

// "/bet/ante?userId=..&phoneCode=..&type=BBIN&version=2.3.6&accountMoney=..&isSimulate=0&
//  deskId=..&roundNo=..&gameInfo=.." (no "&" at the end).
std::string antePath(const Account& account, int deskId, std::string_view roundNo,
                     std::string_view gameInfo, bool simulated = false);

// "/bet/selectDesk?userCode=..&phoneCode=..".
std::string selectDeskPath(std::string_view userCode, std::string_view phoneCode);

// "/bet/userLottery?userId=..&accountMoney=..&phoneCode=..&deskId=..&roundNo=..&" followed by
// "lotteryResults=1" for "B", "=2" for "P", "=3" for "T", nothing for any other letter.
std::string userLotteryPath(const Account& account, int deskId, std::string_view roundNo,
                            std::string_view resultLetter);

// "/bet/open?userId=..&phoneCode=..&version=2.3.6&isSimulate=0&sid=..&accountMoney=..".
std::string openSessionPath(const Account& account, std::string_view sid, bool simulated = false);

// "/bet/userProfitTotal?phoneCode=..&isSimulate=0".
std::string profitTotalPath(std::string_view phoneCode, bool simulated = false);

// "/bet/close?userId=..&phoneCode=..&version=2.3.6".
std::string closeSessionPath(const Account& account);

// The table the service chooses for automatic play: the integer of "data" when "code" is 0,
// otherwise (and for an empty answer) 0.
int selectDesk(const ServiceClient& service, std::string_view userCode, std::string_view phoneCode);
// The same with the account's user id and phone.
int selectDesk(const ServiceClient& service, const Account& account);

}  // namespace velmora
