// The sound server and login manager listeners and the session's idle time
// where there is none of them: they start, hear nothing and stop at once,
// also when stopped twice, and the idle time has no answer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/AudioEndpoints.h"
#include "platform/SessionEvents.h"
#include "platform/SessionIdleTime.h"

namespace {

// Points the clients at servers that do not exist while it lives.
class NoServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("PULSE_SERVER", "unix:/nonexistent/parlevox-test/native", 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/parlevox-test/bus", 1);
        const char *session = getenv("DBUS_SESSION_BUS_ADDRESS");
        savedSessionBus_ = session != nullptr ? std::optional<std::string>(session) : std::nullopt;
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parlevox-test/session-bus", 1);
    }
    void TearDown() override
    {
        unsetenv("PULSE_SERVER");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (savedSessionBus_)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedSessionBus_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::optional<std::string> savedSessionBus_;
};

} // namespace

TEST_F(NoServers, ListenersStartHearNothingAndStop)
{
    std::atomic<int> heard {0};
    const auto started = std::chrono::steady_clock::now();
    {
        platform::AudioEndpointListener devices([&heard] { ++heard; });
        platform::SessionEventListener session([&heard](platform::SessionEvent) { ++heard; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        devices.Shutdown();
        session.Shutdown();
        devices.Shutdown();
        session.Shutdown();
    }  // and once more by the destructors
    EXPECT_EQ(heard.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(NoServers, SessionIdleTimeHasNoAnswerWithoutASessionBus)
{
    std::atomic<int> answers {0};
    std::atomic<int> idleTimes {0};
    platform::SessionIdleTime idle([&](std::optional<std::uint64_t> idleMs) {
        ++answers;
        if (idleMs)
            ++idleTimes;
    });
    idle.Ask();
    for (int i = 0; i < 200 && answers.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto started = std::chrono::steady_clock::now();
    idle.Shutdown();
    idle.Shutdown();
    idle.Ask();  // after the end: nothing, and no answer
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(idleTimes.load(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}
