#include "platform/folder_lock.h"

#include "platform/diagnostic_log.h"
#include "platform/path_text.h"
#include "platform/process_info.h"

namespace velmora {

std::string busyFolderText() {
    return "该目录已有程序在运行";
}

void logBusyFolder(const std::filesystem::path& logFolder, std::uint64_t holder) {
    // The holder keeps writing the same file: each line is appended whole, so both fit.
    if (!openDiagnosticLog(logFolder)) {
        return;
    }
    diag::warn("process {} stops: the program folder is held by process {}", currentProcessId(),
               holder == 0 ? std::string("(unknown)") : std::to_string(holder));
    closeDiagnosticLog();
}

std::string notOwnLockText(const std::filesystem::path& file) {
    return "锁文件 " + pathText(file) +
           " 不是普通文件（可能是符号链接或其他文件的链接），程序未使用也未改动它；请删除后再启动";
}

}  // namespace velmora
