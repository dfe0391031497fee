#pragma once

#include "client/host.h"

#include <QString>

#include <chrono>
#include <string>

namespace velmora::ui {

// The remembered password in the system's credential store (Secret Service, KWallet, Windows
// Credential Manager, macOS Keychain) through QtKeychain; never in a file in clear. Calls block
// their caller until the store answers (the core calls them off the GUI thread) and need a
// QCoreApplication. Call it from one thread, the core's account lane: QtKeychain runs its jobs on
// the thread that first used it. Where no store is reachable, save fails and load gives nothing.
class KeychainCredentialStore final : public CredentialStore {
public:
    explicit KeychainCredentialStore(
        QString service = QStringLiteral("Velmora Client"),
        QString key = QStringLiteral("remembered-login"),
        std::chrono::milliseconds timeLimit = std::chrono::seconds(15));

    bool savePassword(const std::string& password) override;
    std::string loadPassword() override;

private:
    QString service_;
    QString key_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace velmora::ui
