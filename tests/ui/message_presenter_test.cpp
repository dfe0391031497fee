// The message boxes: each belongs to the window it is shown over, gives the keyboard back to the
// control that had it when the person closes it, closes with Esc, and goes with its window.
#include "ui/common/message_presenter.h"
#include "support/qt_test_main.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace velmora;
using namespace velmora::testing;

namespace {

// A window with three boxes, the middle one with the focus: the fault to show is the focus going
// to the first one (or nowhere) after a box.
struct Owner {
    Owner() {
        auto* layout = new QVBoxLayout(&window);
        for (QLineEdit*& box : boxes) {
            box = new QLineEdit(&window);
            layout->addWidget(box);
        }
        window.setWindowTitle(QStringLiteral("主窗口"));
        window.show();
        boxes[1]->setFocus();
    }
    QWidget window;
    QLineEdit* boxes[3] = {};
};

UserMessage dialog(std::vector<std::string> buttons = {"确定"}) {
    return UserMessage{UserMessage::Kind::Dialog, "提示", "账号或密码错误",
                       UserMessage::Icon::Information, std::move(buttons)};
}

// The box as the window system gives it to the person: active, its button with the keyboard.
bool enter(QMessageBox* box) {
    return giveKeyboardTo(box);
}

}  // namespace

class MessagePresenterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingABoxGivesTheKeyboardBackToTheControlThatHadIt_data();
    void closingABoxGivesTheKeyboardBackToTheControlThatHadIt();
    void aBoxThatGoesByItselfTakesNothingFromWhereThePersonIs();
    void escOnABoxWithCancelAnswersCancel();
    void boxesGoWithTheirWindowUnlessHandedOver();
};

void MessagePresenterTest::closingABoxGivesTheKeyboardBackToTheControlThatHadIt_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter on its button") << "enter";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("a click") << "click";
    QTest::newRow("the window's close") << "close";
}

void MessagePresenterTest::closingABoxGivesTheKeyboardBackToTheControlThatHadIt() {
    QFETCH(QString, how);
    Owner owner;
    QVERIFY(giveKeyboardTo(&owner.window));
    ui::MessagePresenter presenter;
    QPointer<QMessageBox> box = presenter.present(dialog(), &owner.window);
    QVERIFY(enter(box));
    QWidget* button = box->buttons().front();
    if (how == QLatin1String("enter")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    } else if (how == QLatin1String("esc")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else if (how == QLatin1String("click")) {
        QTest::mouseClick(button, Qt::LeftButton);
    } else {
        box->close();
    }
    QTRY_VERIFY(box.isNull());
    QTRY_COMPARE(QApplication::activeWindow(), &owner.window);
    QCOMPARE(QApplication::focusWidget(), owner.boxes[1]);
}

void MessagePresenterTest::aBoxThatGoesByItselfTakesNothingFromWhereThePersonIs() {
    Owner owner;
    ui::MessagePresenter presenter;
    QPointer<QMessageBox> box = presenter.present(dialog(), &owner.window);
    QVERIFY(enter(box));
    // The person has gone on to another window; the box then goes (as a timed box does).
    QWidget elsewhere;
    elsewhere.show();
    QVERIFY(giveKeyboardTo(&elsewhere));
    box->accept();
    QTRY_VERIFY(box.isNull());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeWindow(), &elsewhere);
}

void MessagePresenterTest::escOnABoxWithCancelAnswersCancel() {
    Owner owner;
    ui::MessagePresenter presenter;
    QPointer<QMessageBox> box = presenter.present(dialog({"确定", "取消"}), &owner.window);
    QString answer;
    connect(box, &QMessageBox::buttonClicked, this,
            [&](QAbstractButton* button) { answer = button->text(); });
    QVERIFY(enter(box));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(box.isNull());
    QCOMPARE(answer, QStringLiteral("取消"));
}

void MessagePresenterTest::boxesGoWithTheirWindowUnlessHandedOver() {
    ui::MessagePresenter presenter;
    auto first = std::make_unique<QWidget>();
    first->show();
    QWidget second;
    second.show();
    QPointer<QMessageBox> stale = presenter.present(dialog(), first.get());
    const quint64 mark = presenter.mark();
    QPointer<QMessageBox> fresh = presenter.present(dialog(), first.get());
    QPointer<QMessageBox> others = presenter.present(dialog(), &second);

    // The boxes shown since the mark move to the second window; the older one goes with the first.
    presenter.handOver(first.get(), &second, mark);
    first.reset();
    QVERIFY(stale.isNull());
    QVERIFY(!fresh.isNull() && fresh->isVisible());
    QVERIFY(!others.isNull());
    presenter.closeBoxesOf(&second);
    QVERIFY(fresh.isNull());
    QVERIFY(others.isNull());
}

VELMORA_QTEST_MAIN(MessagePresenterTest)
#include "message_presenter_test.moc"
