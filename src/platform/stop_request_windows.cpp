#include "platform/stop_request.h"

#include "platform/wide_text_windows.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>

// A console delivers its control events by starting a thread in each process concerned at the
// system's control routine (kernelbase's CtrlRoutine, given the event), which calls the process's
// console control handlers in turn. We deliver them the same way, so the process receives exactly
// what a console would give it, whether or not it shares a console with us: under Wine a process
// started without a terminal has no console, and Wine's consoles raise no Ctrl+Break at all.
namespace velmora {
namespace {

// Where kernelbase is loaded in the process; null when it is not found.
void* kernelBaseIn(DWORD processId) {
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    // The snapshot fails with ERROR_BAD_LENGTH while the process is loading modules: try again.
    for (int attempt = 0; attempt < 10 && snapshot == INVALID_HANDLE_VALUE; ++attempt) {
        snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
        if (snapshot == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_BAD_LENGTH) {
            return nullptr;
        }
    }
    const windows::Handle modules(snapshot);
    if (!modules.valid()) {
        return nullptr;
    }
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Module32FirstW(modules.get(), &entry); more;
         more = ::Module32NextW(modules.get(), &entry)) {
        if (::_wcsicmp(entry.szModule, L"kernelbase.dll") == 0) {
            return entry.modBaseAddr;
        }
    }
    return nullptr;
}

// The control routine's address in the other process: at the same offset in its kernelbase as in
// ours. Null when either cannot be found.
LPTHREAD_START_ROUTINE controlRoutineIn(DWORD processId) {
    const HMODULE ours = ::GetModuleHandleW(L"kernelbase.dll");
    const FARPROC routine = ours != nullptr ? ::GetProcAddress(ours, "CtrlRoutine") : nullptr;
    auto* theirs = static_cast<char*>(kernelBaseIn(processId));
    if (routine == nullptr || theirs == nullptr) {
        return nullptr;
    }
    const auto offset =
        reinterpret_cast<const char*>(routine) - reinterpret_cast<const char*>(ours);
    return reinterpret_cast<LPTHREAD_START_ROUTINE>(theirs + offset);
}

}  // namespace

// SignalWatcher takes Ctrl+C as an interrupt and Ctrl+Break as a termination request.
bool sendStopRequest(std::uint64_t processId, StopRequest request) {
    const DWORD event = request == StopRequest::Interrupt ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
    const auto id = static_cast<DWORD>(processId);
    const LPTHREAD_START_ROUTINE routine = controlRoutineIn(id);
    if (routine == nullptr) {
        // No control routine to reach: only a console shared with the process can carry it.
        return ::GenerateConsoleCtrlEvent(event, id) != 0;
    }
    const windows::Handle process(::OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                                    PROCESS_VM_OPERATION | PROCESS_VM_WRITE |
                                                    PROCESS_VM_READ,
                                                FALSE, id));
    if (!process.valid()) {
        return false;
    }
    const windows::Handle thread(::CreateRemoteThread(
        process.get(), nullptr, 0, routine, reinterpret_cast<void*>(ULONG_PTR{event}), 0, nullptr));
    if (!thread.valid()) {
        return false;
    }
    // Handed over once its handlers have run (a second Ctrl+C ends the process instead); a handler
    // that takes longer does not hold up the sender.
    (void)::WaitForSingleObject(thread.get(), 5000);
    return true;
}

unsigned long ownProcessGroupCreationFlags() {
    return CREATE_NEW_PROCESS_GROUP;
}

}  // namespace velmora
