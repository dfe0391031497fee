#pragma once

#include "cli/live_view.h"
#include "client/host.h"

#include <cstdio>
#include <string>
#include <vector>

// Puts the live view's frames on the terminal: holds it in a full-screen view while it lives and
// rewrites only the lines that changed since the last frame, all in one write.
namespace velmora::cli {

class LiveScreen {
public:
    explicit LiveScreen(std::FILE* out);

    ScreenSize size() const;
    void draw(const std::string& frame, ScreenSize size);

private:
    std::FILE* out_;
    FullScreen fullScreen_;
    ScreenSize drawnSize_{0, 0};
    std::vector<std::string> drawn_;
    std::string buffer_;
};

}  // namespace velmora::cli
