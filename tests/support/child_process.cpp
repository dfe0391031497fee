#include "support/child_process.h"

// Boost.Process on std::filesystem, compiled here (src.hpp) as the only user: Boost 1.81's
// header-only mode leaves out part of the environment's code. In the std::filesystem mode its
// headers count on Boost.Optional and Boost.TypeTraits having been included before them.
#define BOOST_PROCESS_USE_STD_FS
#define BOOST_PROCESS_V2_SEPARATE_COMPILATION
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/process/v2/environment.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/src.hpp>
#include <boost/process/v2/stdio.hpp>

#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace velmora::test {
namespace {

namespace bp = boost::process::v2;
using namespace std::chrono_literals;

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& added,
                                          const std::vector<std::string>& unset) {
    std::set<std::string> skipped(unset.begin(), unset.end());
    for (const auto& [key, value] : added) {
        skipped.insert(key);
    }
    std::vector<std::string> entries;
    for (const auto& entry : bp::environment::current()) {
        const std::string key = entry.key().string();
        if (!skipped.contains(key)) {
            entries.push_back(key + "=" + entry.value().string());
        }
    }
    for (const auto& [key, value] : added) {
        entries.push_back(key + "=" + value);
    }
    return entries;
}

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
    impl_->process.emplace(impl_->context, program, arguments,
                           bp::process_stdio{nullptr, impl_->outFile, impl_->errFile},
                           bp::process_environment(childEnvironment(environment, unset)));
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

void ChildProcess::requestExit() {
    boost::system::error_code ignored;
    impl_->process->request_exit(ignored);
}

void ChildProcess::interrupt() {
    boost::system::error_code ignored;
    impl_->process->interrupt(ignored);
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
