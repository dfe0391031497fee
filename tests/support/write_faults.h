#pragma once

#include <filesystem>
#include <memory>
#include <string>

// Faults of the file layer that only the system can bring about, for the tests of the real file
// system. Each system has its own side beside this file (write_faults_posix.cpp,
// write_faults_windows.cpp).
namespace velmora::test {

// While it exists, this process's writes past the given size fail as on a full disk: a write
// takes what fits and the next one is refused. supported() is false where the system has no such
// limit (Windows): the test must then say so and skip.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    static bool supported();

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// Leaves what a process killed in the middle of realFileSystem().replaceFile(path, ...) leaves: its
// temporary file beside path, part written, held by no one. Where the system can kill a writer
// mid-write (POSIX: a child process ended by its file-size limit) it does exactly that; elsewhere a
// temporary is written and let go as the writer's would be. Empty when it went as expected,
// otherwise what went wrong.
std::string killWriterMidReplace(const std::filesystem::path& path);

// Holds the file open as a writer at work holds its temporary, until destroyed.
class LiveWriter {
public:
    explicit LiveWriter(const std::filesystem::path& temporary);
    ~LiveWriter();
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;

    bool holding() const;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

}  // namespace velmora::test
