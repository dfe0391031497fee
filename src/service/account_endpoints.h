#pragma once

#include "model/account_outcome.h"
#include "model/session_state.h"
#include "model/settings.h"
#include "platform/url_opener.h"
#include "service/service_client.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The account endpoints of the betting service. The login window's actions take the texts of its
// boxes as they stand (a box may still show its hint text) and get back what the window must do;
// they run off the GUI thread and change nothing themselves. applyAccountOutcome then stores
// what the outcome names, and the window shows the rest.
namespace velmora {

// Hint texts of the login window's boxes.
inline constexpr std::string_view kPhoneHint = "手机号";
inline constexpr std::string_view kPasswordHint = "密码";
inline constexpr std::string_view kCodeHint = "验证码";
inline constexpr std::string_view kInvitationHint = "邀请码(可选)";

// A timed message is a message box with this caption and one OK button that closes itself.
inline constexpr std::string_view kTimedMessageCaption = "友情提醒";
inline constexpr std::chrono::milliseconds kTimedMessageLifetime{5000};
// After a successful login the login window goes this long after the main window has opened.
inline constexpr std::chrono::milliseconds kLoginWindowCloseDelay{2000};

// "/proxy/register", after checking, in this order, that the phone is given (请输入手机号), is 11
// digits (请输入正确格式的手机号) and that the code is given (请输入验证码); a box that still shows
// its hint is empty.
AccountOutcome registerAccount(const ServiceClient& service, const RegistrationInput& input);
// "/sms/getVerificationCode"; sends nothing unless the phone is 11 bytes long (GBK).
AccountOutcome requestVerificationCode(const ServiceClient& service, std::string_view phone);
// "/proxy/login", after checking that phone and password are neither empty nor hint texts.
AccountOutcome login(const ServiceClient& service, const LoginInput& input);

// Stores what the outcome names. False when pz.ini or the credential store could not be written;
// passwordStored (when given) says whether a password to remember went into the store.
bool applyAccountOutcome(const AccountOutcome& outcome, SessionState& session, Settings& settings,
                         CredentialStore& credentials, bool* passwordStored = nullptr);

// The remembered login for the login window's boxes (empty texts when none). A "password" that an
// earlier version left in pz.ini moves into the credential store and leaves the file; where the
// store does not take it, it stays where it is, still fills the box, and passwordInClear says so.
RememberedLogin loadRememberedLogin(Settings& settings, CredentialStore& credentials);

// "/proxy/updateLoginTime" with the main window's phone, only while automatic play runs (playing:
// running or stopping); the answer is not used. True when the request was sent.
bool reportLoginTime(const ServiceClient& service, SessionState& session, bool playing);

// What the title marquee shows of a notice answer: the "data" text when the answer is the
// service's envelope (a JSON object with a readable "code" and a "data" member; a null "data"
// shows nothing), any other answer as it came. Nobody wants to read the envelope's braces.
std::string noticeShown(std::string_view answer);

// "/system/notice/getNotice" with the main window's phone. The answer, as noticeShown reads it,
// becomes SessionState::noticeText, and the title marquee starts again from 41 blanks.
void fetchNotice(const ServiceClient& service, SessionState& session);

}  // namespace velmora
