#include "service/account_endpoints.h"

#include "text/encodings.h"

#include <algorithm>
#include <optional>

namespace velmora {
namespace {

void appendPair(std::string& query, std::string_view key, std::string_view value) {
    query.append(key).append(encodeQueryValue(value));
}

// The answer's message, or why there is no verdict of the service; withDetail adds the
// transport's words for a dialog, which has room for them (the notice line has not).
std::string failureMessage(const ServiceReply& reply, bool withDetail = false) {
    return reply.hasCode ? reply.msg : noVerdictText(reply, withDetail);
}

bool isPhoneNumber(std::string_view phone) {
    return phone.size() == 11 &&
           std::all_of(phone.begin(), phone.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What the input lacks before a registration is worth sending; empty when nothing.
std::string registrationInputProblem(const RegistrationInput& input) {
    if (input.phone.empty() || input.phone == kPhoneHint) {
        return "请输入手机号";
    }
    if (!isPhoneNumber(input.phone)) {
        return "请输入正确格式的手机号";
    }
    if (input.verificationCode.empty() || input.verificationCode == kCodeHint) {
        return "请输入验证码";
    }
    return {};
}

bool succeeded(const ServiceReply& reply) {
    return reply.hasCode && reply.code == 0;
}

// Sent, and why the reply holds no verdict (if so).
void noteReply(AccountOutcome& outcome, const ServiceReply& reply) {
    outcome.requestSent = true;
    if (reply.hasCode) {
        return;
    }
    outcome.failure = reply.failure;
    outcome.failureDetail = reply.failureDetail;
    outcome.invalidAnswer = reply.failure == HttpFailure::None;
}

}  // namespace

AccountOutcome registerAccount(const ServiceClient& service, const RegistrationInput& input) {
    AccountOutcome outcome;
    // Checked here, not left to the service: a request it must refuse only costs the person a
    // wait, and a registration with no code never succeeds.
    if (std::string problem = registrationInputProblem(input); !problem.empty()) {
        outcome.notice = std::move(problem);
        outcome.noticeIsError = true;
        return outcome;
    }
    std::string path = "/proxy/register?";
    appendPair(path, "phone=", input.phone);
    path.append("&");
    appendPair(path, "verificationCode=", input.verificationCode);
    path.append("&");
    appendPair(path, "password=", input.password);
    path.append("&");
    if (input.invitationCode == kInvitationHint) {
        path.append("invitationCode=null");
    } else if (!input.invitationCode.empty()) {
        appendPair(path, "invitationCode=", input.invitationCode);
    }

    const ServiceReply reply = service.call(path);
    noteReply(outcome, reply);
    if (succeeded(reply)) {
        outcome.notice = "注册成功！";
        outcome.sessionPhone = input.phone;
    } else {
        outcome.notice = "注册失败！" + failureMessage(reply);
        outcome.noticeIsError = true;
    }
    return outcome;
}

AccountOutcome requestVerificationCode(const ServiceClient& service, std::string_view phone) {
    AccountOutcome outcome;
    if (utf8ToGbk(phone).size() != 11) {
        outcome.notice = "请输入正确格式的手机号";
        outcome.noticeIsError = true;
        return outcome;
    }
    std::string path = "/sms/getVerificationCode?";
    appendPair(path, "phone=", phone);
    const ServiceReply reply = service.call(path);
    noteReply(outcome, reply);
    outcome.noticeIsError = !succeeded(reply);
    outcome.notice = outcome.noticeIsError ? "获取注册码失败" + failureMessage(reply)
                                           : std::string("获取注册码成功");
    return outcome;
}

AccountOutcome login(const ServiceClient& service, const LoginInput& input) {
    AccountOutcome outcome;
    if (input.phone.empty() || input.phone == kPhoneHint) {
        outcome.timedMessage = "请输入手机号";
        return outcome;
    }
    if (input.password.empty() || input.password == kPasswordHint) {
        outcome.timedMessage = "请输入密码";
        return outcome;
    }
    std::string path = "/proxy/login?";
    appendPair(path, "phone=", input.phone);
    path.append("&version=").append(kProgramVersion).append("&");
    appendPair(path, "password=", input.password);

    const ServiceReply reply = service.call(path);
    noteReply(outcome, reply);
    if (succeeded(reply)) {
        outcome.notice = "登录成功";
        if (input.remember) {
            outcome.remember = RememberedLogin{input.phone, input.password};
        }
        outcome.sessionPhone = input.phone;
        outcome.openMainWindow = true;
    } else if (reply.hasCode && reply.code == kVersionGateCode) {
        VersionGate gate = versionGate(reply);
        outcome.dialog = std::move(gate.dialog);
        outcome.openUrl = std::move(gate.openUrl);
    } else {
        outcome.dialog = MessageDialog{"提示", failureMessage(reply, true)};
    }
    return outcome;
}

bool applyAccountOutcome(const AccountOutcome& outcome, SessionState& session, Settings& settings,
                         CredentialStore& credentials, bool* passwordStored) {
    bool stored = true;
    if (outcome.remember) {
        stored = settings.writePz("phone", outcome.remember->phone) && stored;
        // Never into pz.ini: without a store the password is simply not remembered.
        const bool saved = credentials.savePassword(outcome.remember->password);
        stored = saved && stored;
        if (passwordStored != nullptr) {
            *passwordStored = saved;
        }
    }
    if (outcome.sessionPhone) {
        session.phone.set(*outcome.sessionPhone);
    }
    return stored;
}

RememberedLogin loadRememberedLogin(Settings& settings, CredentialStore& credentials) {
    RememberedLogin remembered{settings.readPz("phone"), credentials.loadPassword()};
    const std::optional<std::string> legacy = settings.file().lookup("pz", "password");
    if (!legacy) {
        return remembered;
    }
    const std::string legacyPassword = gbkToUtf8(*legacy);
    // A password the store already holds was put there by this version, after the file's.
    const bool inStore = !remembered.password.empty() || legacyPassword.empty() ||
                         credentials.savePassword(legacyPassword);
    if (!inStore) {
        remembered.password = legacyPassword;
        remembered.passwordInClear = true;
        return remembered;
    }
    if (remembered.password.empty()) {
        remembered.password = legacyPassword;
    }
    if (!settings.removePz("password")) {
        remembered.passwordInClear = !legacyPassword.empty();
    }
    return remembered;
}

bool reportLoginTime(const ServiceClient& service, SessionState& session, bool playing) {
    if (!playing) {
        return false;
    }
    std::string path = "/proxy/updateLoginTime?";
    appendPair(path, "phoneCode=", session.main.account().phone);
    service.send(path);
    return true;
}

std::string noticeShown(std::string_view answer) {
    const ServiceReply reply = readServiceReply(answer);
    const boost::json::value* value = reply.document.value();
    if (!reply.hasCode || value == nullptr || !value->is_object() ||
        !value->as_object().contains("data")) {
        return std::string(answer);
    }
    return reply.document.getText("data");
}

void fetchNotice(const ServiceClient& service, SessionState& session) {
    std::string path = "/system/notice/getNotice?";
    appendPair(path, "phoneCode=", session.main.account().phone);
    session.noticeText.set(noticeShown(service.send(path)));
    session.titleMarquee.set(std::string(41, ' '));
}

}  // namespace velmora
