/*
 * Checks how real-time scheduling is passed to a thread chosen by name, using four live threads of
 * this process. Each publishes its kernel id and then sleeps on a shared condition, so the test
 * can read and change its scheduling from outside. TearDown sets the shared flag, wakes them and
 * joins them.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ThreadPriority.h"

namespace {

// A thread of the given name that waits until the fixture ends.
class NamedThread {
public:
    NamedThread(const std::string &name, std::mutex &mutex, std::condition_variable &done, const bool &ended)
        : thread_([this, name, &mutex, &done, &ended] {
              // Set before the id is published, so the name is in place once the constructor
              // returns.
              pthread_setname_np(pthread_self(), name.c_str());
              std::unique_lock<std::mutex> lock(mutex);
              id_ = static_cast<pid_t>(syscall(SYS_gettid));
              started_.notify_all();
              done.wait(lock, [&ended] { return ended; });
          })
    {
        // Waiting releases the mutex, which the new thread needs to store its id.
        std::unique_lock<std::mutex> lock(mutex);
        started_.wait(lock, [this] { return id_ != 0; });
    }
    void Join() { thread_.join(); }
    pid_t Id() const { return id_; }
    // The kernel can report the reset-on-fork flag along with the policy, so it is masked off.
    int Policy() const { return sched_getscheduler(id_) & ~SCHED_RESET_ON_FORK; }
    int Priority() const
    {
        sched_param param{};
        return sched_getparam(id_, &param) == 0 ? param.sched_priority : -1;
    }

private:
    // Must stay above thread_: members are initialised in this order, and the new thread uses id_
    // and started_ at once.
    pid_t id_ = 0;
    std::condition_variable started_;
    std::thread thread_;
};

class ThreadPriority : public testing::Test {
protected:
    void TearDown() override
    {
        {
            // The lock is dropped before the joins, since each thread needs it to leave its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        done_.notify_all();
        client_.Join();
        other_.Join();
        sound_.Join();
        louder_.Join();
    }
    bool MakeRealTime(const NamedThread &thread, int policy, int priority)
    {
        sched_param param{};
        param.sched_priority = priority;
        return sched_setscheduler(thread.Id(), policy, &param) == 0;
    }

    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    NamedThread client_{"threaded-ml", mutex_, done_, ended_};
    // Differs only by a last character, so matching by prefix would show up.
    NamedThread other_{"threaded-ml2", mutex_, done_, ended_};
    NamedThread sound_{"sound", mutex_, done_, ended_};
    NamedThread louder_{"sound", mutex_, done_, ended_};
};

} // namespace

// The named thread takes the class and priority of the highest real-time
// thread of the process, once; without one, or where the system refuses real
// time (a user without the right), nothing moves. Other threads stay.
TEST_F(ThreadPriority, TheNamedThreadJoinsTheHighestRealTimeThread)
{
    EXPECT_EQ(platform::RaiseThreadsToRealTime("threaded-ml"), 0);
    EXPECT_EQ(client_.Policy(), SCHED_OTHER);

    if (!MakeRealTime(sound_, SCHED_RR, 2) || !MakeRealTime(louder_, SCHED_FIFO, 5)) {
        EXPECT_EQ(platform::RaiseThreadsToRealTime("threaded-ml"), 0);
        EXPECT_EQ(client_.Policy(), SCHED_OTHER);
        return;
    }
    EXPECT_EQ(platform::RaiseThreadsToRealTime(nullptr), 0);
    EXPECT_EQ(platform::RaiseThreadsToRealTime("threaded-ml"), 1);
    EXPECT_EQ(client_.Policy(), SCHED_FIFO);
    EXPECT_EQ(client_.Priority(), 5);
    EXPECT_EQ(other_.Policy(), SCHED_OTHER);
    // client_ is real-time by now, so a second call raises nothing and returns 0.
    EXPECT_EQ(platform::RaiseThreadsToRealTime("threaded-ml"), 0);
}
