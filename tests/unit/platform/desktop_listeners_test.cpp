// The sound server and login manager listeners where there is neither: they
// start, hear nothing and stop at once, also when stopped twice.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/AudioEndpoints.h"
#include "platform/SessionEvents.h"

namespace {

// Points the clients at servers that do not exist while it lives.
class NoServers : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("PULSE_SERVER", "unix:/nonexistent/parlevox-test/native", 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/parlevox-test/bus", 1);
    }
    void TearDown() override
    {
        unsetenv("PULSE_SERVER");
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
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
