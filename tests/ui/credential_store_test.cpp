// The system's credential store as the windows use it, called from a thread of the core's while
// the GUI thread goes on. On Windows the Credential Manager keeps the password: Unicode intact,
// replaced by the next one, kept by the system rather than the object, forgotten when emptied. On
// Linux, where no secret service can be reached here, QtKeychain says so at once instead of keeping
// the password anywhere else.
#include "support/qt_test_main.h"
#include "ui/keychain/credential_store_factory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

// Set by the build: Windows always has its store; the Linux test runs without a session bus.
constexpr bool kStoreAlwaysThere = VELMORA_SYSTEM_STORE_ALWAYS_THERE;

const QString kService = QStringLiteral("Velmora Client test");

// As the core calls the store: from a thread of its own, while the GUI thread's loop runs.
template <typename Work>
auto onCoreThread(Work work) {
    auto result = std::async(std::launch::async, std::move(work));
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents();
    }
    return result.get();
}

}  // namespace

class CredentialStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void keepsThePasswordOrSaysAtOnceThatItCannot();
};

void CredentialStoreTest::initTestCase() {
    // No session bus: no Secret Service, no KWallet (Windows' store needs none).
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
}

void CredentialStoreTest::keepsThePasswordOrSaysAtOnceThatItCannot() {
    QElapsedTimer elapsed;
    elapsed.start();
    if (!kStoreAlwaysThere) {
        const auto store = ui::makeCredentialStore(kService);
        QVERIFY(store != nullptr);
        const auto [saved, loaded] = onCoreThread([&store] {
            const bool saved = store->savePassword("secret");
            return std::make_pair(saved, store->loadPassword());
        });
        QVERIFY(!saved);
        QCOMPARE(loaded, std::string());
        // Well inside QtKeychain's time limit: a missing store is reported, not waited for.
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        return;
    }

    const std::string first = "密码 Pässwörd 1";
    const std::vector<std::string> seen = onCoreThread([&first] {
        std::vector<std::string> seen;
        const auto store = ui::makeCredentialStore(kService);
        const auto other = ui::makeCredentialStore(kService, QStringLiteral("another-login"));
        other->savePassword("");
        seen.push_back(store->savePassword(first) ? "saved" : "not saved");
        seen.push_back(store->loadPassword());
        seen.push_back(other->loadPassword());
        store->savePassword("second");
        // A new store object finds what the system kept.
        seen.push_back(ui::makeCredentialStore(kService)->loadPassword());
        seen.push_back(store->savePassword("") ? "forgotten" : "not forgotten");
        seen.push_back(ui::makeCredentialStore(kService)->loadPassword());
        return seen;
    });
    const std::vector<std::string> expected{"saved", first, "", "second", "forgotten", ""};
    QCOMPARE(seen, expected);
}

VELMORA_QTEST_MAIN(CredentialStoreTest)
#include "credential_store_test.moc"
