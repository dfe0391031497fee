#include "platform/folder_lock.h"

#include "platform/path_text.h"

namespace velmora {

std::string busyFolderText(std::uint64_t holder) {
    std::string text = "该目录已有程序在运行";
    if (holder != 0) {
        text += "（进程 " + std::to_string(holder) + "）";
    }
    return text;
}

std::string notOwnLockText(const std::filesystem::path& file) {
    return "锁文件 " + pathText(file) +
           " 不是普通文件（可能是符号链接或其他文件的链接），程序未使用也未改动它；请删除后再启动";
}

}  // namespace velmora
