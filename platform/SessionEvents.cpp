#include "platform/SessionEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

struct SessionEventListener::State {
    std::function<void(SessionEvent)> onEvent;
    std::string delayWho;
    std::string delayWhy;
    sd_bus *bus = nullptr;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> stopping {false};
    // The login manager's delay lock (-1 when none is held) and whether a
    // sleep waits for its release; both under lockMutex.
    std::mutex lockMutex;
    int sleepLock = -1;
    bool sleepWaiting = false;
    // When a waiting sleep goes ahead regardless (listener thread only).
    std::uint64_t sleepDeadlineUs = 0;
};

namespace {

constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";

using State = SessionEventListener::State;

std::uint64_t MonotonicUs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// Lets a waiting sleep go ahead: the lock's descriptor is closed. With
// onlyForSleep, a lock is given back only while a sleep waits for it.
void ReleaseSleepLock(State &state, bool onlyForSleep = false)
{
    std::lock_guard<std::mutex> lock(state.lockMutex);
    if (onlyForSleep && !state.sleepWaiting)
        return;
    state.sleepWaiting = false;
    if (state.sleepLock >= 0) {
        close(state.sleepLock);
        state.sleepLock = -1;
    }
}

int OnInhibitReply(sd_bus_message *reply, void *userdata, sd_bus_error *)
{
    auto &state = *static_cast<State *>(userdata);
    int fd = -1;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0)
        return 0;  // no lock: sleeps do not wait
    // The descriptor belongs to the message: keep a copy of it.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0)
        return 0;
    std::lock_guard<std::mutex> lock(state.lockMutex);
    if (state.sleepLock >= 0 || state.stopping)
        close(own);
    else
        state.sleepLock = own;
    return 0;
}

// Asks for the delay lock; the answer arrives on this thread later.
void TakeSleepLock(State &state)
{
    if (state.delayWho.empty())
        return;
    sd_bus_call_method_async(state.bus, nullptr, kLogin, kManagerPath, kManager, "Inhibit", &OnInhibitReply,
                             &state, "ssss", "sleep", state.delayWho.c_str(), state.delayWhy.c_str(), "delay");
}

// The bus checks the sender of a broadcast signal against the match, but a
// signal sent to this connection alone reaches it whatever the match says:
// only broadcasts can come from the login manager.
bool Broadcast(sd_bus_message *message)
{
    return sd_bus_message_get_destination(message) == nullptr;
}

int OnUnlock(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto &state = *static_cast<State *>(userdata);
    if (Broadcast(message) && !state.stopping)
        state.onEvent(SessionEvent::Unlocked);
    return 0;
}

int OnPrepareForSleep(sd_bus_message *message, void *userdata, sd_bus_error *)
{
    auto &state = *static_cast<State *>(userdata);
    int going = 0;
    if (!Broadcast(message) || sd_bus_message_read(message, "b", &going) < 0)
        return 0;
    if (state.stopping)
        return 0;
    // Sent with true before the sleep and with false after it.
    if (going) {
        {
            std::lock_guard<std::mutex> lock(state.lockMutex);
            state.sleepWaiting = state.sleepLock >= 0;
        }
        state.sleepDeadlineUs =
            MonotonicUs() + static_cast<std::uint64_t>(SessionEventListener::kSleepDelayBound.count()) * 1000u;
        state.onEvent(SessionEvent::Suspending);
        return 0;
    }
    // A lock the sleep did not wait for is given back before the new one.
    ReleaseSleepLock(state);
    TakeSleepLock(state);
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
    // Only the login manager's own signals count, not those of any other
    // client of the bus.
    const int unlock = sd_bus_match_signal(state.bus, nullptr, kLogin, session.empty() ? nullptr : session.c_str(),
                                           "org.freedesktop.login1.Session", "Unlock", &OnUnlock, &state);
    const int sleep = sd_bus_match_signal(state.bus, nullptr, kLogin, kManagerPath, kManager, "PrepareForSleep",
                                          &OnPrepareForSleep, &state);
    if (sleep >= 0)
        TakeSleepLock(state);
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
        if (sd_bus_get_timeout(state.bus, &timeout) <= 0)
            timeout = UINT64_MAX;
        bool sleepWaiting;
        {
            std::lock_guard<std::mutex> lock(state.lockMutex);
            sleepWaiting = state.sleepWaiting;
        }
        if (sleepWaiting && state.sleepDeadlineUs < timeout)
            timeout = state.sleepDeadlineUs;
        int milliseconds = -1;
        const std::uint64_t nowUs = MonotonicUs();
        if (timeout != UINT64_MAX)
            milliseconds = timeout > nowUs ? static_cast<int>((timeout - nowUs + 999) / 1000) : 0;
        if (poll(fds, 2, milliseconds) < 0 && errno != EINTR)
            return;
        // The program took too long to get ready: the sleep goes ahead.
        if (sleepWaiting && MonotonicUs() >= state.sleepDeadlineUs)
            ReleaseSleepLock(state, true);
    }
}

} // namespace

SessionEventListener::SessionEventListener(std::function<void(SessionEvent)> onEvent, std::string sleepDelayWho,
                                           std::string sleepDelayWhy)
    : state_(std::make_unique<State>())
{
    state_->onEvent = std::move(onEvent);
    if (!sleepDelayWhy.empty()) {
        state_->delayWho = std::move(sleepDelayWho);
        state_->delayWhy = std::move(sleepDelayWhy);
    }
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
    ReleaseSleepLock(*state_);
    if (state_->bus != nullptr) {
        sd_bus_flush_close_unref(state_->bus);
        state_->bus = nullptr;
    }
}

void SessionEventListener::ReadyForSleep()
{
    ReleaseSleepLock(*state_, true);
}

} // namespace platform
