#include "platform/owner_only_file.h"

namespace velmora {

// Windows has no file modes: a new file takes its folder's access list, which SQLite's -wal and
// -shm files take as well.
bool makeOwnerOnlyFile(const std::filesystem::path&) {
    return true;
}

bool narrowToOwner(const std::filesystem::path&) {
    return true;
}

}  // namespace velmora
