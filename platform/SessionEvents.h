#pragma once
// The desktop session's events that may have changed the sound devices: the
// session is unlocked (someone came back to the console) and the machine
// resumed from sleep. Heard from the login manager (logind) over the system's
// D-Bus on a thread of their own; without a bus or a login manager nothing is
// heard.

#include <functional>
#include <memory>

namespace platform {

enum class SessionEvent {
    Unlocked,  // this session was unlocked
    Resumed,   // the machine woke from sleep
};

class SessionEventListener {
public:
    // The handler runs on the listener's thread: it must only post.
    explicit SessionEventListener(std::function<void(SessionEvent)> onEvent);
    ~SessionEventListener();
    SessionEventListener(const SessionEventListener &) = delete;
    SessionEventListener &operator=(const SessionEventListener &) = delete;

    // Stops listening and joins the thread; safe to call more than once.
    void Shutdown();

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform
