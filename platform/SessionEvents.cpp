#include "platform/SessionEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace platform {

struct SessionEventListener::State {
    std::function<void(SessionEvent)> onEvent;
    sd_bus *bus = nullptr;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping {false};
};

namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

using State = SessionEventListener::State;

int OnUnlock(sd_bus_message *, void *userdata, sd_bus_error *)
{
    auto &state = *static_cast<State *>(userdata);
    if (!state.stopping)
        state.onEvent(SessionEvent::Unlocked);
    return 0;
}

int OnPrepareForSleep(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto &state = *static_cast<State *>(userdata);
    int going = 0;
    if (sd_bus_message_read(message, "b", &going) < 0)
        return 0;
    // Sent with true before the sleep and with false after it.
    if (!going && !state.stopping)
        state.onEvent(SessionEvent::Resumed);
    return 0;
}

// The object path of this program's session, or empty when the login
// manager does not say.
std::string OwnSessionPath(sd_bus *bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    int result;
    if (const char *id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0')
        result = sd_bus_call_method(bus, kLogin, kManagerPath, kManager, "GetSession", &error, &reply, "s", id);
    else
        result = sd_bus_call_method(bus, kLogin, kManagerPath, kManager, "GetSessionByPID", &error, &reply, "u",
                                    static_cast<std::uint32_t>(getpid()));
    sd_bus_error_free(&error);
    std::string path;
    const char *text = nullptr;
    if (result >= 0 && sd_bus_message_read(reply, "o", &text) >= 0 && text != nullptr)
        path = text;
    sd_bus_message_unref(reply);
    return path;
}

// Finds the session and subscribes; false when nothing can be heard.
bool Subscribe(State &state)
{
    const std::string session = OwnSessionPath(state.bus);
    // Without a known session, an unlock of any session counts: a refresh
    // more is harmless, a missed one is not.
    const int unlock = sd_bus_match_signal(state.bus, nullptr, nullptr, session.empty() ? nullptr : session.c_str(),
                                           "org.freedesktop.login1.Session", "Unlock", &OnUnlock, &state);
    const int sleep = sd_bus_match_signal(state.bus, nullptr, nullptr, kManagerPath, kManager, "PrepareForSleep",
                                          &OnPrepareForSleep, &state);
    return unlock >= 0 || sleep >= 0;
}

// The listener's thread: the bus is used by this thread alone from here on,
// so a slow login manager never holds up the program's start.
void Run(State &state)
{
    if (!Subscribe(state))
        return;
    while (!state.stopping) {
        int result;
        do {
            result = sd_bus_process(state.bus, nullptr);
        } while (result > 0 && !state.stopping);
        if (result < 0 || state.stopping)
            return;  // the bus went away
        pollfd fds[2] = {{sd_bus_get_fd(state.bus), static_cast<short>(sd_bus_get_events(state.bus)), 0},
                         {state.wakeFd, POLLIN, 0}};
        std::uint64_t timeout = 0;
        int milliseconds = -1;
        if (sd_bus_get_timeout(state.bus, &timeout) > 0 && timeout != UINT64_MAX) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                        static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
            milliseconds = timeout > nowUs ? static_cast<int>((timeout - nowUs + 999) / 1000) : 0;
        }
        if (poll(fds, 2, milliseconds) < 0 && errno != EINTR)
            return;
    }
}

} // namespace

SessionEventListener::SessionEventListener(std::function<void(SessionEvent)> onEvent)
    : state_(std::make_unique<State>())
{
    state_->onEvent = std::move(onEvent);
    if (sd_bus_open_system(&state_->bus) < 0) {
        state_->bus = nullptr;
        return;
    }
    // The one question asked (which session is ours) waits at most this
    // long, so an exit never waits longer for the thread either.
    sd_bus_set_method_call_timeout(state_->bus, 2 * 1000 * 1000);
    state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state_->wakeFd < 0) {
        Shutdown();
        return;
    }
    state_->thread = std::thread(&Run, std::ref(*state_));
}

SessionEventListener::~SessionEventListener()
{
    Shutdown();
}

void SessionEventListener::Shutdown()
{
    state_->stopping = true;
    if (state_->thread.joinable()) {
        const std::uint64_t one = 1;
        if (write(state_->wakeFd, &one, sizeof one) < 0) {
            // The thread still sees the flag at its next wake-up.
        }
        state_->thread.join();
    }
    if (state_->wakeFd >= 0) {
        close(state_->wakeFd);
        state_->wakeFd = -1;
    }
    if (state_->bus != nullptr) {
        sd_bus_flush_close_unref(state_->bus);
        state_->bus = nullptr;
    }
}

} // namespace platform
