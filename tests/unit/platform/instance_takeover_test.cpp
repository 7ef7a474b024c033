// An instance that runs beside the one owning the instance channel takes the
// channel over when the owner ends, also when the owner is killed and leaves
// its socket behind.
#include "platform/SingleInstance.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace {

std::int64_t Answer(const std::string &name)
{
    platform::InstanceConnection connection;
    if (!connection.Open(name))
        return -1;
    return connection.Send(platform::InstanceRequest::Show).value_or(-1);
}

TEST(InstanceTakeOver, AKilledOwnersChannelGoesToTheWaitingInstance)
{
    TempFolder folder;
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    const std::string name = "TEST-" + std::to_string(::getpid()) + "-takeover";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t owner = ::fork();
    if (owner == 0) {
        ::close(ready[0]);
        platform::InstanceEndpoint endpoint;
        if (!endpoint.Publish(name, [](platform::InstanceRequest, std::uint64_t,
                                       const std::vector<std::uint8_t> &) -> std::int64_t { return ::getpid(); }))
            ::_exit(1);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(2);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(Answer(name), owner);

    platform::InstanceEndpoint waiting;
    ASSERT_TRUE(waiting.Publish(name, [](platform::InstanceRequest, std::uint64_t,
                                         const std::vector<std::uint8_t> &) -> std::int64_t { return 1; }));
    EXPECT_EQ(Answer(name), owner);  // the owner still serves

    ASSERT_EQ(::kill(owner, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(owner, &status, 0), owner);
    // Its socket file stays; the waiting instance puts its own in its place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::int64_t answer = -1;
    while ((answer = Answer(name)) != 1 && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    EXPECT_EQ(answer, 1);
    waiting.Join();
    EXPECT_EQ(Answer(name), -1);  // alone, it removed its socket as it ended
}

} // namespace
