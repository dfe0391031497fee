#include "support/child_process.h"

#include "platform/environment_variable.h"
#include "platform/stop_request.h"

// Boost.Process on std::filesystem, compiled here (src.hpp) as the only user: Boost 1.81's
// header-only mode leaves out part of the environment's code. In the std::filesystem mode its
// headers count on Boost.Optional and Boost.TypeTraits having been included before them.
#define BOOST_PROCESS_USE_STD_FS
#define BOOST_PROCESS_V2_SEPARATE_COMPILATION
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/process/v2/process.hpp>
// src.hpp less the environment's parts: Boost 1.81's environment header does not compile for
// Windows, so the child's variables are set in this process around the start instead.
#include <boost/process/v2/detail/config.hpp>
#include <boost/process/v2/detail/impl/last_error.ipp>
#include <boost/process/v2/detail/impl/throw_error.ipp>
#include <boost/process/v2/detail/impl/utf8.ipp>
#include <boost/process/v2/impl/default_launcher.ipp>
#include <boost/process/v2/impl/error.ipp>
#include <boost/process/v2/impl/pid.ipp>
#include <boost/process/v2/impl/process_handle.ipp>
#include <boost/process/v2/stdio.hpp>

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace velmora::test {
namespace {

namespace bp = boost::process::v2;
using namespace std::chrono_literals;

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives this process the child's variables for its start, and puts the old ones back after.
// One start at a time; the tests start their programs from the test's own thread.
class EnvironmentForChild {
public:
    EnvironmentForChild(const std::map<std::string, std::string>& added,
                        const std::vector<std::string>& unset)
        : lock_(mutex()) {
        for (const std::string& name : unset) {
            change(name, std::nullopt);
        }
        for (const auto& [name, value] : added) {
            change(name, value);
        }
    }
    ~EnvironmentForChild() {
        for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
            setEnvironmentVariable(entry->first, entry->second);
        }
    }
    EnvironmentForChild(const EnvironmentForChild&) = delete;
    EnvironmentForChild& operator=(const EnvironmentForChild&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex startMutex;
        return startMutex;
    }
    void change(const std::string& name, const std::optional<std::string>& value) {
        saved_.emplace_back(name, environmentVariable(name));
        if (!setEnvironmentVariable(name, value)) {
            throw std::runtime_error("cannot set the child's environment variable " + name);
        }
    }

    std::lock_guard<std::mutex> lock_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Starts the child as the leader of a process group of its own where the system needs that for a
// stop request to reach it (platform/stop_request.h); the launchers that have creation flags are
// the Windows ones.
struct OwnProcessGroup {
    template <typename Launcher, typename... Rest>
    boost::system::error_code on_setup(Launcher& launcher, Rest&&...) {
        if constexpr (requires { launcher.creation_flags |= 0ul; }) {
            launcher.creation_flags |= ownProcessGroupCreationFlags();
        }
        return {};
    }
};

}  // namespace

struct ChildProcess::Impl {
    std::filesystem::path outFile;
    std::filesystem::path errFile;
    boost::asio::io_context context;
    std::optional<bp::process> process;
    std::optional<int> exitCode;

    bool ended() {
        if (exitCode) {
            return true;
        }
        boost::system::error_code error;
        if (!process->running(error)) {
            exitCode = process->exit_code();
            return true;
        }
        return false;
    }
};

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::vector<std::string>& unset,
                           const std::filesystem::path& outputFolder)
    : impl_(std::make_unique<Impl>()) {
    std::filesystem::create_directories(outputFolder);
    impl_->outFile = outputFolder / "stdout.txt";
    impl_->errFile = outputFolder / "stderr.txt";
    std::ofstream(impl_->outFile, std::ios::trunc);
    std::ofstream(impl_->errFile, std::ios::trunc);
    const EnvironmentForChild childEnvironment(environment, unset);
    impl_->process.emplace(impl_->context, program, arguments,
                           bp::process_stdio{nullptr, impl_->outFile, impl_->errFile},
                           OwnProcessGroup{});
}

ChildProcess::~ChildProcess() {
    if (!impl_->ended()) {
        boost::system::error_code ignored;
        impl_->process->terminate(ignored);
    }
}

std::string ChildProcess::out() const {
    return contentOf(impl_->outFile);
}

std::string ChildProcess::err() const {
    return contentOf(impl_->errFile);
}

bool ChildProcess::waitForOut(const std::function<bool(const std::string&)>& condition,
                              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Read after checking for the end, so that the last words of an ended program count.
        const bool ended = impl_->ended();
        if (condition(out())) {
            return true;
        }
        if (ended || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
}

bool ChildProcess::requestExit() {
    return sendStopRequest(static_cast<std::uint64_t>(impl_->process->id()),
                           StopRequest::Terminate);
}

bool ChildProcess::interrupt() {
    return sendStopRequest(static_cast<std::uint64_t>(impl_->process->id()),
                           StopRequest::Interrupt);
}

std::uint64_t ChildProcess::id() const {
    return static_cast<std::uint64_t>(impl_->process->id());
}

void ChildProcess::kill() {
    if (!impl_->ended()) {
        boost::system::error_code ignored;
        impl_->process->terminate(ignored);
        impl_->ended();
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!impl_->ended()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return impl_->exitCode;
}

}  // namespace velmora::test
