// Service calls per second against the loopback service simulator: one thread and four threads,
// each with its connection kept alive and with a fresh connection (and TLS handshake) per call.
// Usage: service_call [seconds per run, default 1.5]

#include "platform/path_text.h"
#include "service/http_request.h"
#include "service/service_client.h"
#include "text/encodings.h"

#include "pki.h"
#include "service_sim.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The outcome of one run. Failed calls are counted in calls as well, so perSecond is the rate of
// attempts, and it gives 0 for a run without measured time.
struct RunResult {
    long calls = 0;
    long failures = 0;
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? static_cast<double>(calls) / seconds : 0; }
};

// One small POST read the way callService reads it; false when no proper answer came back.
bool serviceCall(const std::string& url, const velmora::HttpOptions& options) {
    const velmora::HttpResponse response = velmora::httpRequest(url, options);
    const velmora::ServiceReply reply =
        velmora::readServiceReply(velmora::answerToText(response.body));
    // All three must hold: the exchange finished, the body carried a code, and that code is 0. An
    // answer without a code counts as a failure.
    return response.completed && reply.hasCode && reply.code == 0;
}

// Starts the workers, lets each call in a loop until the common end time, and joins them before
// reading the totals. The workers hold references to this function's locals, so none may outlive
// it.
RunResult run(const std::string& url, const std::string& caFile, bool reuse, int threads,
              std::chrono::duration<double> length) {
    velmora::HttpOptions options;
    options.method = 1;
    options.caFile = caFile;
    options.reuseConnection = reuse;

    std::atomic<long> calls{0};
    std::atomic<long> failures{0};
    std::vector<std::thread> workers;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(length);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // The result is dropped and not counted, but the time it takes lies inside the run, as
            // the start was taken before the threads were made.
            serviceCall(url, options);  // warm-up: DNS, first connection of a kept handle
            // The time is checked only between calls, so a call begun just before the end still
            // finishes and counts.
            while (Clock::now() < end) {
                if (!serviceCall(url, options)) {
                    failures.fetch_add(1);
                }
                calls.fetch_add(1);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    RunResult result;
    result.calls = calls.load();
    result.failures = failures.load();
    // Measured after the joins instead of taken from length, because the last calls run over: 3000
    // calls in 1.52 s are 1974 a second, not 2000.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

// The name column is 36 wide, the length of the longest name printed below, so the figures line
// up.
void print(const char* name, const RunResult& result) {
    std::printf("%-36s %9.1f calls/s  (%ld calls, %ld failed, %.2f s)\n", name, result.perSecond(),
                result.calls, result.failures, result.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.5;
    // atof gives 0 for text that is no number, so such an argument, like zero or a negative one,
    // falls back to 1.5 s.
    const std::chrono::duration<double> length(seconds > 0 ? seconds : 1.5);

    const velmora::sim::Pki pki = velmora::sim::makeTestPki();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("velmora-bench-service-call-" + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    const std::string caFile = velmora::pathText(dir / "ca.pem");
    // Must be written before the first run, since each call's options name this file as the CA for
    // the simulator's certificate.
    if (!velmora::sim::writePem(dir / "ca.pem", pki.caCertPem)) {
        std::fprintf(stderr, "cannot write %s\n", caFile.c_str());
        return 1;
    }

    int status = 0;
    {
        velmora::sim::ServiceSimOptions options;
        options.recordLimit = 1000;
        options.threads = 4;
        velmora::sim::ServiceSim sim(pki, options);
        const std::string url = sim.baseUrl() + "/proxy/updateLoginTime?phoneCode=13800000000";

        // The four runs follow one another, so they do not compete for the processor or the
        // simulator.
        const RunResult reused1 = run(url, caFile, true, 1, length);
        const RunResult fresh1 = run(url, caFile, false, 1, length);
        const RunResult reused4 = run(url, caFile, true, 4, length);
        const RunResult fresh4 = run(url, caFile, false, 4, length);
        print("1 thread, connection kept", reused1);
        print("1 thread, fresh connection per call", fresh1);
        print("4 threads, connection kept", reused4);
        print("4 threads, fresh connection per call", fresh4);
        // One failed call is enough for exit status 1, yet the figures are still printed.
        if (reused1.failures + fresh1.failures + reused4.failures + fresh4.failures > 0) {
            status = 1;
        }
        // Compares the single-thread runs only: 2000 calls a second kept against 500 fresh gives
        // 4.00. Without any fresh call it is 0, not a division by zero.
        const double ratio =
            fresh1.perSecond() > 0 ? reused1.perSecond() / fresh1.perSecond() : 0.0;
        std::printf("service_call reuse_ratio=%.2f\n", ratio);
    }
    std::error_code ignored;
    // With an error code given, a folder that cannot be removed neither throws nor changes the
    // exit status.
    std::filesystem::remove_all(dir, ignored);
    return status;
}
