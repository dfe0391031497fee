#include "platform/system_url_opener.h"

namespace velmora {

SystemUrlOpener::SystemUrlOpener(ProcessLauncher& launcher) : launcher_(&launcher) {}

bool SystemUrlOpener::openUrl(const std::string& url) {
    // xdg-open hands the address to the desktop's browser; it gets the address as its one
    // argument, so nothing in it is read by a shell.
    return isWebAddress(url) && launcher_->start({"xdg-open", url});
}

}  // namespace velmora
