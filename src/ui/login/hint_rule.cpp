#include "ui/login/hint_rule.h"

#include <QEvent>

#include <utility>

namespace velmora::ui {

HintRule::HintRule(QLineEdit* box, QString hint, bool maskedWhileTyping)
    : QObject(box), box_(box), hint_(std::move(hint)), masked_(maskedWhileTyping) {
    box_->installEventFilter(this);
    box_->setAccessibleName(hint_);  // what a screen reader calls the box
    // The hint also stays in view, in its grey, while the box has the focus and nothing typed.
    box_->setPlaceholderText(hint_);
    QPalette p = box_->palette();
    p.setColor(QPalette::PlaceholderText, kHintColour);
    box_->setPalette(p);
    // From the start, not only once the box has been left: no box is ever blank and unlabelled.
    if (box_->text().isEmpty() && !box_->hasFocus()) {
        showHint();
    } else {
        setColour(kTypingColour);
    }
}

bool HintRule::showingHint() const {
    return box_->text() == hint_;
}

void HintRule::fill(const QString& text) {
    if (text.isEmpty() && !box_->hasFocus()) {
        showHint();  // nothing remembered: the box stays labelled
        return;
    }
    box_->setEchoMode(masked_ ? QLineEdit::Password : QLineEdit::Normal);
    setColour(kTypingColour);
    box_->setText(text);
}

bool HintRule::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_) {
        if (event->type() == QEvent::FocusOut && box_->text().isEmpty()) {
            showHint();
        } else if (event->type() == QEvent::FocusIn && box_->text() == hint_) {
            startTyping();
        }
    }
    return QObject::eventFilter(watched, event);
}

void HintRule::showHint() {
    box_->setEchoMode(QLineEdit::Normal);
    box_->setText(hint_);
    setColour(kHintColour);
}

void HintRule::startTyping() {
    box_->clear();
    box_->setEchoMode(masked_ ? QLineEdit::Password : QLineEdit::Normal);
    setColour(kTypingColour);
}

void HintRule::setColour(const QColor& colour) {
    QPalette p = box_->palette();
    p.setColor(QPalette::Text, colour);
    box_->setPalette(p);
}

}  // namespace velmora::ui
