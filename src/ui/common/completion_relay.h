#pragma once

#include "client/client.h"
#include "ui/common/gui_thread.h"

#include <QObject>

#include <memory>
#include <mutex>
#include <utility>

namespace velmora::ui {

// Hands a command's completion from the core's thread to a window's GUI thread, and drops it once
// the window is going: a command may finish after the window that gave it was closed.
class CompletionRelay {
public:
    explicit CompletionRelay(QObject* target) : state_(std::make_shared<State>(target)) {}
    ~CompletionRelay() { close(); }
    CompletionRelay(const CompletionRelay&) = delete;
    CompletionRelay& operator=(const CompletionRelay&) = delete;

    // No completion reaches the window after this.
    void close() {
        std::lock_guard lock(state_->mutex);
        state_->target = nullptr;
    }

    // A completion that runs f(result) on the window's thread while the window lasts.
    template <typename Result, typename F>
    Completion<Result> to(F f) {
        return [state = state_, f = std::move(f)](const Result& result) {
            std::lock_guard lock(state->mutex);
            if (state->target != nullptr) {
                postTo(state->target, [f, result] { f(result); });
            }
        };
    }

private:
    struct State {
        explicit State(QObject* object) : target(object) {}
        std::mutex mutex;
        QObject* target;
    };
    std::shared_ptr<State> state_;
};

}  // namespace velmora::ui
