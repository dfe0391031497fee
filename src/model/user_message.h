#pragma once

#include <string>
#include <vector>

namespace velmora {

// Something the user must be told, rendered by the front-end in the form its kind names.
struct UserMessage {
    enum class Kind {
        Notice,        // the login window's notice line, which fades in and out
        TimedMessage,  // a message box that closes itself after a few seconds
        MessageBox,    // a plain message box with an icon
        Dialog,        // the message dialog with its buttons
    };
    enum class Icon { None, Information, Warning, Error };

    Kind kind = Kind::Dialog;
    std::string caption;
    std::string text;
    Icon icon = Icon::None;
    std::vector<std::string> buttons{"确定"};

    friend bool operator==(const UserMessage&, const UserMessage&) = default;
};

// A message box captioned "友情提醒" with one OK button that closes itself after 5000 ms.
inline UserMessage timedMessage(std::string text) {
    return UserMessage{UserMessage::Kind::TimedMessage,
                       "友情提醒",
                       std::move(text),
                       UserMessage::Icon::Information,
                       {"确定"}};
}

// The login window's notice line; an error notice (Icon::Error) looks like one and stays.
inline UserMessage noticeMessage(std::string text, bool error = false) {
    return UserMessage{UserMessage::Kind::Notice,
                       {},
                       std::move(text),
                       error ? UserMessage::Icon::Error : UserMessage::Icon::None,
                       {}};
}

// A message dialog with one button.
struct MessageDialog {
    std::string caption;
    std::string text;
    std::string button = "确定";
    friend bool operator==(const MessageDialog&, const MessageDialog&) = default;
};

}  // namespace velmora
