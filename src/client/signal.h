#pragma once

#include "client/client.h"
#include "platform/diagnostic_log.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmora {

// Handlers of one kind of event. Raising calls every connected handler on the raising thread.
// Disconnecting waits until no other thread is inside that handler, so that a front-end may
// destroy what its handler uses right after dropping the subscription; a handler may drop its own
// subscription.
template <typename Event>
class Signal {
public:
    Signal() : state_(std::make_shared<State>()) {}

    SubscriptionPtr connect(Handler<Event> handler) {
        auto slot = std::make_shared<Slot>();
        slot->handler = std::move(handler);
        {
            std::lock_guard lock(state_->mutex);
            state_->slots.push_back(slot);
        }
        return std::make_unique<Connection>(state_, std::move(slot));
    }

    void raise(const Event& event) const {
        std::vector<std::shared_ptr<Slot>> slots;
        {
            std::lock_guard lock(state_->mutex);
            slots = state_->slots;
        }
        for (const auto& slot : slots) {
            {
                std::lock_guard lock(slot->mutex);
                if (!slot->connected) {
                    continue;
                }
                slot->callers.push_back(std::this_thread::get_id());
            }
            try {
                slot->handler(event);
            } catch (...) {
                // A front-end's failure must not reach the core thread that raised the event.
                diag::caught("an event handler of the front-end");
            }
            {
                std::lock_guard lock(slot->mutex);
                slot->callers.erase(std::find(slot->callers.begin(), slot->callers.end(),
                                              std::this_thread::get_id()));
            }
            slot->left.notify_all();
        }
    }

private:
    struct Slot {
        Handler<Event> handler;
        std::mutex mutex;
        std::condition_variable left;
        std::vector<std::thread::id> callers;  // threads inside the handler now
        bool connected = true;
    };
    struct State {
        std::mutex mutex;
        std::vector<std::shared_ptr<Slot>> slots;
    };

    class Connection final : public Subscription {
    public:
        Connection(std::shared_ptr<State> state, std::shared_ptr<Slot> slot)
            : state_(std::move(state)), slot_(std::move(slot)) {}
        ~Connection() override {
            {
                std::lock_guard lock(state_->mutex);
                std::erase(state_->slots, slot_);
            }
            std::unique_lock lock(slot_->mutex);
            slot_->connected = false;
            const auto self = std::this_thread::get_id();
            slot_->left.wait(lock, [&] {
                return std::all_of(slot_->callers.begin(), slot_->callers.end(),
                                   [&](std::thread::id id) { return id == self; });
            });
        }

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<Slot> slot_;
    };

    std::shared_ptr<State> state_;
};

}  // namespace velmora
