#include "platform/folder_lock.h"

namespace velmora {

std::string busyFolderText(std::uint64_t holder) {
    std::string text = "该目录已有程序在运行";
    if (holder != 0) {
        text += "（进程 " + std::to_string(holder) + "）";
    }
    return text;
}

}  // namespace velmora
