// The stack's one worker thread waits for the stack's events without polling:
// idle, it sleeps; a timer scheduled or a socket armed from another thread
// wakes it at once, although its wait began before them (the linker's wraps
// of the stack's timer and I/O queue calls, app/CMakeLists.txt), also after
// wake-ups piled up while it was busy.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/stack/stack_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker's voluntary context switches, each the end of one wait; -1 when
// there is no worker.
long WorkerWakeUps()
{
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    long count = -1;
    while (const dirent *task = readdir(tasks)) {
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        std::getline(std::ifstream(folder + "/comm"), name);
        if (name != "sip_worker")
            continue;
        std::ifstream status(folder + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                count = std::stol(line.substr(line.find(':') + 1));
    }
    closedir(tasks);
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
    while (Clock::now() < end && Clock::now() - still < std::chrono::milliseconds(500)) {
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
