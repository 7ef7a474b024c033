/*
 * Keeps one worker thread asleep on a condition variable until Ask raises a flag, then puts one
 * D-Bus question to the compositor and passes the result to the callback. The mutex covers just
 * the two flags: neither the bus call nor the callback runs under it, so Ask does not wait for the
 * bus. Shutdown raises the other flag, wakes the worker and joins it.
 */
#include "platform/SessionIdleTime.h"

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

struct SessionIdleTime::State {
    std::function<void(std::optional<std::uint64_t>)> onAnswer;
    std::mutex mutex;
    std::condition_variable wake;
    bool asked = false;     // under mutex
    bool stopping = false;  // under mutex
    std::thread thread;
};

namespace {

constexpr char kMonitor[] = "org.gnome.Mutter.IdleMonitor";
constexpr char kMonitorPath[] = "/org/gnome/Mutter/IdleMonitor/Core";

// One question to the compositor's idle monitor, on a connection to the
// session bus that the thread keeps (and opens again after a failure).
std::optional<std::uint64_t> AskMonitor(sd_bus *&bus)
{
    if (bus == nullptr) {
        if (sd_bus_open_user(&bus) < 0) {
            bus = nullptr;
            return std::nullopt;
        }
        // sd-bus counts in microseconds: 2000 ms * 1000 = 2,000,000 us.
        sd_bus_set_method_call_timeout(bus, SessionIdleTime::kAnswerBoundMs * 1000);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    const int result = sd_bus_call_method(bus, kMonitor, kMonitorPath, kMonitor, "GetIdletime", &error, &reply, "");
    std::uint64_t idleMs = 0;
    const bool read = result >= 0 && sd_bus_message_read(reply, "t", &idleMs) >= 0;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // A failed question on a connection that is still open keeps it; a closed one is dropped, and
    // the null makes the next question open another.
    if (!read && !sd_bus_is_open(bus)) {
        sd_bus_flush_close_unref(bus);
        bus = nullptr;
    }
    if (!read)
        return std::nullopt;
    return idleMs;
}

void Run(SessionIdleTime::State &state)
{
    sd_bus *bus = nullptr;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            state.wake.wait(lock, [&state] { return state.asked || state.stopping; });
            if (state.stopping)
                break;
            // Cleared before asking, so three Ask calls during the question leave one raised flag
            // and cause one more question.
            state.asked = false;
        }
        const std::optional<std::uint64_t> idleMs = AskMonitor(bus);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.stopping)
                break;
        }
        state.onAnswer(idleMs);
    }
    if (bus != nullptr)
        sd_bus_flush_close_unref(bus);
}

} // namespace

SessionIdleTime::SessionIdleTime(std::function<void(std::optional<std::uint64_t>)> onAnswer)
    : state_(std::make_unique<State>())
{
    state_->onAnswer = std::move(onAnswer);
    // Started after onAnswer is set, because the worker reads it without the mutex.
    state_->thread = std::thread(&Run, std::ref(*state_));
}

SessionIdleTime::~SessionIdleTime()
{
    Shutdown();
}

void SessionIdleTime::Ask()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->asked = true;
    }
    state_->wake.notify_one();
}

void SessionIdleTime::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Set under the mutex so that the change cannot fall between the worker's check of the
        // flags and its going to sleep, which would lose the wake-up.
        state_->stopping = true;
    }
    state_->wake.notify_one();
    if (state_->thread.joinable())
        state_->thread.join();
}

} // namespace platform
