#pragma once
// The desktop session's events: the session is unlocked (someone came back to
// the console), the machine is about to sleep, and it resumed from sleep.
// Heard from the login manager (logind) over the system's D-Bus on a thread of
// their own; without a bus or a login manager nothing is heard.
//
// With a name to show, the listener also holds the login manager's "delay"
// lock on sleep: a sleep then waits until the program says it is ready
// (ReadyForSleep) or a short while has passed, whichever comes first, and
// the lock is taken again after the resume.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class SessionEvent {
    Unlocked,    // this session was unlocked
    Suspending,  // the machine is about to sleep
    Resumed,     // the machine woke from sleep
};

class SessionEventListener {
public:
    // The longest a sleep waits for ReadyForSleep; the login manager has a
    // bound of its own (5 s unless configured otherwise).
    static constexpr std::chrono::milliseconds kSleepDelayBound {3000};

    // The handler runs on the listener's thread: it must only post. With a
    // non-empty sleepDelayWho (the program's name) and sleepDelayWhy (what
    // it does before sleeping), the sleep is delayed as described above.
    explicit SessionEventListener(std::function<void(SessionEvent)> onEvent, std::string sleepDelayWho = {},
                                  std::string sleepDelayWhy = {});
    ~SessionEventListener();
    SessionEventListener(const SessionEventListener &) = delete;
    SessionEventListener &operator=(const SessionEventListener &) = delete;

    // Stops listening and joins the thread; safe to call more than once.
    void Shutdown();

    // What had to be done before a sleep (after Suspending) is done: the
    // sleep may go ahead. From any thread; does nothing when no sleep waits.
    void ReadyForSleep();

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform
