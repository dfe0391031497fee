#include "support/write_faults.h"

#include <windows.h>

#include <random>

namespace velmora::test {
namespace {

// As platform/file_system_windows.cpp opens a temporary: for writing, sharing only deletion.
HANDLE openAsWriter(const std::filesystem::path& temporary, DWORD disposition) {
    return ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// Windows has no per-process limit on file size.
struct FileSizeLimit::Saved {};

FileSizeLimit::FileSizeLimit(unsigned long long) {}

FileSizeLimit::~FileSizeLimit() = default;

bool FileSizeLimit::supported() {
    return false;
}

// Nothing kills a Windows process in the middle of a write; the system closes a dead writer's
// handle, which leaves its temporary as written here.
std::string killWriterMidReplace(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary += L".tmp-" + std::to_wstring(std::random_device{}());
    const HANDLE file = openAsWriter(temporary, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) {
        return "cannot create a temporary file";
    }
    DWORD written = 0;
    const bool wrote = ::WriteFile(file, "nnnnnnnnnnnnnnnn", 16, &written, nullptr);
    ::CloseHandle(file);
    return wrote && written == 16 ? "" : "cannot write the temporary file";
}

struct LiveWriter::Held {
    HANDLE file = INVALID_HANDLE_VALUE;
};

LiveWriter::LiveWriter(const std::filesystem::path& temporary) : held_(std::make_unique<Held>()) {
    held_->file = openAsWriter(temporary, OPEN_EXISTING);
}

LiveWriter::~LiveWriter() {
    if (holding()) {
        ::CloseHandle(held_->file);
    }
}

bool LiveWriter::holding() const {
    return held_->file != INVALID_HANDLE_VALUE;
}

}  // namespace velmora::test
