/*
 * Exercises terminal input, terminal detection and signal handling without a real terminal, using
 * temporary files as streams and raising signals in the test process itself. The stream tests
 * check both what a call returns and what it leaves in its files. The signal tests share
 * process-wide handlers, so they depend on scope: a watcher must be destroyed before the handlers
 * it replaced can be checked or another watcher made. Calls carries results from the watcher's
 * thread back to the test thread.
 */
#include "platform/terminal.h"
#include "platform/signal_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

struct FileCloser {
    // unique_ptr skips its deleter for a null pointer, so fclose is not reached with null. Closing
    // a tmpfile stream also removes the file.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A stream that is not a terminal, holding these bytes, read from the start.
File streamWith(const std::string& bytes) {
    File file(std::tmpfile());
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    // Besides going back to the first byte, this is the repositioning C requires between writing
    // and reading on one stream.
    std::rewind(file.get());
    return file;
}

std::string contentOf(std::FILE* file) {
    std::rewind(file);
    std::string bytes;
    // The result stays an int until it has been compared with EOF, so a 0xFF byte does not end the
    // loop early.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<char>(c));
    }
    return bytes;
}

TEST(ReadSecretLine, ReadsOneLineFromAStreamThatIsNoTerminal) {
    struct Case {
        const char* name;
        std::string input;
        std::optional<std::string> expected;
        std::string rest;  // what the next read finds
    };
    // An empty line and the end of input must stay distinct: "\n" gives an empty string, while no
    // bytes at all give nullopt.
    const Case cases[] = {
        {"line and more", "s3cret\nnext\n", "s3cret", "next\n"},
        {"Windows line break", "pw\r\nx", "pw", "x"},
        {"empty line is a value", "\n", "", ""},
        {"last line without a break", "tail", "tail", ""},
        {"longer than one read", std::string(1000, 'k') + "\n", std::string(1000, 'k'), ""},
        {"nothing at all", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File in = streamWith(c.input);
        File out(std::tmpfile());
        ASSERT_FALSE(isTerminal(in.get()));
        EXPECT_EQ(readSecretLine("Password: ", in.get(), out.get()), c.expected);
        std::string rest;
        // Reads on from the current position. contentOf would rewind and return the whole input,
        // hiding whether readSecretLine had taken bytes beyond its line break.
        for (int ch = std::fgetc(in.get()); ch != EOF; ch = std::fgetc(in.get())) {
            rest.push_back(static_cast<char>(ch));
        }
        EXPECT_EQ(rest, c.rest);
        // An exact match, so neither the secret nor an added line break may show up in the output,
        // even when there was no input.
        EXPECT_EQ(contentOf(out.get()), "Password: ");
    }
}

TEST(TerminalSize, FallsBackWhenTheStreamIsNoTerminal) {
    File file(std::tmpfile());
    EXPECT_FALSE(isTerminal(file.get()));
    const TerminalSize size = terminalSize(file.get());
    EXPECT_EQ(size.columns, 80);
    EXPECT_EQ(size.rows, 24);
}

TEST(FullScreen, LeavesAStreamThatIsNoTerminalAlone) {
    // A log file or a pipe must never receive the screen's escape sequences.
    File out(std::tmpfile());
    File in = streamWith("typed\n");
    {
        // The inner scope runs the destructor before the output is checked, so entering and
        // leaving are both covered.
        FullScreen screen(out.get(), in.get());
        EXPECT_FALSE(screen.active());
    }
    EXPECT_EQ(contentOf(out.get()), "");
    // The typed line is still there, so FullScreen consumed no input.
    EXPECT_EQ(readSecretLine("", in.get(), nullptr), std::optional<std::string>("typed"));
}

// Records the calls of a watcher's handler and lets a test wait for them.
class Calls {
public:
    void record(SignalWatcher::Signal signal) {
        {
            std::lock_guard lock(mutex_);
            // Both vectors grow under one lock, so equal indexes describe the same call.
            signals_.push_back(signal);
            threads_.push_back(std::this_thread::get_id());
        }
        changed_.notify_all();
    }
    // True when count calls arrived within a generous deadline.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate looks at the stored total, so calls recorded before the wait began count
        // too; waitFor(2) needs two calls overall, not two new ones.
        return changed_.wait_for(lock, 10s, [&] { return signals_.size() >= count; });
    }
    std::vector<SignalWatcher::Signal> signals() {
        std::lock_guard lock(mutex_);
        return signals_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SignalWatcher::Signal> signals_;
    std::vector<std::thread::id> threads_;
};

std::atomic<int> earlierHandlerCalls{0};
extern "C" void earlierHandler(int) {
    ++earlierHandlerCalls;
}

TEST(SignalWatcher, RequestsReachTheHandlerOnItsOwnThreadAndTheOldHandlersReturn) {
    using Signal = SignalWatcher::Signal;
    // Installed before the watcher exists, so that its destructor has known handlers to put back.
    std::signal(SIGTERM, earlierHandler);
    std::signal(SIGINT, earlierHandler);
    // Declared outside the watcher's scope because the handler holds a reference to it and must
    // not outlive it.
    Calls calls;
    {
        SignalWatcher watcher([&](Signal signal) { calls.record(signal); });
        EXPECT_THROW(SignalWatcher([](Signal) {}), std::logic_error) << "one watcher at a time";

        std::raise(SIGTERM);
        // Waiting after each raise fixes the order in which the calls are recorded, which the
        // exact comparison below relies on.
        ASSERT_TRUE(calls.waitFor(1));
        std::raise(SIGINT);
        ASSERT_TRUE(calls.waitFor(2));
        // Once the handler has come back from the first Ctrl+C (it handled SIGTERM since), a
        // new one is an ordinary request again, not the second press that ends the process.
        std::raise(SIGTERM);
        ASSERT_TRUE(calls.waitFor(3));
        std::raise(SIGINT);
        ASSERT_TRUE(calls.waitFor(4));

        EXPECT_EQ(calls.signals(), (std::vector<Signal>{Signal::Terminate, Signal::Interrupt,
                                                        Signal::Terminate, Signal::Interrupt}));
        for (const std::thread::id thread : calls.threads()) {
            EXPECT_NE(thread, std::this_thread::get_id()) << "not inside the signal handler";
        }
        EXPECT_EQ(earlierHandlerCalls, 0);
    }
    // std::signal returns the handler it replaces, so one call checks the restoration and resets
    // the signal to its default.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), &earlierHandler);
    EXPECT_EQ(std::signal(SIGINT, SIG_DFL), &earlierHandler);

    SignalWatcher again([](Signal) {});  // the watcher's place is free again
}

TEST(SignalWatcherDeathTest, ASecondCtrlCDuringTheFirstEndsTheProcessAtOnce) {
    // This style runs the child by starting the test program anew instead of continuing from a
    // bare fork, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second SIGINT is raised only after the handler has reported that it is running. The
    // expected status 130 is the shell convention of 128 plus SIGINT's number, 2. If the process
    // survives, the statement runs to its end and the death test fails.
    EXPECT_EXIT(
        {
            std::promise<void> started;
            std::promise<void> never;
            SignalWatcher watcher([&](SignalWatcher::Signal) {
                started.set_value();
                // A shutdown that hangs (bounded, so that a failing test still ends).
                never.get_future().wait_for(10s);
            });
            std::raise(SIGINT);
            started.get_future().wait();
            std::raise(SIGINT);
            std::fprintf(stderr, "still running\n");
        },
        ::testing::ExitedWithCode(130), "");
}

}  // namespace
}  // namespace velmora
