/*
 * Lets a program started on a folder ask the one already running there for the same user to come
 * to the foreground, over a named pipe. listen makes the pipe and starts a thread that takes
 * callers one after another and calls onRaise when what was sent equals kRaiseRequest;
 * requestRaise is the caller's side. Both derive the pipe's name from the folder and the user's
 * SID, so they need nothing else to meet. The thread's long waits also watch a stop event, which
 * the destructor sets before joining.
 */
#include "platform/raise_channel.h"

#include "platform/diagnostic_log.h"
#include "platform/wide_text_windows.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using windows::Handle;

constexpr DWORD kRequestWaitMs = 1000;

// The current user's SID as text ("S-1-5-21-..."); empty when the system does not tell.
std::wstring currentUserSid() {
    HANDLE rawToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) {
        return {};
    }
    const Handle token(rawToken);
    // The first call only asks for the size, because the SID that comes with TOKEN_USER varies in
    // length.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return {};
    }
    // The SID pointer inside leads into buffer, which therefore has to live until the conversion
    // to text is done.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text)) {
        return {};
    }
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// "\\.\pipe\velmora-<hash>": per folder and per user, so two users' programs never meet.
std::wstring pipeName(const std::filesystem::path& folder, const std::wstring& sid) {
    return L"\\\\.\\pipe\\" + windows::widen(raiseEndpointName(folder, windows::narrow(sid)));
}

// Waits for an overlapped operation, or the stop event, or the time; true when it completed.
bool finish(HANDLE pipe, OVERLAPPED& pending, HANDLE stop, DWORD waitMs, DWORD* transferred) {
    // When both are signalled the lowest index is reported, so a completed operation wins over a
    // stop that came at the same time.
    const HANDLE waits[2] = {pending.hEvent, stop};
    const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, waitMs);
    if (woke != WAIT_OBJECT_0) {
        ::CancelIoEx(pipe, &pending);
    }
    // Waits for the cancellation too: the OVERLAPPED must outlive the operation.
    const BOOL done = ::GetOverlappedResult(pipe, &pending, transferred, TRUE);
    return woke == WAIT_OBJECT_0 && done != FALSE;
}

}  // namespace

struct RaiseListener::Impl {
    Handle pipe;
    Handle stop;
    Handle event;
    // Runs on the listener's thread, so it must not destroy the listener: the destructor would
    // then join its own thread.
    std::function<void()> onRaise;
    std::thread thread;

    // Joins before the handles and onRaise are destroyed, since the thread uses them all. There is
    // no thread to join when listen failed before starting it.
    ~Impl() {
        if (thread.joinable()) {
            ::SetEvent(stop.get());
            thread.join();
        }
    }

    bool connect() {
        OVERLAPPED pending{};
        pending.hEvent = event.get();
        if (::ConnectNamedPipe(pipe.get(), &pending)) {
            return true;
        }
        switch (::GetLastError()) {
            case ERROR_PIPE_CONNECTED:
            case ERROR_NO_DATA:  // came, wrote and went before this wait: what it wrote is kept
                return true;
            case ERROR_IO_PENDING: {
                DWORD ignored = 0;
                // No time limit: with nobody calling, the stop event is what ends this wait.
                return finish(pipe.get(), pending, stop.get(), INFINITE, &ignored);
            }
            default:
                return false;
        }
    }

    // The request, read within its time; false when the caller sent anything else.
    bool readRequest() {
        std::string got;
        // One deadline for the whole request, not for each read: after 400 ms the next wait gets
        // at most 600 ms, so a caller sending byte by byte cannot hold the pipe longer.
        const ULONGLONG deadline = ::GetTickCount64() + kRequestWaitMs;
        // Goes on at exactly the expected length, because only the end of the caller's data shows
        // that nothing follows. One byte more ends the loop, and the comparison fails.
        while (got.size() <= kRaiseRequest.size()) {
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) {
                return false;
            }
            char buffer[16];
            OVERLAPPED pending{};
            pending.hEvent = event.get();
            DWORD n = 0;
            if (!::ReadFile(pipe.get(), buffer, sizeof buffer, &n, &pending)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_BROKEN_PIPE) {
                    break;  // the caller is done
                }
                if (error != ERROR_IO_PENDING || !finish(pipe.get(), pending, stop.get(),
                                                         static_cast<DWORD>(deadline - now), &n)) {
                    // A caller that closes while the read is pending makes GetOverlappedResult,
                    // inside finish, fail with this error: a normal end of the request, to be
                    // compared like any other.
                    if (::GetLastError() == ERROR_BROKEN_PIPE) {
                        break;
                    }
                    return false;
                }
            }
            if (n == 0) {
                break;
            }
            got.append(buffer, n);
        }
        return got == kRaiseRequest;
    }

    void run() {
        while (::WaitForSingleObject(stop.get(), 0) != WAIT_OBJECT_0) {
            if (!connect()) {
                if (::WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0) {
                    return;
                }
                ::DisconnectNamedPipe(pipe.get());
                continue;
            }
            const bool raise = readRequest();
            ::DisconnectNamedPipe(pipe.get());
            // Called after the disconnect, so this caller is not held up by it; the next one is
            // accepted only once onRaise returns.
            if (raise) {
                onRaise();
            }
        }
    }
};

RaiseListener::RaiseListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RaiseListener::~RaiseListener() = default;

std::unique_ptr<RaiseListener> RaiseListener::listen(const std::filesystem::path& folder,
                                                     std::function<void()> onRaise,
                                                     std::string* problem) {
    auto fail = [problem](std::string why) -> std::unique_ptr<RaiseListener> {
        diag::warn("a second program on the folder cannot bring this one forward: {}", why);
        if (problem != nullptr) {
            *problem = std::move(why);
        }
        return nullptr;
    };
    const std::wstring sid = currentUserSid();
    if (sid.empty()) {
        return fail("the current user is unknown");
    }
    // Full access for this user alone; the pipe takes no callers from other machines.
    const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        return fail("cannot describe the pipe's access (error " + std::to_string(::GetLastError()) +
                    ")");
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    auto impl = std::make_unique<Impl>();
    // FILE_FLAG_FIRST_PIPE_INSTANCE: a pipe of that name made by someone else first is refused,
    // not joined.
    impl->pipe = Handle(::CreateNamedPipeW(
        pipeName(folder, sid).c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64, 0,
        &attributes));
    // Taken before LocalFree, which may change the last error.
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (!impl->pipe.valid()) {
        return fail("cannot make the pipe (error " + std::to_string(error) + ")");
    }
    // Manual reset, so a stop once set is seen by each later wait: the one in finish and then the
    // checks in run.
    impl->stop = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    impl->event = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!impl->stop.valid() || !impl->event.valid()) {
        return fail("cannot make the pipe's events");
    }
    impl->onRaise = std::move(onRaise);
    // The thread keeps a plain pointer, as moving the unique_ptr leaves the Impl where it is on
    // the heap. It starts last, once the handles and the callback it uses are in place.
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<RaiseListener>(new RaiseListener(std::move(impl)));
}

std::string raiseEndpoint(const std::filesystem::path& folder) {
    return windows::narrow(pipeName(folder, currentUserSid()));
}

bool requestRaise(const std::filesystem::path& folder) {
    const std::wstring sid = currentUserSid();
    if (sid.empty()) {
        return false;
    }
    const std::wstring name = pipeName(folder, sid);
    // Identification only: whoever serves the pipe cannot act as this user.
    const DWORD flags = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    Handle pipe(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr));
    // The pipe has a single instance, so it is busy while another caller is served. After the wait
    // there is just one more try, which fails if someone else was quicker.
    if (!pipe.valid() && ::GetLastError() == ERROR_PIPE_BUSY &&
        ::WaitNamedPipeW(name.c_str(), kRequestWaitMs)) {
        pipe = Handle(
            ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr));
    }
    if (!pipe.valid()) {
        return false;
    }
    // The program asked to come forward is in the background; this one, just started by the
    // person, may hand it the right to take the foreground.
    ULONG server = 0;
    if (::GetNamedPipeServerProcessId(pipe.get(), &server)) {
        ::AllowSetForegroundWindow(server);
    }
    // Sent after the foreground right is offered, since onRaise can run as soon as the request is
    // complete.
    DWORD written = 0;
    return ::WriteFile(pipe.get(), kRaiseRequest.data(), static_cast<DWORD>(kRaiseRequest.size()),
                       &written, nullptr) &&
           written == kRaiseRequest.size();
}

}  // namespace velmora
