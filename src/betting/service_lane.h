#pragma once

#include "betting/betting_context.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace velmora {

// Runs service requests one after the other on one long-lived thread of its own. A request made
// from a pool worker would go out on that worker's connection, and workers come and go, so the
// time-critical ante request would often pay for a new TLS connection; here it reuses one warm
// connection.
class ServiceLane {
public:
    explicit ServiceLane(ServiceSend send);
    ~ServiceLane();  // stop()
    ServiceLane(const ServiceLane&) = delete;
    ServiceLane& operator=(const ServiceLane&) = delete;

    // Sends the request on the lane and waits for its answer; empty once the lane has stopped.
    std::string call(const std::string& pathAndQuery);

    // Lets the request under way finish, answers every queued one with empty text and joins the
    // thread. Later calls answer empty at once.
    void stop();

private:
    struct Job {
        std::string pathAndQuery;
        std::promise<std::string> answer;
    };

    void run();

    const ServiceSend send_;
    std::mutex mutex_;  // guards jobs_ and stopping_
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velmora
