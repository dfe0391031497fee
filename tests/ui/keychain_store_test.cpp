// The QtKeychain store where no secret service can be reached: it says so at once instead of
// keeping the password anywhere else, from the core's threads as from the GUI thread.
#include "support/qt_test_main.h"
#include "ui/keychain/keychain_credential_store.h"

#include <QElapsedTimer>

#include <future>
#include <thread>

using namespace velmora;

class KeychainStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutASessionBusNothingIsKeptAndNothingWaits();
};

void KeychainStoreTest::initTestCase() {
    // No session bus: no Secret Service, no KWallet.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
}

void KeychainStoreTest::withoutASessionBusNothingIsKeptAndNothingWaits() {
    ui::KeychainCredentialStore store(QStringLiteral("Velmora Client test"),
                                      QStringLiteral("remembered-login"), std::chrono::seconds(20));
    QElapsedTimer elapsed;
    elapsed.start();
    // As the core calls it: from a thread of its own, while the GUI thread goes on.
    auto onLane = std::async(std::launch::async, [&store] {
        const bool saved = store.savePassword("secret");
        return std::make_pair(saved, store.loadPassword());
    });
    QTRY_VERIFY_WITH_TIMEOUT(onLane.wait_for(std::chrono::seconds(0)) == std::future_status::ready,
                             30000);
    const auto [saved, loaded] = onLane.get();
    QVERIFY(!saved);
    QCOMPARE(loaded, std::string());
    // Well inside the time limit: a missing store is reported, not waited for.
    QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
}

VELMORA_QTEST_MAIN(KeychainStoreTest)
#include "keychain_store_test.moc"
