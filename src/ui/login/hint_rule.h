#pragma once

#include <QColor>
#include <QLineEdit>
#include <QObject>
#include <QString>

namespace velmora::ui {

// The hint rule of the login window's boxes: the hint stands in the box itself (the account
// actions treat a box that still shows it as empty) in grey while the box is empty and has no
// focus; focus in clears it and types in white, masked where the box is a password box.
class HintRule : public QObject {
    Q_OBJECT
public:
    static inline const QColor kHintColour{0xB3, 0xB3, 0xB3};
    static inline const QColor kTypingColour{0xFF, 0xFF, 0xFF};

    // Watches box (and is owned by it).
    HintRule(QLineEdit* box, QString hint, bool maskedWhileTyping);

    bool showingHint() const;
    // Puts the box in its typing state with text in it (a remembered value); empty text leaves a
    // box without the focus showing its hint.
    void fill(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showHint();
    void startTyping();
    void setColour(const QColor& colour);

    QLineEdit* box_;
    QString hint_;
    bool masked_;
};

}  // namespace velmora::ui
