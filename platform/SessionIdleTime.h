#pragma once
// The desktop session's own idle time: how long ago the user last pressed a
// key or moved or pressed the pointer anywhere in the session, as the
// compositor counts it. GNOME's compositor (mutter, also Debian's default
// desktop) offers it on the session bus as org.gnome.Mutter.IdleMonitor.
// Asked on a thread of its own, so that a slow bus never holds up the
// program; without a session bus or such a service there is no answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class SessionIdleTime {
public:
    // The longest one question waits for its answer.
    static constexpr std::uint64_t kAnswerBoundMs = 2000;

    // onAnswer runs on the thread with the idle time in milliseconds, or
    // none when the session did not say: it must only post.
    explicit SessionIdleTime(std::function<void(std::optional<std::uint64_t> idleMs)> onAnswer);
    ~SessionIdleTime();
    SessionIdleTime(const SessionIdleTime &) = delete;
    SessionIdleTime &operator=(const SessionIdleTime &) = delete;

    // Asks the session once more; from any thread. Questions asked while
    // one is out are answered by one more question after it.
    void Ask();
    // Stops the thread (an answer under way is dropped); safe to call more
    // than once.
    void Shutdown();

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform
