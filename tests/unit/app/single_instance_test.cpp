#include "platform/SingleInstance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace {

// Each test gets its own runtime folder.
class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
        name_ = "TEST-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    TempFolder temp_;
    const std::string folder_ = temp_.path();
    std::string name_;
};

TEST_F(SingleInstance, RuntimeFolderIsTheUsersPrivateOne)
{
    EXPECT_EQ(platform::InstanceRuntimeFolder(), folder_);
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string fallback = platform::InstanceRuntimeFolder();
    EXPECT_EQ(fallback, "/tmp/parlevox-" + std::to_string(::geteuid()));
    struct stat st {};
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A runtime folder that another user owns is not ours to hold the marker and
// the channel, however private its mode: the private fallback is used.
TEST_F(SingleInstance, RuntimeFolderOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string theirs = folder_ + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ::setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);
    EXPECT_EQ(platform::InstanceRuntimeFolder(), "/tmp/parlevox-" + std::to_string(::geteuid()));
}

TEST_F(SingleInstance, MarkerTellsASecondStartAndDiesWithItsHolder)
{
    // A holder that is killed leaves its lock file behind, not its lock.
    const pid_t child = ::fork();
    if (child == 0) {
        bool exists = true;
        platform::CreateInstanceMarker(name_, exists);
        ::_exit(exists ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);

    bool exists = true;
    ASSERT_TRUE(platform::CreateInstanceMarker(name_, exists));
    EXPECT_FALSE(exists);
    ASSERT_TRUE(platform::CreateInstanceMarker(name_, exists));
    EXPECT_TRUE(exists);
}

TEST_F(SingleInstance, RequestIsHandledBeforeTheAnswerComes)
{
    std::atomic<int> handled {0};
    std::vector<std::uint8_t> received;
    platform::InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Publish(name_, [&](platform::InstanceRequest r, std::uint64_t kind,
                                            const std::vector<std::uint8_t> &data) -> std::int64_t {
        if (r != platform::InstanceRequest::CopyData)
            return 7;
        received = data;
        ++handled;
        return static_cast<std::int64_t>(kind) + 40;
    }));

    platform::InstanceConnection connection;
    ASSERT_TRUE(connection.Open(name_));
    const char16_t text[] = u"abc";  // three units and the zero unit: 8 bytes
    EXPECT_EQ(connection.Send(platform::InstanceRequest::CopyData, 1, text, sizeof text), 41);
    EXPECT_EQ(handled.load(), 1);  // already handled when the answer arrived
    EXPECT_EQ(received.size(), 8u);
    EXPECT_EQ(std::memcmp(received.data(), text, 8), 0);
    EXPECT_EQ(connection.Send(platform::InstanceRequest::Show), 7);  // same connection again
    endpoint.Join();

    struct stat st {};
    EXPECT_NE(::lstat((folder_ + "/" + name_ + ".sock").c_str(), &st), 0);  // removed
    platform::InstanceConnection late;
    EXPECT_FALSE(late.Open(name_));
}

TEST_F(SingleInstance, StaleSocketCountsAsNoInstanceAndIsReplaced)
{
    const std::string path = folder_ + "/" + name_ + ".sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, as after a kill

    platform::InstanceConnection stale;
    EXPECT_FALSE(stale.Open(name_));

    platform::InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Publish(name_, [](platform::InstanceRequest, std::uint64_t,
                                           const std::vector<std::uint8_t> &) -> std::int64_t { return 1; }));
    platform::InstanceConnection connection;
    ASSERT_TRUE(connection.Open(name_));
    EXPECT_EQ(connection.Send(platform::InstanceRequest::Close), 1);
}

// A runtime folder deep enough that the channel's address only just fits (a
// test harness's, or a user's own XDG_RUNTIME_DIR): the instance is still
// reached.
TEST_F(SingleInstance, ChannelWhoseAddressOnlyJustFitsIsPublished)
{
    const std::size_t longest = sizeof(sockaddr_un {}.sun_path) - 1;
    std::string deep = folder_ + "/";
    const std::size_t fixed = deep.size() + 1 + name_.size() + std::strlen(".sock");
    ASSERT_LT(fixed, longest);
    deep.append(longest - fixed, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    ASSERT_EQ((deep + "/" + name_ + ".sock").size(), longest);

    platform::InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Publish(name_, [](platform::InstanceRequest, std::uint64_t,
                                           const std::vector<std::uint8_t> &) -> std::int64_t { return 5; }));
    platform::InstanceConnection connection;
    ASSERT_TRUE(connection.Open(name_));
    EXPECT_EQ(connection.Send(platform::InstanceRequest::Show), 5);
}

TEST_F(SingleInstance, StopFromInsideTheHandlerStillAnswers)
{
    platform::InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Publish(name_, [&](platform::InstanceRequest, std::uint64_t,
                                            const std::vector<std::uint8_t> &) -> std::int64_t {
        endpoint.Stop();  // what closing the program does
        return 5;
    }));
    platform::InstanceConnection connection;
    ASSERT_TRUE(connection.Open(name_));
    EXPECT_EQ(connection.Send(platform::InstanceRequest::Close), 5);
    endpoint.Join();
}

TEST_F(SingleInstance, AnotherUserIsNotServed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    std::atomic<int> handled {0};
    platform::InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Publish(name_, [&](platform::InstanceRequest, std::uint64_t,
                                            const std::vector<std::uint8_t> &) -> std::int64_t {
        ++handled;
        return 1;
    }));
    // Open the way to the socket so that only the peer check stands between.
    const std::string path = folder_ + "/" + name_ + ".sock";
    ::chmod(folder_.c_str(), 0755);
    ::chmod(path.c_str(), 0666);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        const std::uint32_t header[4] = {2, 0, 0, 0};  // a Show request
        if (::send(fd, header, sizeof header, MSG_NOSIGNAL) != sizeof header)
            ::_exit(0);  // dropped before it was read: refused
        std::int64_t answer = 0;
        ::_exit(::recv(fd, &answer, sizeof answer, 0) == sizeof answer ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(handled.load(), 0);
    endpoint.Join();
}

// A second start that stalls holds up nobody and is dropped in time.
TEST_F(SingleInstance, StalledSenderDelaysNobodyAndIsDropped)
{
    platform::InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Publish(name_, [](platform::InstanceRequest, std::uint64_t,
                                           const std::vector<std::uint8_t> &) -> std::int64_t { return 3; }));
    const std::string path = folder_ + "/" + name_ + ".sock";
    auto connectRaw = [&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    };
    const int silent = connectRaw();   // sends nothing
    const int dribbler = connectRaw(); // sends a byte of its header now and then
    ASSERT_EQ(::send(dribbler, "\x02", 1, MSG_NOSIGNAL), 1);

    const auto start = std::chrono::steady_clock::now();
    platform::InstanceConnection connection;
    ASSERT_TRUE(connection.Open(name_));
    EXPECT_EQ(connection.Send(platform::InstanceRequest::Show), 3);
    // Well below the time after which the stalled ones are dropped, with
    // room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(platform::InstanceEndpoint::kRequestTimeoutMs * 3 / 4));

    // Both are dropped once their request is not whole in time, however
    // often a byte arrives.
    for (int i = 0; i < 3; ++i) {
        ::usleep(800 * 1000);
        ::send(dribbler, "", 1, MSG_NOSIGNAL);
    }
    char byte = 0;
    timeval wait {1, 0};
    ::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(dribbler, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0);
    EXPECT_LE(::recv(dribbler, &byte, 1, 0), 0);
    ::close(silent);
    ::close(dribbler);
    endpoint.Join();
}

// The parent's ends of the pipes to the running starts: a child closes them,
// so that a start sees its pipe close when the parent closes it.
std::vector<int> parentPipeEnds;

void CloseParentPipeEnds()
{
    for (int fd : parentPipeEnds)
        ::close(fd);
}

// A start of the program in a child process, as the program decides at its
// start: hand over to the instance that answers, or run as an instance (the
// first, or one beside an instance that has not published yet).
class Start {
public:
    // Claims at once; runs as an instance publishing once Go() is called,
    // until End().
    explicit Start(const std::string &name)
    {
        int report[2], go[2];
        EXPECT_EQ(::pipe(report), 0);
        EXPECT_EQ(::pipe(go), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            CloseParentPipeEnds();
            ::close(report[0]);
            ::close(go[1]);
            bool exists = false;
            platform::CreateInstanceMarker(name, exists);
            platform::InstanceConnection connection;
            if (exists && connection.Open(name))
                ::_exit(1);  // handed over: not what these starts are for
            if (exists && !platform::JoinInstanceMarker(name))
                ::_exit(2);
            const char runs = 'r';
            if (::write(report[1], &runs, 1) != 1)
                ::_exit(3);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(4);
            platform::InstanceEndpoint endpoint;
            if (!endpoint.Publish(name, [](platform::InstanceRequest, std::uint64_t,
                                           const std::vector<std::uint8_t> &) -> std::int64_t { return ::getpid(); }))
                ::_exit(5);
            while (::read(go[0], &byte, 1) > 0) {
            }
            endpoint.Join();
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(go[0]);
        char byte = 0;
        EXPECT_EQ(::read(report[0], &byte, 1), 1) << "the start does not run as an instance";
        ::close(report[0]);
        go_ = go[1];
        parentPipeEnds.push_back(go_);
    }
    void Go()
    {
        const char go = 'g';
        EXPECT_EQ(::write(go_, &go, 1), 1);
    }
    // Ends the instance and waits for its process; true when it ended well.
    bool End()
    {
        parentPipeEnds.erase(std::find(parentPipeEnds.begin(), parentPipeEnds.end(), go_));
        ::close(go_);
        int status = -1;
        return ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

// A later start in a child process: the pid of the instance it handed over
// to, 0 when it would run as the first instance, -1 when it would run beside
// an instance that does not answer.
pid_t LaterStart(const std::string &name)
{
    int answer[2];
    EXPECT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        CloseParentPipeEnds();
        ::close(answer[0]);
        bool exists = false;
        platform::CreateInstanceMarker(name, exists);
        platform::InstanceConnection connection;
        pid_t to = !exists ? 0 : -1;
        if (exists && connection.Open(name))
            to = static_cast<pid_t>(connection.Send(platform::InstanceRequest::Show).value_or(-1));
        ::_exit(::write(answer[1], &to, sizeof to) == sizeof to ? 0 : 1);
    }
    ::close(answer[1]);
    pid_t to = -2;
    EXPECT_EQ(::read(answer[0], &to, sizeof to), static_cast<ssize_t>(sizeof to));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return to;
}

// Three starts race: the second and third come before the first has
// published, and run beside it. Whichever ends, a later start always hands
// over to one that still runs, until the last has ended.
TEST_F(SingleInstance, RacingStartsLeaveARunningInstanceForEveryLaterStart)
{
    std::vector<std::unique_ptr<Start>> starts;
    for (int i = 0; i < 3; ++i)
        starts.push_back(std::make_unique<Start>(name_));
    starts[0]->Go();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    platform::InstanceConnection probe;
    while (!probe.Open(name_) && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    EXPECT_EQ(probe.Send(platform::InstanceRequest::Show), starts[0]->Pid());
    starts[1]->Go();
    starts[2]->Go();
    EXPECT_EQ(LaterStart(name_), starts[0]->Pid());

    // The first ends; then the one that took over ends.
    ASSERT_TRUE(starts[0]->End());
    const pid_t next = LaterStart(name_);
    ASSERT_TRUE(next == starts[1]->Pid() || next == starts[2]->Pid()) << "handed over to " << next;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LaterStart(name_), next);
    Start &second = *starts[next == starts[1]->Pid() ? 1 : 2];
    Start &third = *starts[next == starts[1]->Pid() ? 2 : 1];
    ASSERT_TRUE(second.End());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LaterStart(name_), third.Pid());

    // Once the last has ended, the next start is the first again.
    ASSERT_TRUE(third.End());
    EXPECT_EQ(LaterStart(name_), 0);
}

} // namespace
