#pragma once

#include "client/host.h"

#include <QString>

#include <memory>

namespace velmora::ui {

// The system's credential store for the remembered password: QtKeychain on Linux, Windows'
// Credential Manager on Windows (the build takes one of the two factories beside this header).
// Call the store from one thread, the core's account lane.
std::unique_ptr<CredentialStore> makeCredentialStore(
    const QString& service = QStringLiteral("Velmora Client"),
    const QString& key = QStringLiteral("remembered-login"));

}  // namespace velmora::ui
