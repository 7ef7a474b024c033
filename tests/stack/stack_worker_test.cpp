// The stack's one worker thread waits for the stack's events without polling:
// idle, it sleeps; a timer scheduled or a socket armed from another thread
// wakes it at once, although its wait began before them (the linker's wraps
// of the stack's timer and I/O queue calls, app/CMakeLists.txt), also after
// wake-ups piled up while it was busy, and also when another thread handled
// the stack's events meanwhile (as the stack's blocking waits do).
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/stack/stack_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker's thread id; 0 when there is no worker.
pid_t WorkerThread()
{
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    pid_t worker = 0;
    while (const dirent *task = readdir(tasks)) {
        std::string name;
        std::getline(std::ifstream(std::string("/proc/self/task/") + task->d_name + "/comm"), name);
        if (name == "sip_worker")
            worker = static_cast<pid_t>(std::atol(task->d_name));
    }
    closedir(tasks);
    return worker;
}

// The worker's voluntary context switches, each the end of one wait; -1 when
// there is no worker.
long WorkerWakeUps()
{
    const pid_t worker = WorkerThread();
    if (worker == 0)
        return -1;
    long count = -1;
    std::ifstream status("/proc/self/task/" + std::to_string(worker) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            count = std::stol(line.substr(line.find(':') + 1));
    return count;
}

// Polls COND every 5 ms for at most LIMIT.
template <class Cond>
bool WaitFor(Cond cond, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!cond() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return cond();
}

// The worker's wake-ups once it has not woken for half a second (at most
// 10 s from now): past the start's own events.
long SettledWakeUps()
{
    long last = WorkerWakeUps();
    auto still = Clock::now();
    const auto end = still + std::chrono::seconds(10);
    // The worker takes its name once it first runs: until then it is not
    // found (-1).
    while (Clock::now() < end && (last == -1 || Clock::now() - still < std::chrono::milliseconds(500))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = WorkerWakeUps();
        if (now != last) {
            last = now;
            still = Clock::now();
        }
    }
    return last;
}

// Right after the start the worker has begun its longest wait (10 s): what
// wakes it within this bound was woken by the call that armed it.
constexpr std::chrono::milliseconds kPrompt{3000};

class StackWorkerTest : public StackFixture {};

std::atomic<bool> workerHeld{false};
std::atomic<bool> releaseWorker{false};
std::atomic<int> fired{0};

// Keeps the worker in this timer until the test lets it go.
void HoldWorker(pj_timer_heap_t *, pj_timer_entry *)
{
    workerHeld = true;
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!releaseWorker && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CountFired(pj_timer_heap_t *, pj_timer_entry *)
{
    ++fired;
}

class StackWorkerPileTest : public StackFixture {
protected:
    void TearDown() override
    {
        // Nothing of this test may stay scheduled once the test is over.
        releaseWorker = true;
        if (pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt()) {
            pjsip_endpt_cancel_timer(endpoint, &hold_);
            pjsip_endpt_cancel_timer(endpoint, &last_);
            for (pj_timer_entry &entry : burst_)
                pjsip_endpt_cancel_timer(endpoint, &entry);
        }
        StackFixture::TearDown();
    }

    pj_timer_entry hold_ {};
    pj_timer_entry last_ {};
    std::vector<pj_timer_entry> burst_ = std::vector<pj_timer_entry>(200);
};

} // namespace

TEST_F(StackWorkerTest, IdleItSleeps)
{
    ASSERT_TRUE(Start());
    const long before = SettledWakeUps();
    ASSERT_NE(before, -1);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A worker that polled would wake a hundred times a second.
    EXPECT_LE(WorkerWakeUps() - before, 2);
}

TEST_F(StackWorkerTest, ATimerScheduledFromAnotherThreadWakesIt)
{
    ASSERT_TRUE(Start());
    std::atomic<bool> fired{false};
    pj_timer_entry entry;
    pj_timer_entry_init(&entry, 0, &fired, [](pj_timer_heap_t *, pj_timer_entry *e) {
        static_cast<std::atomic<bool> *>(e->user_data)->store(true);
    });
    const pj_time_val delay = {0, 100};
    ASSERT_EQ(pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &entry, &delay), PJ_SUCCESS);
    EXPECT_TRUE(WaitFor([&] { return fired.load(); }, kPrompt));
    if (!fired)
        pjsip_endpt_cancel_timer(pjsua_get_pjsip_endpt(), &entry);
}

TEST_F(StackWorkerTest, ASocketArmedFromAnotherThreadWakesIt)
{
    ASSERT_TRUE(Start());
    pj_sock_t sock = PJ_INVALID_SOCKET;
    ASSERT_EQ(pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &sock), PJ_SUCCESS);
    pj_sockaddr_in address;
    pj_str_t loopback = pj_str(const_cast<char *>("127.0.0.1"));
    ASSERT_EQ(pj_sockaddr_in_init(&address, &loopback, 0), PJ_SUCCESS);
    ASSERT_EQ(pj_sock_bind(sock, &address, sizeof address), PJ_SUCCESS);
    int length = sizeof address;
    ASSERT_EQ(pj_sock_getsockname(sock, &address, &length), PJ_SUCCESS);

    pj_pool_t *pool = pjsua_pool_create("worker_test", 512, 512);
    std::atomic<pj_ssize_t> received{0};
    pj_ioqueue_callback callbacks{};
    callbacks.on_read_complete = [](pj_ioqueue_key_t *key, pj_ioqueue_op_key_t *, pj_ssize_t bytes) {
        static_cast<std::atomic<pj_ssize_t> *>(pj_ioqueue_get_user_data(key))->store(bytes);
    };
    pj_ioqueue_key_t *key = nullptr;
    ASSERT_EQ(pj_ioqueue_register_sock(pool, pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt()), sock, &received,
                                       &callbacks, &key),
              PJ_SUCCESS);
    pj_ioqueue_op_key_t op;
    pj_ioqueue_op_key_init(&op, sizeof op);
    char buffer[16];
    pj_ssize_t size = sizeof buffer;
    ASSERT_EQ(pj_ioqueue_recv(key, &op, buffer, &size, 0), PJ_EPENDING);

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(sender, -1);
    EXPECT_EQ(sendto(sender, "ping", 4, 0, reinterpret_cast<const sockaddr *>(&address), sizeof address), 4);
    close(sender);
    EXPECT_TRUE(WaitFor([&] { return received.load() == 4; }, kPrompt));
    pj_ioqueue_unregister(key);  // closes the socket
    pj_pool_release(pool);
}

TEST_F(StackWorkerPileTest, TimerFromAnotherThreadFiresAtOnceAfterAPileOfWakeUps)
{
    workerHeld = false;
    releaseWorker = false;
    fired = 0;
    ASSERT_TRUE(Start());
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    const pj_time_val now = {0, 0};
    pj_timer_entry_init(&hold_, 0, nullptr, &HoldWorker);
    ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &hold_, &now), PJ_SUCCESS);
    ASSERT_TRUE(WaitFor([] { return workerHeld.load(); }, std::chrono::seconds(30)));

    // Each timer scheduled here wakes the worker once: while it is held, the
    // wake-ups pile up far beyond what it reads in one go.
    for (pj_timer_entry &entry : burst_) {
        pj_timer_entry_init(&entry, 0, nullptr, &CountFired);
        ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &entry, &now), PJ_SUCCESS);
    }
    releaseWorker = true;
    ASSERT_TRUE(WaitFor([this] { return fired == static_cast<int>(burst_.size()); }, std::chrono::seconds(30)));

    // The worker sleeps again; the next timer from here must wake it, long
    // before its sleep would end by itself.
    pj_timer_entry_init(&last_, 0, nullptr, &CountFired);
    ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &last_, &now), PJ_SUCCESS);
    EXPECT_TRUE(WaitFor([this] { return fired == static_cast<int>(burst_.size()) + 1; }, kPrompt));
}

namespace {

// A timer that a thread of its own schedules again and again, each time
// once the worker has fired it.
struct Relay {
    pj_timer_entry entry {};
    std::atomic<bool> due {false};  // scheduled, not fired yet
    std::atomic<bool> stalled {false};
    std::thread thread;
};

class StackWorkerRelayTest : public StackFixture {
protected:
    void TearDown() override
    {
        stop_ = true;
        for (Relay &relay : relays_)
            if (relay.thread.joinable())
                relay.thread.join();
        if (pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt()) {
            for (Relay &relay : relays_)
                pjsip_endpt_cancel_timer(endpoint, &relay.entry);
            pjsip_endpt_cancel_timer(endpoint, &last_);
        }
        StackFixture::TearDown();
    }

    // Each relay thread keeps its timer going until the stop; one that waits
    // a second for its timer stops and says so.
    void StartRelays()
    {
        stop_ = false;
        for (Relay &relay : relays_) {
            pj_timer_entry_init(&relay.entry, 0, &relay, [](pj_timer_heap_t *, pj_timer_entry *e) {
                static_cast<Relay *>(e->user_data)->due = false;
            });
            relay.stalled = false;
            relay.thread = std::thread([this, &relay] {
                const pj_time_val now = {0, 0};
                while (!stop_) {
                    relay.due = true;
                    if (pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &relay.entry, &now) != PJ_SUCCESS) {
                        relay.due = false;
                        relay.stalled = true;
                        return;
                    }
                    const auto end = Clock::now() + std::chrono::seconds(1);
                    while (relay.due && Clock::now() < end)
                        std::this_thread::yield();
                    if (relay.due) {
                        relay.stalled = true;
                        return;
                    }
                }
            });
        }
    }
    void StopRelays()
    {
        stop_ = true;
        for (Relay &relay : relays_)
            relay.thread.join();
    }

    std::atomic<bool> stop_ {false};
    Relay relays_[4];
    pj_timer_entry last_ {};
};

} // namespace

// Wake-ups from several threads while the worker handles the events they
// bring, for a while, then one more: the worker must take that one within
// 100 ms. Its wake-up is written only while no other is pending; a pending
// one that the worker read without clearing the mark (a wake-up written in
// between) would leave the mark set with nothing to read, and no wake-up
// would ever be written again.
TEST_F(StackWorkerRelayTest, AWakeUpAfterManyFromSeveralThreadsIsTakenAtOnce)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(SettledWakeUps(), -1);
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    std::atomic<std::int64_t> firedAt{0};
    pj_timer_entry_init(&last_, 0, &firedAt, [](pj_timer_heap_t *, pj_timer_entry *e) {
        static_cast<std::atomic<std::int64_t> *>(e->user_data)->store(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    });
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StartRelays();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        StopRelays();
        for (const Relay &relay : relays_)
            ASSERT_FALSE(relay.stalled) << "a timer from another thread waited a second for the worker";
        // The worker goes back to its long wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        firedAt = 0;
        const pj_time_val now = {0, 0};
        const auto scheduled = Clock::now();
        ASSERT_EQ(pjsip_endpt_schedule_timer(endpoint, &last_, &now), PJ_SUCCESS);
        ASSERT_TRUE(WaitFor([&] { return firedAt.load() != 0; }, std::chrono::seconds(11)));
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::time_point(std::chrono::nanoseconds(firedAt.load())) - scheduled);
        ASSERT_LE(late.count(), 100) << "ms: the last wake-up was taken that late";
    }
}

namespace {

using Nanoseconds = std::chrono::nanoseconds;

Nanoseconds Now()
{
    return std::chrono::duration_cast<Nanoseconds>(Clock::now().time_since_epoch());
}

// While it lives, the worker and this thread share this thread's CPU, and
// the worker runs with the batch policy: a wake-up makes it ready to run, but
// it does not take the CPU from this thread, which goes on and handles the
// stack's events itself first. So the wake-up is there for this thread's
// poll to take, every time (as the stack's blocking waits poll on the thread
// that waits while the worker may wait too).
class WorkerBehindThisThread {
public:
    explicit WorkerBehindThisThread(pid_t worker) : worker_(worker)
    {
        sched_getaffinity(0, sizeof mine_, &mine_);
        sched_getaffinity(worker_, sizeof workers_, &workers_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        const sched_param none{};
        held_ = sched_setaffinity(0, sizeof one, &one) == 0 && sched_setaffinity(worker_, sizeof one, &one) == 0 &&
                sched_setscheduler(worker_, SCHED_BATCH, &none) == 0;
    }
    ~WorkerBehindThisThread()
    {
        const sched_param none{};
        sched_setscheduler(worker_, SCHED_OTHER, &none);
        sched_setaffinity(worker_, sizeof workers_, &workers_);
        sched_setaffinity(0, sizeof mine_, &mine_);
    }
    bool Held() const { return held_; }

private:
    pid_t worker_;
    cpu_set_t mine_;
    cpu_set_t workers_;
    bool held_ = false;
};

// One socket read and one timer armed from the test's thread; each records
// when the stack handled it. Beside them a plain thread waits for the same
// moments (a datagram sent beside the stack's, the timer's due time): how
// late it wakes is what the machine's load alone costs a thread then.
struct Arming {
    pj_pool_t *pool = nullptr;
    pj_sock_t sock = PJ_INVALID_SOCKET;
    pj_ioqueue_key_t *key = nullptr;
    pj_ioqueue_op_key_t op;
    char buffer[16];
    pj_sockaddr_in address;
    pj_timer_entry timer;
    Nanoseconds timerDue{0};
    std::atomic<std::int64_t> readAt{0};   // ns; 0 until handled
    std::atomic<std::int64_t> firedAt{0};  // ns; 0 until handled
    int referenceSocket = -1;
    sockaddr_in referenceAddress{};
    std::atomic<std::int64_t> referenceReadAt{0};
    std::atomic<std::int64_t> referenceWokeAt{0};
    std::thread referenceReader;
    std::thread referenceSleeper;

    ~Arming()
    {
        if (referenceReader.joinable())
            referenceReader.join();
        if (referenceSleeper.joinable())
            referenceSleeper.join();
        if (referenceSocket != -1)
            close(referenceSocket);
        if (pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt())
            pjsip_endpt_cancel_timer(endpoint, &timer);
        if (key != nullptr)
            pj_ioqueue_unregister(key);  // closes the socket
        else if (sock != PJ_INVALID_SOCKET)
            pj_sock_close(sock);
        if (pool != nullptr)
            pj_pool_release(pool);
    }

    // A UDP socket on 127.0.0.1 with a read pending, and a timer due in
    // DELAY; the stack's calls that arm them wake the worker.
    bool Arm(std::chrono::milliseconds delay)
    {
        pj_str_t loopback = pj_str(const_cast<char *>("127.0.0.1"));
        int length = sizeof address;
        if (pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &sock) != PJ_SUCCESS ||
            pj_sockaddr_in_init(&address, &loopback, 0) != PJ_SUCCESS ||
            pj_sock_bind(sock, &address, sizeof address) != PJ_SUCCESS ||
            pj_sock_getsockname(sock, &address, &length) != PJ_SUCCESS)
            return false;
        pool = pjsua_pool_create("worker_arming", 512, 512);
        pj_ioqueue_callback callbacks{};
        callbacks.on_read_complete = [](pj_ioqueue_key_t *k, pj_ioqueue_op_key_t *, pj_ssize_t) {
            static_cast<Arming *>(pj_ioqueue_get_user_data(k))->readAt = Now().count();
        };
        if (pool == nullptr || pj_ioqueue_register_sock(pool, pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt()), sock,
                                                        this, &callbacks, &key) != PJ_SUCCESS)
            return false;
        pj_ioqueue_op_key_init(&op, sizeof op);
        pj_ssize_t size = sizeof buffer;
        if (pj_ioqueue_recv(key, &op, buffer, &size, 0) != PJ_EPENDING)
            return false;
        pj_timer_entry_init(&timer, 0, this, [](pj_timer_heap_t *, pj_timer_entry *e) {
            static_cast<Arming *>(e->user_data)->firedAt = Now().count();
        });
        const pj_time_val wait = {0, static_cast<long>(delay.count())};
        timerDue = Now() + delay;
        return pjsip_endpt_schedule_timer(pjsua_get_pjsip_endpt(), &timer, &wait) == PJ_SUCCESS;
    }

    // The plain thread's waits, started on this thread's usual CPUs.
    bool StartReferences()
    {
        referenceSleeper = std::thread([this] {
            std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(timerDue)));
            referenceWokeAt = Now().count();
        });
        // A blocking socket that gives up after 3 s.
        referenceSocket = socket(AF_INET, SOCK_DGRAM, 0);
        referenceAddress.sin_family = AF_INET;
        referenceAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size_ = sizeof referenceAddress;
        const timeval patience{3, 0};
        if (referenceSocket == -1 ||
            setsockopt(referenceSocket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0 ||
            bind(referenceSocket, reinterpret_cast<const sockaddr *>(&referenceAddress), sizeof referenceAddress) != 0 ||
            getsockname(referenceSocket, reinterpret_cast<sockaddr *>(&referenceAddress), &size_) != 0)
            return false;
        referenceReader = std::thread([this] {
            char byte[16];
            if (recv(referenceSocket, byte, sizeof byte, 0) > 0)
                referenceReadAt = Now().count();
        });
        return true;
    }

    // The datagram for the stack's socket and the one for the plain thread,
    // one right after the other.
    Nanoseconds Send()
    {
        const Nanoseconds sent = Now();
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sendto(sender, "ping", 4, 0, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        sendto(sender, "ping", 4, 0, reinterpret_cast<const sockaddr *>(&referenceAddress), sizeof referenceAddress);
        close(sender);
        return sent;
    }
};

// How late the stack handled something: from MOMENT to the time in AT, once
// that is set (at most LIMIT later; the limit itself when it never is).
std::chrono::milliseconds Lateness(const std::atomic<std::int64_t> &at, Nanoseconds moment,
                                   std::chrono::milliseconds limit)
{
    WaitFor([&] { return at.load() != 0; }, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 moment - Now() + limit));
    if (at.load() == 0)
        return limit;
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(Nanoseconds(at.load()) - moment));
}

} // namespace

// A socket read started and a timer scheduled from another thread while the
// worker waits, many times: plainly, and with that thread handling the
// stack's events at once itself (as the stack's blocking waits do), which
// takes a wake-up meant for the worker before the worker sees it. Each is
// handled within 20 ms of being ready on a quiet machine (the median here)
// and never later than 200 ms under load, beyond what the load costs a plain
// thread that wakes at the same moment.
TEST_F(StackWorkerTest, EventsArmedElsewhereAreHandledPromptlyWhoeverPollsMeanwhile)
{
    ASSERT_TRUE(Start());
    ASSERT_NE(SettledWakeUps(), -1);
    const pid_t worker = WorkerThread();
    ASSERT_NE(worker, 0);

    constexpr int kRounds = 30;
    constexpr std::chrono::milliseconds kTimerDelay{30};
    constexpr std::chrono::milliseconds kLatest{200};
    constexpr std::chrono::milliseconds kQuiet{20};
    std::vector<long> lateness;
    for (const bool pollHere : {false, true}) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(pollHere ? "polled here too" : "plain") + ", round " + std::to_string(round));
            Arming arming;
            if (pollHere) {
                WorkerBehindThisThread behind(worker);
                ASSERT_TRUE(behind.Held()) << "cannot put the worker behind the test's thread";
                ASSERT_TRUE(arming.Arm(kTimerDelay));
                pjsua_handle_events(10);
            } else {
                ASSERT_TRUE(arming.Arm(kTimerDelay));
            }
            ASSERT_TRUE(arming.StartReferences());
            // The worker may have gone back to its wait meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const Nanoseconds sent = arming.Send();
            const std::chrono::seconds limit{2};
            Lateness(arming.referenceReadAt, sent, limit);
            Lateness(arming.referenceWokeAt, arming.timerDue, limit);
            ASSERT_NE(arming.referenceReadAt.load(), 0) << "the plain thread got no datagram";
            ASSERT_NE(arming.referenceWokeAt.load(), 0) << "the plain thread did not wake";
            const auto read = Lateness(arming.readAt, sent, limit) - Lateness(arming.referenceReadAt, sent, limit);
            const auto fired = Lateness(arming.firedAt, arming.timerDue, limit) -
                               Lateness(arming.referenceWokeAt, arming.timerDue, limit);
            ASSERT_LE(read.count(), kLatest.count()) << "ms: the datagram waited that long";
            ASSERT_LE(fired.count(), kLatest.count()) << "ms: the timer fired that late";
            lateness.push_back(std::max(0L, static_cast<long>(read.count())));
            lateness.push_back(std::max(0L, static_cast<long>(fired.count())));
        }
    }
    std::sort(lateness.begin(), lateness.end());
    const long median = lateness[lateness.size() / 2];
    std::printf("stack events handled late by: median %ld ms, longest %ld ms\n", median, lateness.back());
    EXPECT_LE(median, kQuiet.count());
}
