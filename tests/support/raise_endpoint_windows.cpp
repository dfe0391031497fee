/*
 * Writes raw bytes to the raise endpoint's named pipe as an ordinary client; the socket file
 * helpers have nothing to act on here.
 */
#include "support/raise_endpoint.h"

#include "platform/raise_channel.h"
#include "platform/wide_text_windows.h"

#include <windows.h>

namespace velmora::testing {

bool sendRawRaise(const std::filesystem::path& folder, const std::string& bytes) {
    const std::wstring name = windows::widen(raiseEndpoint(folder));
    auto open = [&name] {
        return windows::Handle(
            ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    // A busy pipe is waited for up to 5000 ms and opened once more. Another caller can still get
    // in first, and then the result is false.
    windows::Handle pipe = open();
    // One caller at a time: the next waits for the pipe.
    if (!pipe.valid() && ::GetLastError() == ERROR_PIPE_BUSY &&
        ::WaitNamedPipeW(name.c_str(), 5000)) {
        pipe = open();
    }
    if (!pipe.valid()) {
        return false;
    }
    DWORD written = 0;
    // With no bytes to send, having opened the pipe is already success.
    return bytes.empty() || (::WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                         &written, nullptr) &&
                             written == bytes.size());
}

std::filesystem::path raiseSocketFile(const std::filesystem::path&) {
    return {};
}

bool leaveDeadSocket(const std::filesystem::path&) {
    return false;
}

}  // namespace velmora::testing
