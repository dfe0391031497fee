#include "ui/keychain/keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <utility>

namespace velmora::ui {
namespace {

// Runs a job to its end on the calling thread's own event loop; false when the time limit came
// first (the job is then abandoned with its loop).
bool runToEnd(QKeychain::Job& job, std::chrono::milliseconds timeLimit) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeLimit, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!finished) {
        loop.exec();
    }
    return finished;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service, QString key,
                                                 std::chrono::milliseconds timeLimit)
    : service_(std::move(service)), key_(std::move(key)), timeLimit_(timeLimit) {}

bool KeychainCredentialStore::savePassword(const std::string& password) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(key_);
    job.setInsecureFallback(false);  // a store in clear is exactly what this avoids
    job.setTextData(QString::fromUtf8(password.data(), static_cast<qsizetype>(password.size())));
    return runToEnd(job, timeLimit_) && job.error() == QKeychain::NoError;
}

std::string KeychainCredentialStore::loadPassword() {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key_);
    job.setInsecureFallback(false);
    if (!runToEnd(job, timeLimit_) || job.error() != QKeychain::NoError) {
        return {};
    }
    return job.textData().toUtf8().toStdString();
}

}  // namespace velmora::ui
