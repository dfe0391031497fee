#include "support/file_readers.h"

namespace velmora::test {

ReadersSet setFileReaders(const std::filesystem::path& file, FileReaders readers) {
    namespace fs = std::filesystem;
    fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write;
    if (readers == FileReaders::OwnerAndGroup) {
        permissions |= fs::perms::group_read;
    } else if (readers == FileReaders::OwnerAndOthers) {
        permissions |= fs::perms::others_read;
    }
    std::error_code error;
    fs::permissions(file, permissions, error);
    return error ? ReadersSet::Failed : ReadersSet::Done;
}

}  // namespace velmora::test
