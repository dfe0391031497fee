// How the windows hold up: offscreen, against both simulators in-process with 30 tables streaming
// at a fast time scale.
//   - start-up to the login window (the core made, the window shown and painted), median of runs;
//   - the login click to the main window (painted) and to its set-up (30 panels bound), medians;
//   - first, the lateness of a 16 ms GUI-thread timer while the tables stream and play runs: p50,
//   p99,
//     max; and the peak resident memory of the process (the simulators run in it too);
// Last line: gui_responsiveness p99_ms=X   (target X <= 16; memory target <= 96 MiB)
//
//   gui_responsiveness [SECONDS] [TIME_SCALE]     (defaults 20 and 20)
#include "casino_sim.h"
#include "client/client_core.h"
#include "pki.h"
#include "platform/process_info.h"
#include "service_sim.h"
#include "service_sim_wire.h"
#include "text/ini_file.h"
#include "ui/app/velmora_app.h"
#include "ui/login/login_window.h"
#include "ui/main_window/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace velmora;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Runs the event loop until done() or the deadline; false on the deadline.
template <typename Done>
bool spinUntil(Done done, int timeoutMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Notes when a widget is first painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    bool painted() const { return painted_; }
    Steady::time_point when() const { return when_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            when_ = Steady::now();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool painted_ = false;
    Steady::time_point when_{};
};

struct Simulators {
    Simulators(double timeScale) : pki(sim::makeTestPki()) {
        service = std::make_unique<sim::ServiceSim>(pki);
        service->addAccount("13800138000", "123456");
        sim::CasinoSimOptions options;
        options.timeScale = timeScale;
        casino = std::make_unique<sim::CasinoSim>(pki, options);
        casino->start();
        dir = fs::temp_directory_path() /
              ("velmora-gui-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        sim::writePem(dir / "ca.pem", pki.caCertPem);
        IniFile ini(dir / "pz.ini");
        ini.writeSetting("net", "service", service->baseUrl());
        ini.writeSetting("net", "feed1", casino->baseUrl());
        ini.writeSetting("net", "feed2", casino->baseUrl());
        ini.writeSetting("net", "ca", "ca.pem");
        const auto& tables = casino->tables();
        for (std::size_t i = 0; i < tables.size(); ++i) {
            ini.writeSetting("Table", "Table" + std::to_string(i + 1),
                             "{\"Name\":" + sim::jsonString(tables[i].name) +
                                 ",\"Subscr\":" + sim::jsonString(tables[i].key) + "}");
        }
    }
    ~Simulators() {
        casino->stop();
        service->stop();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    sim::Pki pki;
    std::unique_ptr<sim::ServiceSim> service;
    std::unique_ptr<sim::CasinoSim> casino;
    fs::path dir;
};

std::unique_ptr<ui::VelmoraApp> makeApp(const fs::path& dir) {
    ClientOptions options;
    options.programDir = dir;
    return std::make_unique<ui::VelmoraApp>(makeClient(options));
}

// The login click until the main window is painted (first) and set up (second); nothing when the
// login did not get there.
struct LoginTimes {
    double painted = 0;
    double setUp = 0;
    bool ok = false;
};

LoginTimes logIn(ui::VelmoraApp& app) {
    ui::LoginWindow* login = app.loginWindow();
    login->findChild<QLineEdit*>(QStringLiteral("编辑框打码账号"))->setText("13800138000");
    login->findChild<QLineEdit*>(QStringLiteral("编辑框打码密码"))->setText("123456");
    std::unique_ptr<FirstPaint> paint;
    bool setUp = false;
    Steady::time_point setUpAt{};
    QObject::connect(&app, &ui::VelmoraApp::mainWindowOpened, [&] {
        paint = std::make_unique<FirstPaint>(app.mainWindow());
        QObject::connect(app.mainWindow(), &ui::MainWindow::setUpDone, [&](bool, int) {
            setUp = true;
            setUpAt = Steady::now();
        });
    });
    const Steady::time_point clicked = Steady::now();
    login->findChild<QPushButton*>(QStringLiteral("按钮打码登录"))->click();
    LoginTimes times;
    times.ok = spinUntil([&] { return paint && paint->painted() && setUp; });
    if (times.ok) {
        times.painted = ms(paint->when() - clicked);
        times.setUp = ms(setUpAt - clicked);
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const double timeScale = argc > 2 ? std::atof(argv[2]) : 20.0;
    QApplication application(argc, argv);
    Simulators sims(timeScale);

    // Streaming: 30 tables on the feed, automatic play on, a 16 ms timer on the GUI thread.
    auto app = makeApp(sims.dir);
    app->start();
    if (!logIn(*app).ok) {
        std::fprintf(stderr, "the main window did not come\n");
        return 1;
    }
    std::atomic<bool> hallLogin{false};
    const SubscriptionPtr feed = app->client().onFeed([&](const FeedEvent& event) {
        if (event.state == FeedState::HallLoginDone) {
            hallLogin = true;
        }
    });
    app->mainWindow()->findChild<QPushButton*>(QStringLiteral("按钮1"))->click();
    if (!spinUntil([&] { return hallLogin.load(); })) {
        std::fprintf(stderr, "the feed did not log in\n");
        return 1;
    }
    app->client().startAutoPlay();
    spinUntil([] { return false; }, 3000);  // the subscriptions settle and the tables stream

    std::vector<double> lateness;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    Steady::time_point last = Steady::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const Steady::time_point now = Steady::now();
        lateness.push_back(std::max(0.0, ms(now - last) - 16.0));
        last = now;
    });
    const int repaintsBefore = app->mainWindow()->repaints();
    tick.start();
    last = Steady::now();
    spinUntil([] { return false; }, seconds * 1000);
    tick.stop();
    const int repaints = app->mainWindow()->repaints() - repaintsBefore;
    app->client().stopAutoPlay();
    app.reset();
    // Measured before the repeated start-ups below add their own high-water marks.
    const double mib = static_cast<double>(peakResidentBytes().value_or(0)) / (1024.0 * 1024.0);

    // Start-up to the login window.
    std::vector<double> startUps;
    for (int run = 0; run < 7; ++run) {
        const Steady::time_point begin = Steady::now();
        auto app = makeApp(sims.dir);
        app->start();
        FirstPaint paint(app->loginWindow());
        if (!spinUntil([&] { return paint.painted(); })) {
            std::fprintf(stderr, "the login window was never painted\n");
            return 1;
        }
        startUps.push_back(ms(paint.when() - begin));
    }

    // The login click to the main window.
    std::vector<double> painted, setUp;
    for (int run = 0; run < 5; ++run) {
        auto app = makeApp(sims.dir);
        app->start();
        const LoginTimes times = logIn(*app);
        if (!times.ok) {
            std::fprintf(stderr, "the main window did not come\n");
            return 1;
        }
        painted.push_back(times.painted);
        setUp.push_back(times.setUp);
    }

    std::printf(
        "start-up to the login window: median %.1f ms of 7 runs (the core made, the window "
        "painted; first run %.1f ms)\n",
        percentile(startUps, 0.5), startUps.front());
    std::printf(
        "login click to the main window: painted median %.1f ms, set up median %.1f ms (5 runs)\n",
        percentile(painted, 0.5), percentile(setUp, 0.5));
    std::printf(
        "streaming %d s at time scale %.0f: %zu ticks, %d repaint passes, timer lateness p50 %.2f "
        "ms, p99 %.2f ms, max %.2f ms\n",
        seconds, timeScale, lateness.size(), repaints, percentile(lateness, 0.5),
        percentile(lateness, 0.99),
        lateness.empty() ? 0.0 : *std::max_element(lateness.begin(), lateness.end()));
    std::printf(
        "peak resident memory while streaming: %.1f MiB, both simulators in the process included "
        "(target <= 96)\n",
        mib);
    std::printf("gui_responsiveness p99_ms=%.2f\n", percentile(lateness, 0.99));
    return 0;
}
