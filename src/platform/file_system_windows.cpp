#include "platform/file_system.h"

#include "platform/file_security_windows.h"
#include "platform/wide_text_windows.h"

#include <cstdint>
#include <mutex>
#include <random>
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

std::filesystem::path temporaryPathBeside(const std::filesystem::path& path) {
    static std::mutex randomMutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t suffix = 0;
    {
        std::lock_guard lock(randomMutex);
        suffix = random();
    }
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(suffix);
    return temporary;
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
        Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return false;
        }
        bool ok = writeAll(file.get(), content);
        ok = ok && ::FlushFileBuffers(file.get());
        ok = file.close() && ok;
        if (ok && hadOld) {
            // Failing to copy the access list is not worth losing the write.
            (void)windows::setFileAccess(temporary.c_str(), oldAccess.data());
        }
        // Write-through: the rename is on the disk when this returns.
        ok = ok && ::MoveFileExW(temporary.c_str(), path.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!ok) {
            ::DeleteFileW(temporary.c_str());
            return false;
        }
        return true;
    }

    bool appendFile(const std::filesystem::path& path, std::string_view bytes) override {
        // FILE_APPEND_DATA alone: every write goes to the current end, never over earlier lines.
        Handle file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return false;
        }
        const bool written = writeAll(file.get(), bytes);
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
