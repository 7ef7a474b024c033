/*
 * Spawns a program through posix_spawnp with a prepared argument vector, standard input and signal
 * state, then leaves collecting the child's exit to a detached thread.
 */
#include "platform/ProgramLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace platform {

bool StartProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    if (program.empty())
        return false;

    // With two arguments this holds four entries: the program, both arguments and the null that
    // ends the list. The pointers borrow the strings' buffers, which stay unchanged until the
    // spawn returns.
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // The helper gets default signal handling, whatever this process changed.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Ignored signals and the blocked mask are inherited across exec, so both are set explicitly;
    // the flags below make the spawn apply them.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int result = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0 || pid <= 0)
        return false;

    // Nobody waits for the helper; a thread of its own collects its exit.
    std::thread([pid] {
        // An exited child stays a zombie until it is waited for; only an interrupted wait is
        // repeated.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace platform
