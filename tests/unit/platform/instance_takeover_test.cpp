// An instance that runs beside the one owning the instance channel takes the
// channel over when the owner ends, also when the owner is killed and leaves
// its socket behind. A start made while the channel passes on reaches the
// next instance; a request that an instance has read is never sent again.
#include "platform/SingleInstance.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// The test's ends of the pipes to its children: every child closes them, so
// that a pipe ends when the test or the child it belongs to lets go of it.
std::vector<int> testPipeEnds;

void BecomeChild()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // none outlives a failed test
    for (int fd : testPipeEnds)
        ::close(fd);
}

// Reads exactly size bytes; false at the end of the pipe or after 20 s.
bool ReadWithin(int fd, void *data, std::size_t size)
{
    auto *bytes = static_cast<char *>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A request as an instance's handler got it.
struct Seen {
    platform::InstanceRequest request;
    std::vector<std::uint8_t> data;
    bool operator==(const Seen &other) const { return request == other.request && data == other.data; }
};

platform::InstanceMessage Dial(const std::u16string &text)
{
    const auto *units = reinterpret_cast<const std::uint8_t *>(text.c_str());
    return {platform::InstanceRequest::CopyData, 1, {units, units + (text.size() + 1) * 2}};
}

const platform::InstanceMessage kShow {platform::InstanceRequest::Show, 0, {}};

Seen SeenAs(const platform::InstanceMessage &message)
{
    return {message.request, message.data};
}

// What an instance's handler does with a request, after telling the test.
enum class Handling {
    Answer,   // answers with its process id
    EndAfter, // answers, and the instance ends after it (as "/exit" does)
    Hold,     // waits until released, then as EndAfter
    Stall,    // waits on its first request until released, then answers
              // every one as Answer does
    HoldEach, // waits on every request until released, then answers it
};

// A running instance in a child process. It holds the marker from the start
// and publishes when told to; its handler reports every request.
class ChildInstance {
public:
    ChildInstance(const std::string &name, Handling handling)
    {
        // Pipes to the child (commands, the handler's release) and from it
        // (what it has done, the requests its handler got).
        int commands[2], release[2], done[2], reports[2];
        for (int *p : {commands, release, done, reports})
            EXPECT_EQ(::pipe(p), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            BecomeChild();
            for (int fd : {commands[1], release[1], done[0], reports[0]})
                ::close(fd);
            RunChild(name, handling, commands[0], release[0], done[1], reports[1]);
        }
        for (int fd : {commands[0], release[0], done[1], reports[1]})
            ::close(fd);
        commands_ = commands[1];
        release_ = release[1];
        done_ = done[0];
        reports_ = reports[0];
        testPipeEnds.insert(testPipeEnds.end(), {commands_, release_, done_, reports_});
        char ready = 0;
        EXPECT_TRUE(ReadWithin(done_, &ready, 1) && ready == 'r') << "the instance does not run";
    }
    ~ChildInstance()
    {
        if (pid_ > 0)
            Kill();
        for (int fd : {commands_, release_, done_, reports_}) {
            testPipeEnds.erase(std::find(testPipeEnds.begin(), testPipeEnds.end(), fd));
            ::close(fd);
        }
    }
    ChildInstance(const ChildInstance &) = delete;
    ChildInstance &operator=(const ChildInstance &) = delete;

    bool Publish()
    {
        char published = 0;
        return ::write(commands_, "p", 1) == 1 && ReadWithin(done_, &published, 1) && published == 'p';
    }
    // The next request its handler got; nothing when none comes (or the
    // instance has ended).
    std::optional<Seen> NextRequest()
    {
        std::uint8_t request = 0;
        std::uint32_t size = 0;
        if (!ReadWithin(reports_, &request, 1) || !ReadWithin(reports_, &size, sizeof size))
            return std::nullopt;
        Seen seen {static_cast<platform::InstanceRequest>(request), std::vector<std::uint8_t>(size)};
        if (size > 0 && !ReadWithin(reports_, seen.data.data(), size))
            return std::nullopt;
        return seen;
    }
    void Release() { EXPECT_EQ(::write(release_, "g", 1), 1); }
    // Ends it and waits for its process; true when it ended well.
    bool End()
    {
        int status = -1;
        const bool ended = ::write(commands_, "e", 1) == 1 && ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    void Kill()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t Pid() const { return pid_; }

private:
    [[noreturn]] static void RunChild(const std::string &name, Handling handling, int commands, int release,
                                      int done, int reports)
    {
        bool exists = false;
        if (!platform::CreateInstanceMarker(name, exists) || (exists && !platform::JoinInstanceMarker(name)))
            ::_exit(2);
        platform::InstanceEndpoint endpoint;
        bool first = true;
        auto handler = [&](platform::InstanceRequest request, std::uint64_t,
                           const std::vector<std::uint8_t> &data) -> std::optional<std::int64_t> {
            const auto kind = static_cast<std::uint8_t>(request);
            const auto size = static_cast<std::uint32_t>(data.size());
            if (::write(reports, &kind, 1) != 1 || ::write(reports, &size, sizeof size) != sizeof size ||
                ::write(reports, data.data(), size) != static_cast<ssize_t>(size))
                ::_exit(3);
            char go = 0;
            const bool wait = handling == Handling::Hold || handling == Handling::HoldEach ||
                              (handling == Handling::Stall && first);
            first = false;
            if (wait && ::read(release, &go, 1) != 1)
                ::_exit(4);
            if (handling == Handling::EndAfter || handling == Handling::Hold)
                endpoint.Stop();
            return ::getpid();
        };
        if (::write(done, "r", 1) != 1)
            ::_exit(3);
        char command = 0;
        while (::read(commands, &command, 1) == 1 && command == 'p') {
            if (!endpoint.Publish(name, handler) || ::write(done, "p", 1) != 1)
                ::_exit(5);
        }
        endpoint.Join();
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int release_ = -1;
    int done_ = -1;
    int reports_ = -1;
};

// A second start in a child process handing the messages over; its exit
// status is 0 when it did, 1 when it would run as an instance itself, 2 or 3
// when the instance did not answer in time.
pid_t StartHandingOver(const std::string &name, const std::vector<platform::InstanceMessage> &messages)
{
    const pid_t child = ::fork();
    if (child == 0) {
        BecomeChild();
        switch (platform::HandOverToInstance(name, messages).outcome) {
        case platform::HandOverOutcome::HandedOver: ::_exit(0);
        case platform::HandOverOutcome::NoInstance: ::_exit(1);
        case platform::HandOverOutcome::NotRead: ::_exit(2);
        case platform::HandOverOutcome::ReadNotAnswered: ::_exit(3);
        }
        ::_exit(4);
    }
    return child;
}

// A second start in a child process with a time-out of its own: it tells how
// its hand-over went and how long it took, then stays, holding whatever it
// holds, until it is let go.
class TimedStart {
public:
    struct Report {
        platform::HandOverOutcome outcome;
        std::size_t failed;
        std::int64_t ms;
    };

    TimedStart(const std::string &name, const std::vector<platform::InstanceMessage> &messages,
               std::chrono::milliseconds timeout)
    {
        int report[2], stay[2];
        EXPECT_EQ(::pipe(report), 0);
        EXPECT_EQ(::pipe(stay), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            BecomeChild();
            ::close(report[0]);
            ::close(stay[1]);
            const auto start = std::chrono::steady_clock::now();
            const platform::HandOverResult result = platform::HandOverToInstance(name, messages, timeout);
            const Report done {result.outcome, result.failed,
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start).count()};
            if (::write(report[1], &done, sizeof done) != sizeof done)
                ::_exit(1);
            char byte = 0;
            while (::read(stay[0], &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(stay[0]);
        report_ = report[0];
        stay_ = stay[1];
        testPipeEnds.insert(testPipeEnds.end(), {report_, stay_});
    }
    ~TimedStart()
    {
        for (int fd : {report_, stay_}) {
            testPipeEnds.erase(std::find(testPipeEnds.begin(), testPipeEnds.end(), fd));
            ::close(fd);
        }
        ::waitpid(pid_, nullptr, 0);
    }
    TimedStart(const TimedStart &) = delete;
    TimedStart &operator=(const TimedStart &) = delete;

    // How it went; nothing when it did not say within 20 s.
    std::optional<Report> Result()
    {
        Report report {};
        if (!ReadWithin(report_, &report, sizeof report))
            return std::nullopt;
        return report;
    }

private:
    pid_t pid_ = -1;
    int report_ = -1;
    int stay_ = -1;
};

int ExitStatus(pid_t child)
{
    int status = -1;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceHandOver : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1); }

    // Whether no instance owns the channel (its lock beside the marker is
    // free), within 10 s.
    bool ChannelLetGo() const
    {
        const std::string lock = folder_.File(name_ + ".owner");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
            const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0)
                ::close(fd);
            if (free)
                return true;
            ::usleep(2000);
        }
        return false;
    }
    // Whether no process holds the instance marker.
    bool MarkerFree() const
    {
        const int fd = ::open(folder_.File(name_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    }
    // The pid that a later start's Show reaches, within 10 s.
    std::int64_t ServedBy(pid_t expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::int64_t answer = -1;
        while ((answer = Answer(name_)) != expected && std::chrono::steady_clock::now() < deadline)
            ::usleep(10000);
        return answer;
    }

    TempFolder folder_;
    const std::string name_ = "TEST-" + std::to_string(::getpid()) + "-handover";
};

// The owner ends after the first of a start's two requests, while a second
// instance holds the marker but has not published yet. The start's second
// request was never read: it goes to the second instance once that one has
// taken the channel over, and so does that of a start made in the gap. When
// no other instance runs, the owner removes its socket as it ends, and the
// start runs as an instance itself.
TEST_F(InstanceHandOver, AStartMadeWhileTheChannelPassesOnReachesTheNextInstance)
{
    for (const bool successor : {true, false}) {
        SCOPED_TRACE(successor ? "with a second instance" : "alone");
        ChildInstance owner(name_, Handling::EndAfter);
        ASSERT_TRUE(owner.Publish());
        std::optional<ChildInstance> next;
        if (successor)
            next.emplace(name_, Handling::Answer);
        const platform::InstanceMessage dial = Dial(u"sip:100@example.org");
        const pid_t start = StartHandingOver(name_, {kShow, dial});
        EXPECT_EQ(owner.NextRequest(), SeenAs(kShow));
        if (!successor) {
            EXPECT_EQ(ExitStatus(start), 1);
            EXPECT_TRUE(owner.End());
            EXPECT_EQ(owner.NextRequest(), std::nullopt);
            continue;
        }
        ASSERT_TRUE(ChannelLetGo());
        // The ending owner turns a connection away unread, and takes the
        // next one as well: a start made meanwhile tries again rather than
        // running as an instance of its own.
        for (int i = 0; i < 2; ++i) {
            platform::InstanceConnection probe;
            ASSERT_TRUE(probe.Open(name_)) << i;
            EXPECT_EQ(probe.Send(platform::InstanceRequest::Show), std::nullopt);
            EXPECT_TRUE(probe.LeftUnhandled());
        }
        const platform::InstanceMessage later = Dial(u"sip:200@example.org");
        const pid_t inGap = StartHandingOver(name_, {later});
        ASSERT_TRUE(next->Publish());

        EXPECT_EQ(ExitStatus(start), 0);
        EXPECT_EQ(ExitStatus(inGap), 0);
        std::vector<std::optional<Seen>> got {next->NextRequest(), next->NextRequest()};
        EXPECT_TRUE(std::count(got.begin(), got.end(), SeenAs(dial)) == 1 &&
                    std::count(got.begin(), got.end(), SeenAs(later)) == 1);
        EXPECT_TRUE(owner.End());
        EXPECT_EQ(owner.NextRequest(), std::nullopt);  // it handled the first request only
        EXPECT_EQ(ServedBy(next->Pid()), next->Pid());
        EXPECT_TRUE(next->End());
    }
}

// A slow owner, which ends while it handles a start's request, answers it;
// one killed meanwhile never does. Either way the start, told that its
// request was read, does not send it to the instance that takes over.
TEST_F(InstanceHandOver, ARequestThatWasReadIsNeverSentAgain)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "owner killed" : "slow owner");
        ChildInstance owner(name_, Handling::Hold);
        ASSERT_TRUE(owner.Publish());
        ChildInstance next(name_, Handling::Answer);
        ASSERT_TRUE(next.Publish());  // waits for the channel
        const platform::InstanceMessage dial = Dial(u"sip:300@example.org");
        const pid_t start = StartHandingOver(name_, {dial});
        EXPECT_EQ(owner.NextRequest(), SeenAs(dial));
        if (killed)
            owner.Kill();
        else
            owner.Release();
        EXPECT_EQ(ExitStatus(start), 0);  // handed over: it does not run as an instance
        // The first request the next owner gets is a later start's.
        EXPECT_EQ(ServedBy(next.Pid()), next.Pid());
        EXPECT_EQ(next.NextRequest(), SeenAs(kShow));
        if (!killed) {
            EXPECT_TRUE(owner.End());
        }
        EXPECT_TRUE(next.End());
    }
}

// An instance that holds the channel and does not answer in time: its
// handler is stuck on the start's first request (which it read), or the whole
// process is stopped (it read nothing, or did not even take the connection
// when its queue of connections was full). The start gives up after its
// time-out with word of which it was, tries none of its later requests and
// does not run as an instance beside it. The instance, once free again, has
// seen the first request at most: the next one it gets is a later start's.
TEST_F(InstanceHandOver, AStartThatGetsNoAnswerInTimeGivesUpWithoutRunningAsAnInstance)
{
    constexpr std::chrono::milliseconds kTimeout {300};
    const platform::InstanceMessage dial = Dial(u"sip:400@example.org");
    struct Case {
        const char *what;
        bool stopped;
        bool queueFull;
        Handling handling;
        std::vector<platform::InstanceMessage> messages;
        platform::HandOverOutcome outcome;
    };
    for (const Case &c : {Case {"handler stuck", false, false, Handling::Stall, {kShow, dial},
                                platform::HandOverOutcome::ReadNotAnswered},
                          Case {"instance stopped", true, false, Handling::Answer, {kShow, dial},
                                platform::HandOverOutcome::NotRead},
                          Case {"queue full", true, true, Handling::Answer, {kShow, dial},
                                platform::HandOverOutcome::NotRead},
                          // A start with nothing to hand over ("/hidden") is
                          // done when it finds the instance.
                          Case {"queue full, nothing to hand over", true, true, Handling::Answer, {},
                                platform::HandOverOutcome::HandedOver}}) {
        SCOPED_TRACE(c.what);
        ChildInstance owner(name_, c.handling);
        ASSERT_TRUE(owner.Publish());
        if (c.stopped) {
            ASSERT_EQ(::kill(owner.Pid(), SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(::waitpid(owner.Pid(), &status, WUNTRACED), owner.Pid());
            ASSERT_TRUE(WIFSTOPPED(status));
        }
        // Connections that wait to be taken, until no more fit.
        std::vector<int> waiting;
        if (c.queueFull) {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const std::string path = folder_.File(name_ + ".sock");
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            for (int i = 0; i < 64; ++i) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
                    ::close(fd);
                    break;
                }
                waiting.push_back(fd);
            }
            ASSERT_LT(waiting.size(), 64u) << "the queue of connections never filled";
        }
        TimedStart start(name_, c.messages, kTimeout);
        const std::optional<TimedStart::Report> report = start.Result();
        ASSERT_TRUE(report.has_value()) << "the start did not give up";
        EXPECT_EQ(report->outcome, c.outcome);
        EXPECT_EQ(report->failed, 0u);
        EXPECT_GE(report->ms, kTimeout.count());
        EXPECT_LT(report->ms, 5000);  // its own time-out, not the usual one

        for (int fd : waiting)
            ::close(fd);
        if (c.stopped)
            ASSERT_EQ(::kill(owner.Pid(), SIGCONT), 0);
        else
            owner.Release();
        const platform::InstanceMessage later = Dial(u"sip:500@example.org");
        platform::InstanceConnection probe;
        ASSERT_TRUE(probe.Open(name_));
        EXPECT_EQ(probe.Send(later.request, later.dataKind, later.data.data(),
                             static_cast<std::uint32_t>(later.data.size())),
                  owner.Pid());
        if (!c.stopped) {
            EXPECT_EQ(owner.NextRequest(), SeenAs(kShow));
        }
        EXPECT_EQ(owner.NextRequest(), SeenAs(later));

        // The start, still running, holds no marker: once the instance has
        // ended, none is held.
        EXPECT_TRUE(owner.End());
        EXPECT_TRUE(MarkerFree());
    }
}

// The time-out bounds the whole hand-over, not each of its steps: an
// instance that answers the first request only after half of it, and then
// takes the second and never answers, is given up at the time-out.
TEST_F(InstanceHandOver, TheTimeOutCountsFromTheStartOfTheHandOver)
{
    constexpr std::chrono::milliseconds kTimeout {2000};
    ChildInstance owner(name_, Handling::HoldEach);
    ASSERT_TRUE(owner.Publish());
    const platform::InstanceMessage dial = Dial(u"sip:600@example.org");
    const auto begun = std::chrono::steady_clock::now();
    TimedStart start(name_, {kShow, dial}, kTimeout);
    EXPECT_EQ(owner.NextRequest(), SeenAs(kShow));
    std::this_thread::sleep_until(begun + kTimeout / 2);
    owner.Release();
    EXPECT_EQ(owner.NextRequest(), SeenAs(dial));
    const std::optional<TimedStart::Report> report = start.Result();
    ASSERT_TRUE(report.has_value()) << "the start did not give up";
    EXPECT_EQ(report->outcome, platform::HandOverOutcome::ReadNotAnswered);
    EXPECT_EQ(report->failed, 1u);
    EXPECT_GE(report->ms, kTimeout.count());
    // Each step on its own time-out would wait 1.5 times as long.
    EXPECT_LT(report->ms, kTimeout.count() * 14 / 10);
    owner.Release();
    EXPECT_TRUE(owner.End());
    EXPECT_TRUE(MarkerFree());
}

} // namespace
