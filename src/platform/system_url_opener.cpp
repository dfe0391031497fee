/*
 * Passes an address to the launcher's default handler only after the web address check succeeds.
 */
#include "platform/system_url_opener.h"

namespace velmora {

SystemUrlOpener::SystemUrlOpener(ProcessLauncher& launcher) : launcher_(&launcher) {}

bool SystemUrlOpener::openUrl(const std::string& url) {
    return isWebAddress(url) && launcher_->openWithDefaultHandler(url);
}

}  // namespace velmora
