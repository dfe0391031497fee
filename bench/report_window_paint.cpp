// The report window with 100,000 bets: the report is made in memory (no history file), handed to
// the window as the client's answer would be, and the window is shown offscreen and grabbed.
//   - report_window_paint_ms: the first show with that report and a grab of the whole window
//     (target <= 300), median of a few runs, each on a fresh window;
//   - chart_repaint_ms: a grab of the chart alone once the window is up.
// Last line: report_window paint_ms=X
//
//   report_window_paint [BETS] [RUNS] [PNG]     (defaults 100000 and 5; PNG: save the last grab)
#include "client/client_core.h"
#include "ui/report/profit_chart.h"
#include "ui/report/report_window.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velmora;
using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A month of play on 30 tables in 200 sessions: bets a minute or so apart, stakes of 10 to 1000,
// the banker's 95 percent, a tie now and then.
HistoryReport generatedReport(int bets) {
    std::mt19937 random(23);
    std::uniform_int_distribution<int> outcome(0, 99);
    std::uniform_int_distribution<int> stake(1, 100);
    std::uniform_int_distribution<int> table(1, 30);
    HistoryReport report;
    report.tables.resize(30);
    for (int t = 0; t < 30; ++t) {
        report.tables[static_cast<std::size_t>(t)].table = t + 1;
        report.tables[static_cast<std::size_t>(t)].name = "百家乐" + std::to_string(t + 1);
    }
    const int perSession = std::max(1, bets / 200);
    std::int64_t at = 1'796'000'000'000;  // December 2026
    Money profit, peak;
    int streak = 0;
    const Money start = Money::fromUnits(50000);
    for (int n = 0; n < bets; ++n) {
        at += 20'000 + outcome(random) * 600;
        const int roll = outcome(random);
        const Money amount = Money::fromUnits(10 * stake(random));
        BetRecord bet;
        bet.id = n + 1;
        bet.session = n / perSession + 1;
        bet.placedMs = at - 25'000;
        bet.settledMs = at;
        bet.table = table(random);
        bet.tableName = report.tables[static_cast<std::size_t>(bet.table - 1)].name;
        bet.roundSerial = std::to_string(900000 + n);
        bet.amount = amount;
        bet.status = roll < 9 ? BetStatus::Tie : roll < 55 ? BetStatus::Won : BetStatus::Lost;
        bet.profit = bet.status == BetStatus::Won    ? amount.percent(95)
                     : bet.status == BetStatus::Lost ? -amount
                                                     : Money();
        profit += bet.profit;
        bet.balance = start + profit;
        report.curve.push_back({at, profit, bet.balance});
        TableResult& t = report.tables[static_cast<std::size_t>(bet.table - 1)];
        for (ResultCounts* counts : {static_cast<ResultCounts*>(&t), &report.total}) {
            ++counts->bets;
            counts->won += bet.status == BetStatus::Won;
            counts->lost += bet.status == BetStatus::Lost;
            counts->ties += bet.status == BetStatus::Tie;
            counts->turnover += bet.status == BetStatus::Tie ? Money() : amount;
            counts->profit += bet.profit;
        }
        streak = bet.status == BetStatus::Lost  ? streak + 1
                 : bet.status == BetStatus::Tie ? streak
                                                : 0;
        report.longestLosingStreak = std::max(report.longestLosingStreak, streak);
        peak = std::max(peak, profit);
        report.largestDrawdown = std::max(report.largestDrawdown, peak - profit);
        if (report.sessions.empty() || report.sessions.back().id != bet.session) {
            SessionSummary session;
            session.id = bet.session;
            session.startMs = bet.placedMs;
            session.cause = PlayCause::User;
            report.sessions.push_back(session);
        }
        report.sessions.back().stopMs = at;
        ++report.sessions.back().result.bets;
        report.sessions.back().result.profit += bet.profit;
        report.bets.push_back(std::move(bet));
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int bets = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir programDir;
    ClientOptions options;
    options.programDir = programDir.path().toStdString();
    const std::unique_ptr<Client> client = makeClient(options);

    const auto made = Steady::now();
    const HistoryReport report = generatedReport(bets);
    std::printf("report_generated_ms=%.1f bets=%zu curve_points=%zu\n", ms(Steady::now() - made),
                report.bets.size(), report.curve.size());

    std::vector<double> paints, repaints;
    for (int run = 0; run < runs; ++run) {
        ui::ReportWindow window(*client);
        QApplication::processEvents();  // the window's own question goes out and is answered
        const auto start = Steady::now();
        window.showReport(report);
        window.show();
        const QPixmap whole = window.grab();
        paints.push_back(ms(Steady::now() - start));
        const auto again = Steady::now();
        const QPixmap chart = window.chart()->grab();
        repaints.push_back(ms(Steady::now() - again));
        if (whole.isNull() || chart.isNull()) {
            std::fprintf(stderr, "the window could not be grabbed\n");
            return 1;
        }
        if (argc > 3 && run == runs - 1) {
            whole.save(QString::fromLocal8Bit(argv[3]));
        }
        window.close();
        QApplication::processEvents();
    }
    std::printf("report_window_paint_ms=%.1f chart_repaint_ms=%.1f (median of %d, %d bets)\n",
                median(paints), median(repaints), runs, bets);
    client->shutdown();
    std::printf("report_window paint_ms=%.1f\n", median(paints));
    return 0;
}
