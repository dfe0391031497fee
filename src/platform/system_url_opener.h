#pragma once

#include "platform/process_launcher.h"
#include "platform/url_opener.h"

#include <string>

namespace velmora {

// Opens web addresses in the desktop's default browser. Anything but an http(s) address is refused
// before anything is started.
class SystemUrlOpener : public UrlOpener {
public:
    explicit SystemUrlOpener(ProcessLauncher& launcher = systemProcessLauncher());
    bool openUrl(const std::string& url) override;

private:
    ProcessLauncher* launcher_;
};

}  // namespace velmora
