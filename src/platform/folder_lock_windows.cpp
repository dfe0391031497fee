#include "platform/folder_lock.h"

#include "platform/process_info.h"

#include <windows.h>

#include <charconv>
#include <string>

namespace velmora {
namespace {

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::uint64_t readHolder(const std::filesystem::path& path) {
    // The holder lets others read, not write: reading must let it keep writing.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    char buffer[32] = {};
    DWORD got = 0;
    std::uint64_t holder = 0;
    if (::ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr) && got > 0) {
        std::from_chars(buffer, buffer + got, holder);
    }
    ::CloseHandle(file);
    return holder;
}

// True when the open file is a regular file on a disk with no other name: not a link of any kind
// (a reparse point) and not a second hard link of some other file, such as the bet log.
bool isOwnRegularFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ==
               0 &&
           info.nNumberOfLinks == 1;
}

}  // namespace

FolderLock::~FolderLock() {
    ::CloseHandle(handleOf(handle_));
}

FolderLock::Result FolderLock::acquire(const std::filesystem::path& folder) {
    Result result;
    const std::filesystem::path path = folder / kFileName;
    result.file = path;
    // Opened for writing and shared for reading only: while this handle is open no other process
    // can open the file for writing; when the process ends, however, the system closes it. A
    // symbolic link or junction in the lock's place is opened as itself, never followed to what it
    // names, and then refused below.
    const HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (error == ERROR_SHARING_VIOLATION) {
            result.busy = true;
            result.holder = readHolder(path);
        } else if (attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            result.notOwnFile = true;
            result.problem = "the lock file is a folder or a link";
        } else {
            result.problem = "cannot open the lock file (error " + std::to_string(error) + ")";
        }
        return result;
    }
    if (!isOwnRegularFile(file)) {
        ::CloseHandle(file);
        result.notOwnFile = true;
        result.problem = "the lock file is not a regular file of its own";
        return result;
    }
    const std::string pid = std::to_string(currentProcessId());
    DWORD written = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ::SetEndOfFile(file)) {
        // Held all the same if this fails: only the id in a second program's message is missing.
        ::WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    }
    result.lock.reset(new FolderLock(reinterpret_cast<std::intptr_t>(file)));
    return result;
}

}  // namespace velmora
