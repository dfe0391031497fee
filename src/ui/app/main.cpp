// velmora: the desktop program. pz.ini and the Log folder are beside the executable, or in the
// folder given with --program-dir.
#include "client/client.h"
#include "client/host.h"
#include "ui/app/velmora_app.h"
#include "ui/common/gui_thread.h"
#include "ui/keychain/credential_store_factory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace {

// Another program runs on the same program folder (as velmora-cli's code 5).
constexpr int kExitFolderBusy = 5;

// Why the program does not start, in a box that waits for the person; its button in Chinese too
// (Qt's standard "OK" is not).
void tellRefusal(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QString::fromStdString(text));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velmora;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QString::fromLatin1(programVersion()));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velmora Client"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption programDir(
        QStringLiteral("program-dir"),
        QStringLiteral("Where pz.ini and the Log folder are (default: beside the program)."),
        QStringLiteral("DIR"));
    parser.addOption(programDir);
    parser.process(application);

    ClientOptions options;
    options.rememberBetMode = true;
    options.programDir = parser.isSet(programDir)
                             ? std::filesystem::path(parser.value(programDir).toStdString())
                             : programDirectory();
    // One program per folder; the lock lives until the program ends.
    const FolderLock::Result folder = FolderLock::acquire(options.programDir);
    if (folder.busy) {
        // The person reads why nothing opens; then the program that runs comes forward. In this
        // order, so that this box is not left behind it. Its process id is for the log alone.
        logBusyFolder(options.programDir / "Log", folder.holder);
        const std::string text = busyFolderText();
        std::fprintf(stderr, "velmora: %s\n", text.c_str());
        tellRefusal(text);
        requestRaise(options.programDir);
        return kExitFolderBusy;
    }
    if (folder.notOwnFile) {
        // Refused as a busy folder is: whatever the lock's name leads to stays untouched.
        const std::string text = notOwnLockText(folder.file);
        std::fprintf(stderr, "velmora: %s\n", text.c_str());
        tellRefusal(text);
        return kExitFolderBusy;
    }
    SystemUrlOpener urlOpener;
    const std::unique_ptr<CredentialStore> credentials = ui::makeCredentialStore();
    options.urlOpener = &urlOpener;
    options.credentials = credentials.get();

    ui::VelmoraApp app(makeClient(options));
    app.listenForRaise(options.programDir);
    // Ctrl+C and termination requests end the program as closing its window does.
    std::optional<SignalWatcher> stopRequests;
    try {
        stopRequests.emplace(
            [&app](SignalWatcher::Signal) { ui::postTo(&app, [&app] { app.quit(); }); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora: Ctrl+C will not shut down cleanly: %s\n", e.what());
    }
    return app.run();
}
