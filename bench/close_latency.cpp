// How long the program takes to end while a service call waits for a service that never answers:
// the time shutdown() takes with a login in flight (the service holds it for 10 minutes, the
// program's own limit is as long), and with nothing pending. Target: at most 1000 ms.
// Usage: close_latency [runs, default 5]

#include "client/client_core.h"
#include "platform/path_text.h"
#include "text/ini_file.h"

#include "pki.h"
#include "service_sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One program's end, with a login in flight or not; the milliseconds shutdown() took.
double closeOnce(const fs::path& dir, velmora::sim::ServiceSim& sim, bool loginInFlight) {
    velmora::ClientOptions options;
    options.programDir = dir;
    const auto client = velmora::makeClient(options);
    if (loginInFlight) {
        const std::size_t before = sim.requestCount(velmora::sim::kLoginPath);
        client->logIn(velmora::LoginInput{"13800138000", "123456", false});
        if (!sim.waitForRequest(velmora::sim::kLoginPath, before + 1, 60s)) {
            std::fprintf(stderr, "close_latency: the login never reached the service\n");
            std::exit(1);
        }
    }
    const auto start = Clock::now();
    client->shutdown();
    return millisecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const velmora::sim::Pki pki = velmora::sim::makeTestPki();
    const fs::path dir = fs::temp_directory_path() /
                         ("velmora-close-latency-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    if (!velmora::sim::writePem(dir / "ca.pem", pki.caCertPem)) {
        std::fprintf(stderr, "close_latency: cannot write the CA file\n");
        return 1;
    }
    velmora::sim::ServiceSim sim(pki);
    sim.addAccount("13800138000", "123456");
    sim.setBehaviour(velmora::sim::kLoginPath, velmora::sim::EndpointBehaviour{}.delayedBy(600s));
    velmora::IniFile ini(dir / "pz.ini");
    ini.writeSetting("net", "service", sim.baseUrl());
    ini.writeSetting("net", "ca", velmora::pathText(dir / "ca.pem"));
    ini.writeSetting("net", "timeout", "600");

    double worstIdle = 0;
    double worstInFlight = 0;
    for (int run = 0; run < runs; ++run) {
        worstIdle = std::max(worstIdle, closeOnce(dir, sim, false));
        worstInFlight = std::max(worstInFlight, closeOnce(dir, sim, true));
    }
    sim.stop();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    std::printf("close_latency runs=%d idle_ms=%.0f\n", runs, worstIdle);
    std::printf("close_latency ms=%.0f\n", worstInFlight);
    return 0;
}
