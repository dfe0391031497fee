/*
 * Builds the surroundings of a window test and looks at the windows it opens. The platform choice
 * travels through an environment variable that Qt reads when the application is made, so it has to
 * be set before that. A UiProgram creates its simulators, writes their addresses into pz.ini in a
 * fresh temporary folder, and takes both down again at its end. The fakes guard their state with a
 * mutex, so a test may inspect them while other threads call them.
 */
#include "support/ui_fixture.h"

#include "text/ini_file.h"
#include "ui/common/stepped_animation.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace velmora::testing {
namespace fs = std::filesystem;

void useOffscreenUnlessChosen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// An explicit "offscreen" is refined with these screens too; with any other platform file_ stays
// empty, which tells the destructor that there is nothing to delete.
PeoplesScreens::PeoplesScreens() {
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty() && chosen != "offscreen") {
        return;
    }
    // In the working directory, by a name without a drive: the platform's options are split at
    // every ':', so a path like C:/... would not reach it under Windows.
    file_ = "offscreen-screens-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
    // The process id in the name keeps test programs running in the same directory from
    // overwriting each other's file.
    std::ofstream config(file_, std::ios::trunc);
    auto screen = [](const char* name, const QRect& r) {
        return std::string("{\"name\": \"") + name + "\", \"x\": " + std::to_string(r.x()) +
               ", \"y\": " + std::to_string(r.y()) + ", \"width\": " + std::to_string(r.width()) +
               ", \"height\": " + std::to_string(r.height()) + "}";
    };
    config << "{\"screens\": [" << screen("1920x1080", kLarge) << ", "
           << screen("1366x768 at 125%", kSmall) << "]}\n";
    // Closing flushes the text to disk before the platform plugin comes to read it.
    config.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + file_.c_str());
}

PeoplesScreens::~PeoplesScreens() {
    if (!file_.empty()) {
        std::remove(file_.c_str());
    }
}

// Recognises the value the constructor sets by its fixed beginning, since the process id after it
// varies.
bool PeoplesScreens::inUse() {
    return qgetenv("QT_QPA_PLATFORM").startsWith("offscreen:configfile=offscreen-screens-");
}

namespace {

// Made once per process on first use, so the CA file in the program folder and the certificates of
// both simulators come from the same set.
const sim::Pki& sharedPki() {
    static const sim::Pki pki = sim::makeTestPki();
    return pki;
}

}  // namespace

// Counts in base 26 without a zero digit, last letter first. For 28, 27 % 26 = 1 gives B and n
// becomes 27 / 26 = 1, which puts A in front: "AB". Zero or less gives an empty name.
std::string UiProgram::tableName(int n) {
    std::string name;
    for (; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name;
}

UiProgram::UiProgram(int tables, bool trustCa) {
    dir_ = fs::temp_directory_path() / ("velmora-ui-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    service_ = std::make_unique<sim::ServiceSim>(sharedPki());
    service_->addAccount(kDemoPhone, kDemoPassword);
    sim::writePem(dir_ / "ca.pem", sharedPki().caCertPem);
    IniFile ini(dir_ / "pz.ini");
    ini.writeSetting("net", "service", service_->baseUrl());
    // Both channels on one casino: rounds of 2 s, so that a test sees a table play soon.
    sim::CasinoSimOptions casinoOptions;
    casinoOptions.timeScale = 13.0;
    casino_ = std::make_unique<sim::CasinoSim>(sharedPki(), casinoOptions);
    casino_->start();
    ini.writeSetting("net", "feed1", casino_->baseUrl());
    ini.writeSetting("net", "feed2", casino_->baseUrl());
    // The CA file is in the folder either way; only this setting tells the program about it.
    if (trustCa) {
        ini.writeSetting("net", "ca", "ca.pem");
    }
    // Table 1 becomes the entry Table1 with {"Name":"A","Subscr":"2-1"}; with tables at 0 no entry
    // is written.
    for (int n = 1; n <= tables; ++n) {
        ini.writeSetting(
            "Table", "Table" + std::to_string(n),
            "{\"Name\":\"" + tableName(n) + "\",\"Subscr\":\"2-" + std::to_string(n) + "\"}");
    }
}

// The simulators stop before their folder goes. The error_code form of remove_all reports a failed
// deletion without throwing, which would end the program if it left a destructor.
UiProgram::~UiProgram() {
    casino_->stop();
    service_->stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void UiProgram::writePz(const std::string& key, const std::string& gbkValue) const {
    IniFile(dir_ / "pz.ini").writeSetting("pz", key, gbkValue);
}

// Binary mode keeps line ends and GBK bytes exactly as stored; a file that cannot be opened gives
// an empty string.
std::string UiProgram::iniBytes() const {
    std::ifstream in(dir_ / "pz.ini", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string UiProgram::readPz(const std::string& key) const {
    return IniFile(dir_ / "pz.ini").readSetting("pz", key);
}

// An unreachable store refuses the password and keeps the one it already held.
bool FakeCredentialStore::savePassword(const std::string& password) {
    std::lock_guard lock(mutex_);
    if (!reachable_) {
        return false;
    }
    held_ = password;
    return true;
}

// An empty result can mean an unreachable store or no password; held() tells them apart, since it
// ignores reachability.
std::string FakeCredentialStore::loadPassword() {
    std::lock_guard lock(mutex_);
    return reachable_ ? held_ : std::string();
}

std::string FakeCredentialStore::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void FakeCredentialStore::hold(std::string password) {
    std::lock_guard lock(mutex_);
    held_ = std::move(password);
}

// Opens nothing: it notes the address in call order and reports success.
bool FakeUrlOpener::openUrl(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return true;
}

std::vector<std::string> FakeUrlOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

QWidget* visibleMessageBox(const QString& caption) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box != nullptr && box->isVisible() && box->windowTitle() == caption) {
            return box;
        }
    }
    return nullptr;
}

// Activation arrives as an event, so the wait keeps the event loop running and returns false if it
// times out. The window must already have its native handle, as it has once shown.
bool giveKeyboardTo(QWidget* window) {
    window->windowHandle()->requestActivate();
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// findChildren searches at every depth, so animations owned by nested pages count too.
bool animating(const QWidget* window) {
    const auto animations = window->findChildren<ui::SteppedAnimation*>();
    return std::any_of(animations.begin(), animations.end(),
                       [](const ui::SteppedAnimation* animation) { return animation->running(); });
}

}  // namespace velmora::testing
