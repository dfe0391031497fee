#pragma once

#include "model/http_failure.h"
#include "model/user_message.h"

#include <optional>
#include <string>

// What the login window sends, and what the service's account answers come to.
namespace velmora {

struct RememberedLogin {
    std::string phone;     // pz.ini section "pz", key "phone"
    std::string password;  // the credential store; pz.ini only as an earlier version left it
    // The password still stands in clear in pz.ini because no credential store took it.
    bool passwordInClear = false;
    friend bool operator==(const RememberedLogin&, const RememberedLogin&) = default;
};

// What the window must do, in this order: the notice line, the timed message, the dialog, then
// open openUrl; open the main window when asked.
struct AccountOutcome {
    bool requestSent = false;
    std::string notice;          // text for the notice line; empty: none
    bool noticeIsError = false;  // the notice tells of a failure: it looks like one
    std::string timedMessage;    // text of a timed message; empty: none
    std::optional<MessageDialog> dialog;
    std::string openUrl;  // always an http or https address; empty: none
    bool openMainWindow = false;
    // What to store (applyAccountOutcome): SessionState::phone, and the remembered login.
    std::optional<std::string> sessionPhone;
    std::optional<RememberedLogin> remember;
    // A request that brought no verdict of the service, as opposed to one the service refused:
    // nothing (complete) arrived, for this reason and with the transport's detail, or the answer
    // that arrived does not follow the convention.
    HttpFailure failure = HttpFailure::None;
    std::string failureDetail;
    bool invalidAnswer = false;
};

struct RegistrationInput {
    std::string phone;
    std::string verificationCode;
    std::string password;
    std::string invitationCode;  // the box's text; its hint text sends "invitationCode=null"
};

struct LoginInput {
    std::string phone;
    std::string password;
    bool remember = false;  // "选择框登录记住密码"
};

}  // namespace velmora
