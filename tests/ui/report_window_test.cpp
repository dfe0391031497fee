// The report window on a client whose history answers are made by hand: the figures shown, the
// questions it asks and when, the exports, and how it opens from the main window.
#include "ui/report/report_window.h"
#include "support/file_readers.h"
#include "support/qt_test_main.h"
#include "support/readability.h"
#include "support/ui_fixture.h"
#include "ui/main_window/main_window.h"
#include "ui/report/chart_axis.h"
#include "ui/report/profit_chart.h"
#include "ui/skin/skin.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr int kWait = 20000;

// The history's answers, given when the test says, from a thread of their own as the core gives
// them; settlements raised by the test.
class ReportClient final : public ForwardingClient {
public:
    using ForwardingClient::ForwardingClient;
    ~ReportClient() override { joinAnswers(); }

    void historyReport(ReportQuery query, Completion<ReportResult> done) override {
        std::lock_guard lock(mutex_);
        questions_.push_back({query, std::move(done)});
    }
    SubscriptionPtr onBetSettled(Handler<BetSettledEvent> h) override {
        std::lock_guard lock(mutex_);
        settled_ = h;
        return inner_->onBetSettled(std::move(h));
    }

    int questions() {
        std::lock_guard lock(mutex_);
        return static_cast<int>(questions_.size());
    }
    ReportQuery question(int n) {
        std::lock_guard lock(mutex_);
        return questions_.at(static_cast<std::size_t>(n)).query;
    }
    // Answers question n with that report (its query set to the question's).
    void answer(int n, HistoryReport report, bool ok = true) {
        Completion<ReportResult> done;
        ReportResult result;
        {
            std::lock_guard lock(mutex_);
            done = questions_.at(static_cast<std::size_t>(n)).done;
            result.report = std::move(report);
            result.report.query = questions_.at(static_cast<std::size_t>(n)).query;
        }
        result.ok = ok;
        result.reason = ok ? std::string() : "the history file is locked";
        answers_.emplace_back([done, result] { done(result); });
    }
    void settle() {
        Handler<BetSettledEvent> handler;
        {
            std::lock_guard lock(mutex_);
            handler = settled_;
        }
        answers_.emplace_back([handler] { handler(BetSettledEvent{}); });
    }
    void joinAnswers() {
        for (std::thread& t : answers_) {
            t.join();
        }
        answers_.clear();
    }

private:
    struct Question {
        ReportQuery query;
        Completion<ReportResult> done;
    };
    std::mutex mutex_;
    std::vector<Question> questions_;
    Handler<BetSettledEvent> settled_;
    std::vector<std::thread> answers_;
};

Money units(double amount) {
    return Money::fromHundredths(
        static_cast<std::int64_t>(amount * 100 + (amount < 0 ? -0.5 : 0.5)));
}

// 40 bets on three tables over an afternoon, in two sessions; the figures are set by hand (the
// window shows them, it does not compute them) and differ from each other, so a figure shown in
// the wrong place is caught.
HistoryReport handMadeReport() {
    HistoryReport report;
    report.total.bets = 40;
    report.total.won = 19;
    report.total.lost = 17;
    report.total.ties = 3;
    report.total.turnover = units(4150);
    report.total.profit = units(-142.5);
    report.longestLosingStreak = 5;
    report.largestDrawdown = units(612.5);
    TableResult a;
    a.table = 3;
    a.name = "百家乐C";
    a.bets = 22, a.won = 9, a.lost = 11, a.ties = 2, a.turnover = units(2300),
    a.profit = units(-287.5);
    TableResult b;
    b.table = 17;
    b.name = "极速Q";
    b.bets = 18, b.won = 10, b.lost = 6, b.ties = 1, b.turnover = units(1850),
    b.profit = units(145);
    report.tables = {a, b};
    const std::int64_t start = QDateTime(QDate(2026, 12, 13), QTime(13, 5)).toMSecsSinceEpoch();
    SessionSummary first;
    first.id = 7;
    first.startMs = start;
    first.stopMs = start + 95 * 60 * 1000;
    first.cause = PlayCause::Limit;
    first.reason = "止损";
    first.result.bets = 25;
    first.result.profit = units(-310);
    SessionSummary second;
    second.id = 8;
    second.startMs = start + 2 * 3600 * 1000;
    second.simulated = false;
    second.result.bets = 15;
    second.result.profit = units(167.5);
    report.sessions = {first, second};
    // A walk with a fall in the middle and a recovery; 100 per bet, the banker's win at 95.
    const int steps[] = {1,  1,  -1, 1, 0, -1, -1, -1, -1, -1, 1, 1,  -1, 1, 1, 0,  1, -1, 1,  1,
                         -1, -1, 1,  1, 1, -1, 0,  1,  -1, -1, 1, -1, -1, 1, 1, -1, 1, -1, -1, 1};
    Money profit;
    std::int64_t at = start;
    int n = 0;
    for (int step : steps) {
        at += (n < 25 ? 3 : 5) * 60 * 1000 + (n % 4) * 20 * 1000;
        profit += step > 0 ? units(95) : step < 0 ? units(-100) : Money();
        // A deposit of 500 between the sessions: the balance is not the profit moved up.
        const Money base = units(n < 25 ? 10000 : 10500);
        report.curve.push_back({at, profit, base + profit});
        BetRecord bet;
        bet.id = ++n;
        bet.session = n <= 25 ? 7 : 8;
        bet.placedMs = at - 30 * 1000;
        bet.settledMs = at;
        bet.table = n % 2 ? 3 : 17;
        bet.tableName = n % 2 ? "百家乐C" : "极速Q";
        bet.roundSerial = "R" + std::to_string(1000 + n);
        bet.amount = units(100);
        bet.status = step > 0 ? BetStatus::Won : step < 0 ? BetStatus::Lost : BetStatus::Tie;
        bet.profit = step > 0 ? units(95) : step < 0 ? units(-100) : Money();
        bet.balance = base + profit;
        report.bets.push_back(bet);
    }
    return report;
}

// A report window on its own client; the exports go where the test says.
struct ReportSetUp {
    explicit ReportSetUp(UiProgram& program,
                         ui::ReportWindow::Exports exports = ui::ReportWindow::standardExports(),
                         QScreen* screen = nullptr) {
        ClientOptions options;
        options.programDir = program.dir();
        client = std::make_unique<ReportClient>(makeClient(options));
        window = std::make_unique<ui::ReportWindow>(*client, std::move(exports));
        if (screen != nullptr) {
            window->setScreen(screen);
            window->move(screen->geometry().topLeft() + QPoint(60, 40));  // as a window manager may
        }
        window->show();
    }
    ~ReportSetUp() {
        client->joinAnswers();
        window.reset();
        client->shutdown();
    }
    // Answers the newest question with that report and waits until it is shown.
    bool show(const HistoryReport& report, bool ok = true) {
        QSignalSpy shown(window.get(), &ui::ReportWindow::reportShown);
        client->answer(client->questions() - 1, report, ok);
        return shown.wait(kWait) && shown.first().first().toBool() == ok;
    }
    template <typename W>
    W* child(const char* name) const {
        return named<W>(window.get(), name);
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }

    std::unique_ptr<ReportClient> client;
    std::unique_ptr<ui::ReportWindow> window;
};

QStringList row(const QTableWidget* table, int r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
        cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
    }
    return cells;
}

}  // namespace

class ReportWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheReportsFiguresReadably();
    void aNewRangeModeOrSessionAsksAgainAndOnlyTheNewestAnswerShows();
    void aSettledBetAsksAgainOnceWhateverCameMeanwhile();
    void anUnreadableHistorySaysWhyAndKeepsTheLastFigures();
    void exportsTheChartAsPngAndTheBetsAsCsv();
    void theToolbarItemOpensOneReportWindow();
    void timeMarksSayAsMuchAsTheSpanNeeds();
    void aSingleBetsFallAmongManyStillShows();
    void onASmallWorkAreaItOpensWhollyAndItsListsShowEightRows();
    void withNoBetsTheChartSaysSoAndMakesUpNoAmounts();
    void theExportedPictureSaysWhatItShowsAndWhen();
};

void ReportWindowTest::showsTheReportsFiguresReadably() {
    UiProgram program(3);
    ReportSetUp s(program);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 1, kWait);
    const ReportQuery first = s.client->question(0);
    QCOMPARE(first.range, ReportQuery::Range::All);
    QCOMPARE(first.simulated, false);
    QVERIFY(s.show(handMadeReport()));

    const std::pair<const char*, const char*> totals[] = {
        {"注数", "40"},   {"赢", "19"},       {"输", "17"},      {"和", "3"},
        {"流水", "4150"}, {"盈亏", "-142.5"}, {"最长连输", "5"}, {"最大回撤", "612.5"},
    };
    for (const auto& [name, value] : totals) {
        QCOMPARE(s.text(name), QString::fromUtf8(value));
    }
    auto* tables = s.child<QTableWidget>("分桌结果");
    QCOMPARE(tables->rowCount(), 2);
    QCOMPARE(row(tables, 0), (QStringList{"3", "百家乐C", "22", "9", "11", "2", "2300", "-287.5"}));
    QCOMPARE(row(tables, 1), (QStringList{"17", "极速Q", "18", "10", "6", "1", "1850", "145"}));
    auto* sessions = s.child<QTableWidget>("会话列表");
    QCOMPARE(sessions->rowCount(), 2);
    QCOMPARE(row(sessions, 0), (QStringList{"2026-12-13 13:05:00", "2026-12-13 14:40:00",
                                            "限额：止损", "真实", "25", "-310"}));
    QCOMPARE(row(sessions, 1),
             (QStringList{"2026-12-13 15:05:00", "", "未结束", "真实", "15", "167.5"}));
    QCOMPARE(s.window->chart()->curve().size(), std::size_t{40});
    // The session choice lists the sessions the report named.
    QCOMPARE(s.child<QComboBox>("会话")->count(), 2);

    // What a person reads: the figures fit, lie in view and stand out; the controls too.
    for (const auto& [name, value] : totals) {
        auto* label = s.child<QLabel>(name);
        QVERIFY2(textFits(label, label->text()), name);
        QString why;
        QVERIFY2(liesInsideVisibleArea(label, &why), qPrintable(why));
    }
    QVERIFY(renderedContrast(s.window.get(), s.child<QLabel>("盈亏")) >= kReadableContrast);
    for (const char* name : {"导出CSV", "导出图片"}) {
        auto* button = s.child<QPushButton>(name);
        QVERIFY2(textFits(button, button->text()), name);
        QVERIFY2(liesInsideVisibleArea(button), name);
    }
    for (const char* name : {"范围", "会话", "模式"}) {
        QVERIFY2(liesInsideVisibleArea(s.child<QComboBox>(name)), name);
    }
    for (QWidget* area : {static_cast<QWidget*>(tables), static_cast<QWidget*>(sessions),
                          static_cast<QWidget*>(s.window->chart())}) {
        QVERIFY2(liesInsideVisibleArea(area), qPrintable(area->objectName()));
        QVERIFY(area->height() >= 120);
    }
    // The chart's tick labels and legend stand out from its white ground.
    QVERIFY(renderedContrast(s.window.get(), s.window->chart()) >= kReadableContrast);
    QVERIFY(s.window->grab().save(QStringLiteral("report-window.png")));
}

void ReportWindowTest::aNewRangeModeOrSessionAsksAgainAndOnlyTheNewestAnswerShows() {
    UiProgram program(3);
    ReportSetUp s(program);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 1, kWait);
    QVERIFY(s.show(handMadeReport()));
    auto* range = s.child<QComboBox>("范围");
    auto* mode = s.child<QComboBox>("模式");
    auto* session = s.child<QComboBox>("会话");
    QVERIFY(!session->isEnabled());  // the session matters only for 一次会话

    struct Change {
        const char* what;
        std::function<void()> make;
        ReportQuery::Range range;
        bool simulated;
        std::int64_t session;
    };
    auto* sessions = s.child<QTableWidget>("会话列表");
    const Change changes[] = {
        {"今天", [&] { range->setCurrentIndex(range->findText("今天")); },
         ReportQuery::Range::Today, false, 0},
        {"模拟", [&] { mode->setCurrentIndex(mode->findText("模拟")); }, ReportQuery::Range::Today,
         true, 0},
        {"本月", [&] { range->setCurrentIndex(range->findText("本月")); },
         ReportQuery::Range::ThisMonth, true, 0},
        {"一次会话", [&] { range->setCurrentIndex(range->findText("一次会话")); },
         ReportQuery::Range::Session, true, 8},  // the newest session is chosen first
        {"会话 7", [&] { session->setCurrentIndex(session->findData(qint64{7})); },
         ReportQuery::Range::Session, true, 7},
        // A click on a session's row: that session in its own mode (real).
        {"会话列表",
         [&] {
             QTest::mouseClick(sessions->viewport(), Qt::LeftButton, {},
                               sessions->visualItemRect(sessions->item(1, 0)).center());
         },
         ReportQuery::Range::Session, false, 8},
        {"全部", [&] { range->setCurrentIndex(range->findText("全部")); }, ReportQuery::Range::All,
         false, 0},
    };
    for (const Change& change : changes) {
        const int before = s.client->questions();
        change.make();
        QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), before + 1, kWait);
        const ReportQuery asked = s.client->question(before);
        QVERIFY2(asked.range == change.range, change.what);
        QVERIFY2(asked.simulated == change.simulated, change.what);
        QCOMPARE(asked.session, change.session);
    }
    QVERIFY(session->isEnabled() == false);

    // Two questions out: the older one's late answer must not replace the newer one's.
    const int older = s.client->questions() - 1;
    range->setCurrentIndex(range->findText("今天"));
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), older + 2, kWait);
    HistoryReport newer;
    newer.total.bets = 3;
    QVERIFY(s.show(newer));
    HistoryReport stale = handMadeReport();
    s.client->answer(older, stale);
    s.client->joinAnswers();
    QTest::qWait(50);  // the stale answer's posted call has run by now
    QCoreApplication::processEvents();
    QCOMPARE(s.text("注数"), QStringLiteral("3"));
    QCOMPARE(s.window->report().query.range, ReportQuery::Range::Today);
}

void ReportWindowTest::aSettledBetAsksAgainOnceWhateverCameMeanwhile() {
    UiProgram program(3);
    ReportSetUp s(program);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 1, kWait);
    QVERIFY(s.show(handMadeReport()));

    s.client->settle();
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 2, kWait);
    QCOMPARE(s.client->question(1).range, ReportQuery::Range::All);
    // Three more settle while that question is out: one more question once it is answered, with
    // the figures the history then has, not one per settlement.
    for (int i = 0; i < 3; ++i) {
        s.client->settle();
    }
    s.client->joinAnswers();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(s.client->questions(), 2);
    HistoryReport more = handMadeReport();
    more.total.bets = 41;
    QVERIFY(s.show(more));
    QCOMPARE(s.text("注数"), QStringLiteral("41"));
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 3, kWait);
    more.total.bets = 44;
    QVERIFY(s.show(more));
    QCOMPARE(s.text("注数"), QStringLiteral("44"));
    QTest::qWait(50);
    QCOMPARE(s.client->questions(), 3);
}

void ReportWindowTest::anUnreadableHistorySaysWhyAndKeepsTheLastFigures() {
    UiProgram program(3);
    ReportSetUp s(program);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 1, kWait);
    QVERIFY(s.show(handMadeReport()));
    s.client->settle();
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 2, kWait);
    QVERIFY(s.show(HistoryReport{}, false));
    auto* status = s.child<QLabel>("状态");
    QVERIFY(status->text().contains(QStringLiteral("the history file is locked")));
    QVERIFY(renderedContrast(s.window.get(), status) >= kReadableContrast);
    QCOMPARE(s.text("注数"), QStringLiteral("40"));
}

void ReportWindowTest::exportsTheChartAsPngAndTheBetsAsCsv() {
    UiProgram program(3);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("曲线.png"));
    const QString csv = dir.filePath(QStringLiteral("注单.csv"));
    ui::ReportWindow::Exports exports = ui::ReportWindow::standardExports();
    exports.choosePngFile = [&](QWidget*) { return png; };
    exports.chooseCsvFile = [&](QWidget*) { return csv; };
    ReportSetUp s(program, exports);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 1, kWait);
    const HistoryReport report = handMadeReport();
    QVERIFY(s.show(report));

    {
        // Under a creation mask that narrows nothing, the exports are still their owner's alone.
        const test::CreationMask permissive(0);
        QTest::mouseClick(s.child<QPushButton>("导出图片"), Qt::LeftButton);
        QTest::mouseClick(s.child<QPushButton>("导出CSV"), Qt::LeftButton);
    }
    if (test::CreationMask::supported()) {
        QCOMPARE(test::permissionBits(png.toStdU16String()), std::optional<unsigned>(0600));
        QCOMPARE(test::permissionBits(csv.toStdU16String()), std::optional<unsigned>(0600));
    }
    QImage image(png);
    QVERIFY(!image.isNull());
    // The chart under its title line.
    const QSize chart = s.window->chart()->size() * s.window->chart()->devicePixelRatio();
    QCOMPARE(image.width(), chart.width());
    QVERIFY(image.height() > chart.height());
    // The profit line is in it, not only the axes.
    int profitPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            profitPixels += image.pixelColor(x, y) == QColor(0x2f, 0x6f, 0xd6) ? 1 : 0;
        }
    }
    QVERIFY2(profitPixels > image.width() / 2, qPrintable(QString::number(profitPixels)));

    // The CSV: the window's bets through the history's writer, read back.
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    QCOMPARE(lines.size(), static_cast<qsizetype>(report.bets.size() + 1));
    QVERIFY(bytes.contains(QStringLiteral("百家乐C").toUtf8()));
    QVERIFY(bytes.contains("R1040"));
    QVERIFY(s.text("状态").contains(QStringLiteral("40")));

    // A file that cannot be written says so.
    exports.chooseCsvFile = [&](QWidget*) { return dir.filePath(QStringLiteral("无/注单.csv")); };
    ReportSetUp failing(program, exports);
    QTRY_COMPARE_WITH_TIMEOUT(failing.client->questions(), 1, kWait);
    QVERIFY(failing.show(report));
    QTest::mouseClick(failing.child<QPushButton>("导出CSV"), Qt::LeftButton);
    QVERIFY(failing.text("状态").startsWith(QStringLiteral("导出失败")));
}

void ReportWindowTest::theToolbarItemOpensOneReportWindow() {
    UiProgram program(3);
    ClientOptions options;
    options.programDir = program.dir();
    ReportClient client(makeClient(options));
    {
        ui::MainWindow window(client);
        QSignalSpy setUp(&window, &ui::MainWindow::setUpDone);
        window.show();
        QVERIFY(setUp.wait(kWait));
        auto* item = window.findChild<QAction*>(QStringLiteral("工具条.报表"));
        QVERIFY(item != nullptr && item->isEnabled());
        QCOMPARE(window.reportWindow(), nullptr);
        item->trigger();
        ui::ReportWindow* report = window.reportWindow();
        QVERIFY(report != nullptr);
        QVERIFY(report->isVisible());
        QVERIFY(report->isWindow());
        QTRY_COMPARE_WITH_TIMEOUT(client.questions(), 1, kWait);
        item->trigger();  // again: the same window, no second one
        QCOMPARE(window.reportWindow(), report);
        QCOMPARE(window.findChildren<ui::ReportWindow*>().size(), 1);
        // Closed, it goes; the item opens a new one.
        report->close();
        QTRY_COMPARE_WITH_TIMEOUT(window.reportWindow(), nullptr, kWait);
        item->trigger();
        QVERIFY(window.reportWindow() != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(client.questions(), 2, kWait);
        client.joinAnswers();
    }
    client.shutdown();
}

// A few seconds of play must not read "02:32 02:32 02:32", nor two months "12-01 00:00".
void ReportWindowTest::timeMarksSayAsMuchAsTheSpanNeeds() {
    const std::int64_t from = QDateTime(QDate(2026, 12, 14), QTime(2, 31, 51)).toMSecsSinceEpoch();
    constexpr std::int64_t kSecond = 1000, kDay = 24 * 3600 * kSecond;
    struct Case {
        std::int64_t span;
        QStringList labels;
    };
    const Case cases[] = {
        {15 * kSecond, {"02:31:51", "02:31:56", "02:32:01", "02:32:06"}},
        {5 * 3600 * kSecond, {"02:31", "04:11", "05:51", "07:31"}},
        {9 * kDay, {"12-14 02:31", "12-17 02:31", "12-20 02:31", "12-23 02:31"}},
        {60 * kDay, {"2026-12-14", "2027-01-03", "2027-01-23", "2027-02-12"}},
        {0, {"02:31:51"}},
        // Two seconds over four marks: one label per second shown, not one per mark.
        {2 * kSecond, {"02:31:51", "02:31:52", "02:31:53"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const ui::TimeTick& tick : ui::timeTicks(from, from + c.span, 4)) {
            labels << tick.label;
        }
        QCOMPARE(labels, c.labels);
    }
    QVERIFY(ui::timeTicks(from, from - 1, 4).empty());
}

// 100,000 bets on a chart some 900 px wide: many bets share a pixel column, and the one bet that
// fell 5,000 deep must still reach the bottom of the curve, not be averaged or skipped away.
void ReportWindowTest::aSingleBetsFallAmongManyStillShows() {
    std::vector<CurvePoint> curve;
    for (int n = 0; n < 100000; ++n) {
        const Money profit = n == 61234 ? units(-5000) : units(n % 2 ? 100 : 0);
        curve.push_back({1'796'000'000'000 + n * 30'000LL, profit, std::nullopt});
    }
    ui::ProfitChart chart;
    chart.resize(900, 300);
    chart.setCurve(curve);
    const QImage image = chart.grab().toImage();
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(0x2f, 0x6f, 0xd6)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // From 100 down to -5000 is nearly the whole plot's height (the axis ends at 1000 and -5000).
    QVERIFY2(bottom - top > image.height() * 0.6,
             qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
}

namespace {

QScreen* screenAt(const QRect& geometry) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry() == geometry) {
            return screen;
        }
    }
    return nullptr;
}

// Whether the list shows that cell whole, without scrolling.
bool cellInView(const QTableWidget* list, int row, int column) {
    const QRect cell = list->visualRect(list->model()->index(row, column));
    return list->viewport()->rect().contains(cell);
}

// Pixels of that colour in the part of the image.
int pixels(const QImage& image, const QRect& part, const QColor& colour) {
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// Pixels of text, dark on the chart's white, in the part of the image.
int textPixels(const QImage& image, const QRect& part) {
    int count = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            count += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

void ReportWindowTest::onASmallWorkAreaItOpensWhollyAndItsListsShowEightRows() {
    QScreen* small = screenAt(PeoplesScreens::kSmall);
    if (!PeoplesScreens::inUse() || small == nullptr) {
        QSKIP("needs the offscreen platform with a work area of 1093 x 582");
    }
    UiProgram program(3);
    ReportSetUp s(program, ui::ReportWindow::standardExports(), small);
    QTRY_COMPARE_WITH_TIMEOUT(s.client->questions(), 1, kWait);
    // Twelve tables and twelve sessions; the newest ended by the service with a long message.
    HistoryReport report = handMadeReport();
    report.tables.clear();
    report.sessions.clear();
    for (int n = 1; n <= 12; ++n) {
        TableResult t;
        t.table = n;
        t.name = "百家乐" + std::to_string(n);
        t.bets = n;
        report.tables.push_back(t);
        SessionSummary session;
        session.id = n;
        session.startMs = QDateTime(QDate(2026, 12, n), QTime(13, 5)).toMSecsSinceEpoch();
        session.stopMs = session.startMs + 3600 * 1000;
        session.cause = PlayCause::User;
        session.result.bets = 10 * n;
        session.result.profit = units(n * 12.5);
        report.sessions.push_back(session);
    }
    const std::string message =
        "账户余额不足，本次会话已结束；请充值后重新开始。如有疑问，请联系客服（工作时间每日 "
        "9:00-21:00），并提供您的手机号与会话编号";
    report.sessions.back().cause = PlayCause::Service;
    report.sessions.back().detail.serviceMessage = message;
    QVERIFY(s.show(report));

    const QRect area = small->availableGeometry();
    QVERIFY2(area.contains(s.window->frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(s.window->frameGeometry().x())
                            .arg(s.window->frameGeometry().y())
                            .arg(s.window->frameGeometry().width())
                            .arg(s.window->frameGeometry().height())));
    auto* tables = s.child<QTableWidget>("分桌结果");
    auto* sessions = s.child<QTableWidget>("会话列表");
    for (QTableWidget* list : {tables, sessions}) {
        for (int row = 0; row < ui::ReportWindow::kListRows; ++row) {
            QVERIFY2(cellInView(list, row, 0),
                     qPrintable(list->objectName() + " row " + QString::number(row)));
        }
        QString why;
        QVERIFY2(liesInsideVisibleArea(list, &why), qPrintable(why));
    }
    // The long cause is cut short, whole in its tooltip; the mode, bets and profit stay in view.
    const int last = sessions->rowCount() - 1;
    sessions->scrollToItem(sessions->item(last, 2));
    for (int column : {0, 1, 3, 4, 5}) {
        QVERIFY2(cellInView(sessions, last, column), qPrintable(QString::number(column)));
    }
    QCOMPARE(sessions->horizontalScrollBar()->maximum(), 0);
    QVERIFY(sessions->item(last, 2)->toolTip().contains(QString::fromStdString(message)));
}

void ReportWindowTest::withNoBetsTheChartSaysSoAndMakesUpNoAmounts() {
    ui::ProfitChart chart;
    chart.setFont(ui::designedFont(9));
    chart.resize(600, 300);
    const QImage empty = chart.grab().toImage();
    // The message, in the middle; no axis numbers beside the plot.
    const QRect middle(200, 120, 200, 60);
    QVERIFY(textPixels(empty, middle) > 20);
    const QColor axisNumbers = QColor(0x2f, 0x6f, 0xd6).darker(130);
    QCOMPARE(pixels(empty, QRect(0, 0, 80, 300), axisNumbers), 0);

    // A flat curve (ties only) gets whole steps, not halves of an amount.
    struct Case {
        double low, high;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {0, 0, {-1, 0, 1}},
        {1000, 1000, {900, 1000, 1100}},
        {-250, -250, {-300, -250, -200}},
        {-142.5, 95, {-150, -100, -50, 0, 50, 100}},
    };
    for (const Case& c : cases) {
        QCOMPARE(ui::niceScale(c.low, c.high, 5).ticks, c.ticks);
    }
}

void ReportWindowTest::theExportedPictureSaysWhatItShowsAndWhen() {
    const QDateTime at(QDate(2026, 12, 18), QTime(8, 30, 5));
    struct Case {
        ReportQuery query;
        const char* range;
        const char* mode;
    };
    ReportQuery today;
    today.range = ReportQuery::Range::Today;
    ReportQuery session;
    session.range = ReportQuery::Range::Session;
    session.session = 7;
    session.simulated = true;
    const Case cases[] = {{today, "范围：今天", "模式：真实"},
                          {session, "范围：一次会话 #7", "模式：模拟"}};
    for (const Case& c : cases) {
        const QString title = ui::ReportWindow::exportTitle(c.query, at);
        QVERIFY2(title.contains(QString::fromUtf8(c.range)), qPrintable(title));
        QVERIFY2(title.contains(QString::fromUtf8(c.mode)), qPrintable(title));
        QVERIFY2(title.contains(QStringLiteral("2026-12-18 08:30:05")), qPrintable(title));
    }

    // The picture: the title line above the chart as shown.
    ui::ProfitChart chart;
    chart.setFont(ui::designedFont(9));
    chart.resize(600, 300);
    chart.setCurve(handMadeReport().curve);
    const QImage shown = chart.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = chart.image(ui::ReportWindow::exportTitle(session, at))
                               .convertToFormat(QImage::Format_RGB32);
    const int band = picture.height() - shown.height();
    QVERIFY(band > 0);
    QVERIFY(textPixels(picture, QRect(0, 0, picture.width(), band)) > 50);
    QCOMPARE(picture.copy(0, band, shown.width(), shown.height()), shown);
}

VELMORA_QTEST_MAIN_ON_PEOPLES_SCREENS(ReportWindowTest)

#include "report_window_test.moc"
