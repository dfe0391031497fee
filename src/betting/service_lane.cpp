/*
 * Callers on other threads queue a request with a promise and block on its future, while one
 * worker thread sends the requests in order, so two sends never overlap.
 */
#include "betting/service_lane.h"

#include <utility>

namespace velmora {

ServiceLane::ServiceLane(ServiceSend send) : send_(std::move(send)) {
    thread_ = std::thread([this] { run(); });
}

ServiceLane::~ServiceLane() {
    stop();
}

std::string ServiceLane::call(const std::string& pathAndQuery) {
    std::future<std::string> answer;
    {
        // Checked under the lock run() drains under, so no job can join the queue after the drain
        // and leave its caller waiting.
        std::lock_guard lock(mutex_);
        if (stopping_ || !send_) {
            return {};
        }
        Job job{pathAndQuery, {}};
        answer = job.answer.get_future();
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return answer.get();
}

void ServiceLane::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServiceLane::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping wins over queued work: waiting jobs get empty text here, which releases
            // their callers from get().
            if (stopping_) {
                for (Job& abandoned : jobs_) {
                    abandoned.answer.set_value({});
                }
                jobs_.clear();
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job.answer.set_value(send_ ? send_(job.pathAndQuery) : std::string());
    }
}

}  // namespace velmora
