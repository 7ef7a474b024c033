/* Runs one test so that nothing it started outlives it.

   test_launcher COMMAND [ARGUMENT...]
       Runs COMMAND in a session of its own, with PARLEVOX_TEST_MARK set to a
       value no other test has; every process the test starts inherits the
       mark, also one that leaves the session or is left to init (a daemon
       that forks, a script's child whose parent was killed). When COMMAND
       ends, every marked process still running is ended (SIGTERM, then
       SIGKILL): after a test that passed, they are named and the test fails,
       since a test must stop what it starts; after one that failed, they are
       named and ended. SIGTERM, SIGINT and SIGHUP are passed to the test's
       session. CTest ends a test that runs out of time with SIGKILL to this
       launcher and its child processes: a guard process of its own, outside
       the test, sees the launcher go and ends what is left.
       The exit status is COMMAND's (128 + N when signal N ended it).

   test_launcher --leftovers NAME=VALUE
       Names and ends every process whose environment holds NAME=VALUE (this
       one aside), for the check after a whole run: exits 1 when there were
       any, 0 otherwise. Processes still ending by themselves get 10 s.

   With PARLEVOX_TEST_TIMEOUT set to the test's time limit in seconds (its
   CTest TIMEOUT), a test still running a little before the limit (a quarter
   of it, at most 15 s) is told to end (SIGTERM to its session), after this
   launcher prints what the test runs at that moment; it fails then. So a
   test that runs out of time says where it was, and its own traps end what
   it started, which a kill by CTest leaves no time for.

   With PARLEVOX_TEST_REPORT naming a file, the guard appends to it what it
   ended after a launcher was killed (its own output goes nowhere by then). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MARK "PARLEVOX_TEST_MARK"
#define SUITE "PARLEVOX_TEST_SUITE"
#define LIMIT "PARLEVOX_TEST_TIMEOUT"
#define MAX_FOUND 4096

static volatile sig_atomic_t test_session = 0;

static void pass_on(int sig)
{
    if (test_session > 0)
        kill(-test_session, sig);
}

static void pause_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

/* Reads a small file of /proc whole; returns its length, -1 when it cannot. */
static ssize_t read_proc(pid_t pid, const char *name, char *buf, size_t size)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t have = 0;
    while (have < size) {
        ssize_t n = read(fd, buf + have, size - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += (size_t)n;
    }
    close(fd);
    return (ssize_t)have;
}

/* The session of a process, 0 when it has gone. */
static pid_t session_of(pid_t pid)
{
    char stat[1024];
    ssize_t n = read_proc(pid, "stat", stat, sizeof stat - 1);
    if (n <= 0)
        return 0;
    stat[n] = '\0';
    const char *after = strrchr(stat, ')');
    char state;
    int ppid, group, session;
    if (after == NULL || sscanf(after + 1, " %c %d %d %d", &state, &ppid, &group, &session) != 4)
        return 0;
    return state == 'Z' ? 0 : (pid_t)session;
}

/* Whether the environment a process started with holds ENTRY ("NAME=VALUE"). */
static int marked(pid_t pid, const char *entry)
{
    static char env[1 << 20];
    ssize_t n = read_proc(pid, "environ", env, sizeof env);
    size_t length = strlen(entry);
    for (ssize_t at = 0; at < n;) {
        const char *item = env + at;
        size_t item_length = strnlen(item, (size_t)(n - at));
        if (item_length == length && memcmp(item, entry, length) == 0)
            return 1;
        at += (ssize_t)item_length + 1;
    }
    return 0;
}

/* The processes that carry ENTRY or belong to SESSION (when not 0), other than
   this one and SPARE. */
static size_t find(const char *entry, pid_t session, pid_t spare, pid_t *found)
{
    size_t count = 0;
    DIR *proc = opendir("/proc");
    if (proc == NULL)
        return 0;
    for (struct dirent *e; (e = readdir(proc)) != NULL && count < MAX_FOUND;) {
        char *end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 1 || pid == getpid() || pid == spare)
            continue;
        pid_t in = session_of((pid_t)pid);
        if (in == 0)
            continue; /* gone, or a zombie its parent will reap */
        if ((session != 0 && in == session) || marked((pid_t)pid, entry))
            found[count++] = (pid_t)pid;
    }
    closedir(proc);
    return count;
}

static void describe(FILE *out, pid_t pid)
{
    char args[512];
    ssize_t n = read_proc(pid, "cmdline", args, sizeof args - 1);
    if (n < 0)
        n = 0;
    for (ssize_t i = 0; i < n; ++i)
        if (args[i] == '\0')
            args[i] = ' ';
    args[n] = '\0';
    fprintf(out, "    %d %s\n", (int)pid, args);
}

/* Ends the processes found: SIGTERM (and SIGCONT, for one that is stopped),
   up to 5 s to go, then SIGKILL. Each is named on OUT first when OUT is set.
   Returns how many there were. */
static size_t end_all(const char *entry, pid_t session, pid_t spare, FILE *out, const char *heading)
{
    static pid_t found[MAX_FOUND];
    size_t count = find(entry, session, spare, found);
    if (count == 0)
        return 0;
    if (out != NULL) {
        fprintf(out, "%s\n", heading);
        for (size_t i = 0; i < count; ++i)
            describe(out, found[i]);
        fflush(out);
    }
    for (size_t i = 0; i < count; ++i) {
        kill(found[i], SIGTERM);
        kill(found[i], SIGCONT);
    }
    for (int waited = 0; waited < 100 && find(entry, session, spare, found) > 0; ++waited)
        pause_ms(50);
    size_t left = find(entry, session, spare, found);
    for (size_t i = 0; i < left; ++i)
        kill(found[i], SIGKILL);
    for (int waited = 0; waited < 40 && find(entry, session, spare, found) > 0; ++waited)
        pause_ms(50);
    return count;
}

/* Waits up to MS for the processes found to end by themselves. */
static void let_end(const char *entry, pid_t session, pid_t spare, long ms)
{
    static pid_t found[MAX_FOUND];
    for (long waited = 0; waited < ms && find(entry, session, spare, found) > 0; waited += 50)
        pause_ms(50);
}

/* The time a test gets to end by itself once it has run out of its own, and
   before CTest would kill it: a quarter of its limit, at most 15 s. */
static long margin_of(long limit)
{
    long margin = limit / 4;
    return margin > 15 ? 15 : margin < 4 ? 4 : margin;
}

static int timed_out = 0;

/* Waits up to MS for the test to end; 1 when it did (its status in STATUS). */
static int wait_until(pid_t test, int *status, long ms)
{
    for (long waited = 0;; waited += 100) {
        pid_t done = waitpid(test, status, WNOHANG);
        if (done == test)
            return 1;
        if (done < 0 && errno != EINTR)
            return 1;
        if (waited >= ms)
            return 0;
        pause_ms(100);
    }
}

/* Waits for the test within its limit (LIMIT seconds less the margin). */
static int wait_within(pid_t test, int *status, long limit)
{
    if (wait_until(test, status, (limit - margin_of(limit)) * 1000))
        return 1;
    timed_out = 1;
    return 0;
}

/* The processes of the test, with their age: what it was waiting for. */
static void show_tree(FILE *out, const char *entry, pid_t session)
{
    static pid_t found[MAX_FOUND];
    size_t count = find(entry, session, 0, found);
    long ticks = sysconf(_SC_CLK_TCK);
    double up = 0;
    FILE *uptime = fopen("/proc/uptime", "r");
    if (uptime != NULL) {
        if (fscanf(uptime, "%lf", &up) != 1)
            up = 0;
        fclose(uptime);
    }
    for (size_t i = 0; i < count; ++i) {
        char stat[1024];
        ssize_t n = read_proc(found[i], "stat", stat, sizeof stat - 1);
        unsigned long long start = 0;
        if (n > 0) {
            stat[n] = '\0';
            const char *after = strrchr(stat, ')');
            /* Field 22, the start time, follows the 20th space after the name. */
            for (int field = 0; after != NULL && field < 20; ++field)
                after = strchr(after + 1, ' ');
            if (after != NULL)
                start = strtoull(after + 1, NULL, 10);
        }
        fprintf(out, "  %6.0f", ticks > 0 && up > 0 ? up - (double)start / (double)ticks : 0.0);
        describe(out, found[i]);
    }
}

/* The guard: waits until the launcher's end closes the pipe, then ends what
   the test left. Started by exec, with the marks out of its environment, so
   that no check counts it. */
static int guard(const char *entry, const char *session_text, int fd)
{
    pid_t session = (pid_t)atol(session_text);
    char byte;
    for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    FILE *out = NULL;
    const char *report = getenv("PARLEVOX_TEST_REPORT");
    if (report != NULL && *report != '\0')
        out = fopen(report, "a");
    end_all(entry, session, 0, out, "processes left by a test that was killed, ended:");
    if (out != NULL)
        fclose(out);
    return 0;
}

static void start_guard(const char *entry, int fd, pid_t session)
{
    pid_t first = fork();
    if (first != 0) {
        if (first > 0)
            waitpid(first, NULL, 0);
        return;
    }
    setsid();
    if (fork() != 0)
        _exit(0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    char session_text[32], fd_text[32];
    snprintf(session_text, sizeof session_text, "%d", (int)session);
    snprintf(fd_text, sizeof fd_text, "%d", fd);
    char *argv[] = {"test_launcher", "--guard", (char *)entry, session_text, fd_text, NULL};
    unsetenv(MARK);
    unsetenv(SUITE);
    fcntl(fd, F_SETFD, 0);
    execv("/proc/self/exe", argv);
    _exit(127);
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--guard") == 0)
        return guard(argv[2], argv[3], atoi(argv[4]));
    if (argc == 3 && strcmp(argv[1], "--leftovers") == 0) {
        let_end(argv[2], 0, 0, 10000);
        return end_all(argv[2], 0, 0, stderr, "processes of the tests left running, ended:") > 0 ? 1 : 0;
    }
    if (argc < 2 || argv[1][0] == '-') {
        fprintf(stderr, "usage: test_launcher COMMAND [ARGUMENT...] | --leftovers NAME=VALUE\n");
        return 2;
    }

    char value[64], entry[96];
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    snprintf(value, sizeof value, "%d-%lx%lx", (int)getpid(), (long)now.tv_sec, now.tv_nsec);
    snprintf(entry, sizeof entry, MARK "=%s", value);
    setenv(MARK, value, 1);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror("test_launcher: pipe");
        return 2;
    }
    pid_t test = fork();
    if (test < 0) {
        perror("test_launcher: fork");
        return 2;
    }
    if (test == 0) {
        setsid();
        execvp(argv[1], argv + 1);
        fprintf(stderr, "test_launcher: cannot run %s: %s\n", argv[1], strerror(errno));
        _exit(127);
    }
    test_session = test;
    struct sigaction pass = {0};
    pass.sa_handler = pass_on;
    sigaction(SIGTERM, &pass, NULL);
    sigaction(SIGINT, &pass, NULL);
    sigaction(SIGHUP, &pass, NULL);
    /* The guard learns the test's session, which the test leads (setsid). */
    start_guard(entry, fds[0], test);
    close(fds[0]);

    int status = 0;
    const char *limit_text = getenv(LIMIT);
    long limit = limit_text != NULL ? atol(limit_text) : 0;
    if (limit > 0 && !wait_within(test, &status, limit)) {
        /* Ended before CTest's own time-out: its traps run, its folders stay
           where it keeps them after a failure, and this says where it was. */
        printf("test_launcher: the test runs out of its %ld s; what it runs now (age in seconds):\n", limit);
        show_tree(stdout, entry, test);
        fflush(stdout);
        kill(-test, SIGTERM);
        kill(-test, SIGCONT);
        if (!wait_until(test, &status, margin_of(limit) * 1000 - 3000)) {
            kill(-test, SIGKILL);
            while (waitpid(test, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    while (limit <= 0 && waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (limit > 0 && code == 0 && timed_out)
        code = 1;

    /* What ends by itself (a process its parent signalled just before it
       ended) gets a moment; the rest is the test's fault. */
    let_end(entry, test, 0, 2000);
    size_t left = end_all(entry, test, 0, stderr,
                          code == 0 ? "test_launcher: the test passed but left these processes running:"
                                    : "test_launcher: the test left these processes running, ended:");
    if (code == 0 && left > 0)
        code = 1;
    close(fds[1]);
    return code;
}
