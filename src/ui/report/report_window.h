#pragma once

#include "client/client.h"
#include "ui/common/completion_relay.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QComboBox;
class QDateTime;
class QLabel;
class QPushButton;
class QTableWidget;

namespace velmora::ui {

class ProfitChart;

// "报表": the bet history's report for a range (today, this month, all, one session) and a mode
// (real or simulated): the totals, the longest losing streak and the largest drawdown, the profit
// curve with the balance, per-table results and the sessions; the bets export as CSV and the
// chart as PNG. It asks the client again when the question changes and when a bet settles; the
// answer comes back on the GUI thread, and only the newest question's answer is shown.
class ReportWindow : public QWidget {
    Q_OBJECT
public:
    // Where the exports go: the file dialogs and the CSV writer, replaced by tests.
    struct Exports {
        std::function<QString(QWidget* parent)> chooseCsvFile;
        std::function<QString(QWidget* parent)> choosePngFile;
        std::function<CommandResult(const HistoryReport&, const std::filesystem::path&)> writeCsv;
    };
    static Exports standardExports();

    explicit ReportWindow(Client& client, Exports exports = standardExports(),
                          QWidget* parent = nullptr);
    ~ReportWindow() override;

    // The question the choices make now.
    ReportQuery query() const;
    // Shows a report as if the client had answered with it.
    void showReport(const HistoryReport& report);
    const HistoryReport& report() const { return report_; }
    ProfitChart* chart() const { return chart_; }

    void exportCsv();
    void exportPng();

    // The exported picture's title: the shown report's range and mode, and when it was exported.
    static QString exportTitle(const ReportQuery& query, const QDateTime& at);
    // The rows each list shows at least, however small the window.
    static constexpr int kListRows = 8;

Q_SIGNALS:
    // A report (or the reason there is none) is on screen.
    void reportShown(bool ok);

private:
    void buildChoices();
    void buildTotals();
    void buildLists();
    void ask();
    void answer(std::uint64_t asked, const ReportResult& result);
    void fillSessionChoice(const std::vector<SessionSummary>& sessions);
    void chooseSession(int row);
    void setStatus(const QString& text, bool problem);

    Client& client_;
    Exports exports_;
    QComboBox* range_ = nullptr;
    QComboBox* session_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<QLabel*> totals_;  // bets, won, lost, ties, turnover, profit, streak, drawdown
    ProfitChart* chart_ = nullptr;
    QTableWidget* tables_ = nullptr;
    QTableWidget* sessions_ = nullptr;
    QPushButton* exportCsv_ = nullptr;
    QPushButton* exportPng_ = nullptr;
    HistoryReport report_;
    std::uint64_t asked_ = 0;  // the newest question's number
    bool inFlight_ = false;
    bool askAgain_ = false;  // a settlement came while a question was out
    SubscriptionPtr betSettled_;
    CompletionRelay completions_{this};
};

}  // namespace velmora::ui
