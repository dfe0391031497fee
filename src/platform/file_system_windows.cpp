#include "platform/file_system.h"

#include "platform/temporary_name.h"

#include "platform/file_security_windows.h"
#include "platform/wide_text_windows.h"

#include <cstdint>
#include <string>
#include <system_error>

namespace velmora {
namespace {

using windows::Handle;

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// A writer keeps its temporary open for writing, sharing nothing but deletion (which its own
// rename needs), until the rename: an opening that will not share writing is then refused. That
// refusal tells removeStaleTemporaries that the writer is alive; the system drops the handle of a
// process that died.
constexpr DWORD kWriterSharing = FILE_SHARE_DELETE;

// Appenders take this byte's lock, far past any real end, so that they follow one another
// without locking out readers of the file's content.
constexpr DWORD kAppendLockHigh = 0x7fffffff;
constexpr DWORD kAppendLockLow = 0xfffffffe;

// Windows will not replace a file that someone has open, even one who shares deletion: a reader
// of the file (the windows read pz.ini while a lane writes it) makes the rename fail for as long
// as it reads. Readers hold it for moments, so the rename is tried again for a while; a folder in
// the way is no reader and fails at once.
bool renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr int kTries = 500;  // about 2 s
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        const DWORD target = ::GetFileAttributesW(to.c_str());
        const bool busy = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                          target != INVALID_FILE_ATTRIBUTES &&
                          (target & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (!busy || attempt == kTries) {
            return false;
        }
        ::Sleep(attempt < 10 ? 0 : 4);
    }
}

class WindowsFileSystem : public FileSystem {
public:
    ReadStatus read(const std::filesystem::path& path, std::string& content) override {
        Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            const DWORD error = ::GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                       ? ReadStatus::Missing
                       : ReadStatus::Failed;
        }
        content.clear();
        LARGE_INTEGER size{};
        if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
            content.reserve(static_cast<std::size_t>(size.QuadPart));
        }
        char buffer[16384];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
                return ReadStatus::Failed;
            }
            if (got == 0) {
                return ReadStatus::Ok;
            }
            content.append(buffer, got);
        }
    }

    bool replaceFile(const std::filesystem::path& path, std::string_view content) override {
        const std::filesystem::path temporary = temporaryPathBeside(path);
        // The new file gets the old one's access list. Until then it is the owner's alone, so
        // that a private file's new content is never readable by others, not even for a moment.
        std::vector<unsigned char> oldAccess = windows::fileAccess(path.c_str());
        const bool hadOld = !oldAccess.empty();
        std::vector<unsigned char> ownerOnly;
        SECURITY_DESCRIPTOR ownerOnlyDescriptor{};
        SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
        if (hadOld) {
            ownerOnly = windows::fileAcl(false);
            if (!ownerOnly.empty() &&
                ::InitializeSecurityDescriptor(&ownerOnlyDescriptor,
                                               SECURITY_DESCRIPTOR_REVISION) &&
                ::SetSecurityDescriptorDacl(&ownerOnlyDescriptor, TRUE,
                                            reinterpret_cast<PACL>(ownerOnly.data()), FALSE)) {
                attributes.lpSecurityDescriptor = &ownerOnlyDescriptor;
            }
        }
        // CREATE_NEW: never write through something already lying at the temporary name.
        Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, kWriterSharing, &attributes,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return false;
        }
        bool ok = writeAll(file.get(), content);
        ok = ok && ::FlushFileBuffers(file.get());
        if (ok && hadOld) {
            // Failing to copy the access list is not worth losing the write.
            (void)windows::setFileAccess(temporary.c_str(), oldAccess.data());
        }
        // Renamed while still open, so that no clean-up takes it away meanwhile. Write-through:
        // the rename is on the disk when this returns.
        ok = ok && renameOver(temporary, path);
        if (!ok) {
            file.close();
            ::DeleteFileW(temporary.c_str());
            return false;
        }
        file.close();
        return true;
    }

    StaleTemporaries removeStaleTemporaries(const std::filesystem::path& path) override {
        StaleTemporaries found;
        std::filesystem::path folder = path.parent_path();
        if (folder.empty()) {
            folder = L".";
        }
        const std::filesystem::path fileName = path.filename();
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::filesystem::path& candidate = entry->path();
            if (!isTemporaryOf(candidate.filename(), fileName)) {
                continue;
            }
            // Refused while a live writer holds it (see kWriterSharing). Deleting through this
            // handle removes that very file, whatever the name leads to meanwhile.
            Handle file(::CreateFileW(candidate.c_str(), DELETE, FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            if (!file.valid()) {
                continue;
            }
            FILE_DISPOSITION_INFO dispose{TRUE};
            if (::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose,
                                             sizeof dispose) &&
                file.close()) {
                ++found.removed;
            } else {
                ++found.kept;
            }
        }
        return found;
    }

    bool appendFile(const std::filesystem::path& path, std::string_view bytes,
                    bool toDisk) override {
        Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return false;
        }
        // Another copy of the program appending to the same file waits, so the end found here is
        // still the end if a failed write has to be cut off again.
        OVERLAPPED lockAt{};
        lockAt.Offset = kAppendLockLow;
        lockAt.OffsetHigh = kAppendLockHigh;
        const bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt);
        LARGE_INTEGER before{};
        bool written = false;
        if (::GetFileSizeEx(file.get(), &before) &&
            ::SetFilePointerEx(file.get(), before, nullptr, FILE_BEGIN)) {
            // A full disk takes what fits and refuses the rest; the flush makes a late refusal
            // show up here, while the part can still be cut off.
            written = writeAll(file.get(), bytes) && (!toDisk || ::FlushFileBuffers(file.get()));
            if (!written && ::SetFilePointerEx(file.get(), before, nullptr, FILE_BEGIN)) {
                (void)::SetEndOfFile(file.get());
            }
        }
        if (locked) {
            (void)::UnlockFileEx(file.get(), 0, 1, 0, &lockAt);
        }
        return file.close() && written;
    }

    bool createDirectories(const std::filesystem::path& path) override {
        std::error_code error;
        std::filesystem::create_directories(path, error);
        return std::filesystem::is_directory(path, error);
    }
};

}  // namespace

FileSystem& realFileSystem() {
    static WindowsFileSystem files;
    return files;
}

}  // namespace velmora
