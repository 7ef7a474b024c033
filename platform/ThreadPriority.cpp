/*
 * Reads the process's threads from /proc/self/task into a list with each one's name and
 * scheduling, then picks the real-time thread of highest priority and copies its class and
 * priority to the normal threads of the given name. The list is a snapshot, so a thread started
 * after it was read is not moved.
 */
#include "platform/ThreadPriority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace platform {

namespace {

struct Task {
    pid_t id;
    std::string name;
    int policy;
    int priority;
};

std::vector<Task> ProcessTasks()
{
    std::vector<Task> tasks;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return tasks;
    while (const dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // Passes over "." and "..", which are not thread ids.
        if (end == entry->d_name || *end != '\0' || id <= 0)
            continue;
        Task task{static_cast<pid_t>(id), {}, -1, 0};
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        if (!std::getline(comm, task.name))
            continue;  // ended meanwhile
        const int policy = sched_getscheduler(task.id);
        sched_param param{};
        if (policy < 0 || sched_getparam(task.id, &param) != 0)
            continue;
        // The kernel returns the reset-on-fork flag within the policy; left in, SCHED_FIFO would
        // read 0x40000001 and RealTime would not recognise it.
        task.policy = policy & ~SCHED_RESET_ON_FORK;
        task.priority = param.sched_priority;
        tasks.push_back(task);
    }
    closedir(dir);
    return tasks;
}

bool RealTime(int policy)
{
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

} // namespace

int RaiseThreadsToRealTime(const char *name)
{
    if (name == nullptr)
        return 0;
    const std::vector<Task> tasks = ProcessTasks();
    const Task *highest = nullptr;
    for (const Task &task : tasks) {
        // Among equal priorities the first one listed stays.
        if (RealTime(task.policy) && (highest == nullptr || task.priority > highest->priority))
            highest = &task;
    }
    if (highest == nullptr)
        return 0;
    int raised = 0;
    for (const Task &task : tasks) {
        // The kernel keeps 15 characters of a thread's name, so a longer `name` matches none.
        if (task.name != name || RealTime(task.policy))
            continue;
        sched_param param{};
        param.sched_priority = highest->priority;
        // Threads it starts go back to the normal class.
        if (sched_setscheduler(task.id, highest->policy | SCHED_RESET_ON_FORK, &param) == 0)
            ++raised;
    }
    return raised;
}

} // namespace platform
