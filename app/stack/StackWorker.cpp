#include "app/stack/StackWorker.h"

#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "app/stack/StackLog.h"

static_assert(PJ_TIMER_DEBUG, "the wrapped timer entry points are the debug ones");

namespace {

// The longest single wait when no timer is due earlier. Every change that
// needs a new wait wakes the worker, so this bound only caps the idle wait.
constexpr long kLongestWaitSeconds = 10;

constexpr char kWorkerFailure[] = "The SIP stack's worker could not be started";

std::atomic<bool> quit{false};

// The worker's wake-up: an event counter that is in no set of the stack's
// I/O queue, so that no other thread handling the stack's events (the stack's
// blocking waits poll the queue on the thread that waits) can take a wake-up
// meant for the worker. The worker adds it to its own wait alone.
std::mutex wakeLock;  // guards wakeFd against its closing
int wakeFd = -1;      // -1 when no worker runs
// A wake-up is written and not yet read: one is enough, however many
// changes come meanwhile.
std::atomic<bool> wakePending{false};

thread_local bool onWorker = false;
// Set on the worker from its entry into the I/O queue's poll until the
// queue's select(): only that select() waits for the wake-up, not one that a
// handler of an event runs on its own sockets.
thread_local bool queueWaitNext = false;

pj_pool_t *pool = nullptr;
pj_thread_t *thread = nullptr;
// A socket whose read never completes: the queue always has a socket to wait
// on, and never sleeps without calling select() (it could not be woken then).
pj_ioqueue_key_t *sentinelKey = nullptr;
pj_ioqueue_op_key_t sentinelOp;
char sentinelBuffer[1];
int sentinelPeer = -1;  // the other end, kept open and never written

// Makes the worker return from its wait; from the worker itself nothing is
// needed, as it computes its next wait after the current event.
void WakeWorker()
{
    if (onWorker || wakePending.exchange(true))
        return;
    const std::lock_guard<std::mutex> lock(wakeLock);
    if (wakeFd != -1) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
    }
}

int WorkerMain(void *)
{
    onWorker = true;
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    while (!quit) {
        // Waits for I/O, at most until the next timer is due.
        const pj_time_val longest = {kLongestWaitSeconds, 0};
        unsigned count = 0;
        if (pjsip_endpt_handle_events2(endpoint, &longest, &count) != PJ_SUCCESS)
            pj_thread_sleep(10);  // a failing wait must not spin
    }
    return 0;
}

} // namespace

extern "C" {
// The linker sends every call of these stack functions here (see the core
// library's link options); each forwards to the real one and wakes the worker
// when the call came from another thread.
pj_status_t __real_pj_timer_heap_schedule_dbg(pj_timer_heap_t *, pj_timer_entry *, const pj_time_val *,
                                              const char *, int);
pj_status_t __real_pj_timer_heap_schedule_w_grp_lock_dbg(pj_timer_heap_t *, pj_timer_entry *,
                                                         const pj_time_val *, int, pj_grp_lock_t *, const char *,
                                                         int);
pj_status_t __real_pj_ioqueue_recv(pj_ioqueue_key_t *, pj_ioqueue_op_key_t *, void *, pj_ssize_t *, pj_uint32_t);
pj_status_t __real_pj_ioqueue_recvfrom(pj_ioqueue_key_t *, pj_ioqueue_op_key_t *, void *, pj_ssize_t *,
                                       pj_uint32_t, pj_sockaddr_t *, int *);
pj_status_t __real_pj_ioqueue_send(pj_ioqueue_key_t *, pj_ioqueue_op_key_t *, const void *, pj_ssize_t *,
                                   pj_uint32_t);
pj_status_t __real_pj_ioqueue_sendto(pj_ioqueue_key_t *, pj_ioqueue_op_key_t *, const void *, pj_ssize_t *,
                                     pj_uint32_t, const pj_sockaddr_t *, int);
pj_status_t __real_pj_ioqueue_accept(pj_ioqueue_key_t *, pj_ioqueue_op_key_t *, pj_sock_t *, pj_sockaddr_t *,
                                     pj_sockaddr_t *, int *);
pj_status_t __real_pj_ioqueue_connect(pj_ioqueue_key_t *, const pj_sockaddr_t *, int);
int __real_pj_ioqueue_poll(pj_ioqueue_t *, const pj_time_val *);
int __real_pj_sock_select(int, pj_fd_set_t *, pj_fd_set_t *, pj_fd_set_t *, const pj_time_val *);

pj_status_t __wrap_pj_timer_heap_schedule_dbg(pj_timer_heap_t *heap, pj_timer_entry *entry,
                                              const pj_time_val *delay, const char *file, int line)
{
    const pj_status_t status = __real_pj_timer_heap_schedule_dbg(heap, entry, delay, file, line);
    if (status == PJ_SUCCESS)
        WakeWorker();
    return status;
}

pj_status_t __wrap_pj_timer_heap_schedule_w_grp_lock_dbg(pj_timer_heap_t *heap, pj_timer_entry *entry,
                                                         const pj_time_val *delay, int id, pj_grp_lock_t *lock,
                                                         const char *file, int line)
{
    const pj_status_t status = __real_pj_timer_heap_schedule_w_grp_lock_dbg(heap, entry, delay, id, lock, file, line);
    if (status == PJ_SUCCESS)
        WakeWorker();
    return status;
}

// An operation that is left pending adds its socket to the set the worker
// waits on.
static pj_status_t WakeIfPending(pj_status_t status)
{
    if (status == PJ_EPENDING)
        WakeWorker();
    return status;
}

pj_status_t __wrap_pj_ioqueue_recv(pj_ioqueue_key_t *key, pj_ioqueue_op_key_t *op, void *buffer, pj_ssize_t *length,
                                   pj_uint32_t flags)
{
    return WakeIfPending(__real_pj_ioqueue_recv(key, op, buffer, length, flags));
}

pj_status_t __wrap_pj_ioqueue_recvfrom(pj_ioqueue_key_t *key, pj_ioqueue_op_key_t *op, void *buffer,
                                       pj_ssize_t *length, pj_uint32_t flags, pj_sockaddr_t *from, int *fromLength)
{
    return WakeIfPending(__real_pj_ioqueue_recvfrom(key, op, buffer, length, flags, from, fromLength));
}

pj_status_t __wrap_pj_ioqueue_send(pj_ioqueue_key_t *key, pj_ioqueue_op_key_t *op, const void *data,
                                   pj_ssize_t *length, pj_uint32_t flags)
{
    return WakeIfPending(__real_pj_ioqueue_send(key, op, data, length, flags));
}

pj_status_t __wrap_pj_ioqueue_sendto(pj_ioqueue_key_t *key, pj_ioqueue_op_key_t *op, const void *data,
                                     pj_ssize_t *length, pj_uint32_t flags, const pj_sockaddr_t *to, int toLength)
{
    return WakeIfPending(__real_pj_ioqueue_sendto(key, op, data, length, flags, to, toLength));
}

pj_status_t __wrap_pj_ioqueue_accept(pj_ioqueue_key_t *key, pj_ioqueue_op_key_t *op, pj_sock_t *socket,
                                     pj_sockaddr_t *local, pj_sockaddr_t *remote, int *length)
{
    return WakeIfPending(__real_pj_ioqueue_accept(key, op, socket, local, remote, length));
}

pj_status_t __wrap_pj_ioqueue_connect(pj_ioqueue_key_t *key, const pj_sockaddr_t *address, int length)
{
    return WakeIfPending(__real_pj_ioqueue_connect(key, address, length));
}

// The worker's poll of the queue: its select() below also waits for the
// wake-up.
int __wrap_pj_ioqueue_poll(pj_ioqueue_t *queue, const pj_time_val *timeout)
{
    if (!onWorker)
        return __real_pj_ioqueue_poll(queue, timeout);
    queueWaitNext = true;
    const int count = __real_pj_ioqueue_poll(queue, timeout);
    queueWaitNext = false;
    return count;
}

// The queue's select() with the worker's wake-up added to the sockets it
// reads. A wake-up is taken out of the result: when nothing else is ready the
// poll returns with no event, and the worker computes its wait anew.
int __wrap_pj_sock_select(int count, pj_fd_set_t *readable, pj_fd_set_t *writable, pj_fd_set_t *failed,
                          const pj_time_val *timeout)
{
    if (!onWorker || !queueWaitNext || readable == nullptr)
        return __real_pj_sock_select(count, readable, writable, failed, timeout);
    queueWaitNext = false;
    const int wake = wakeFd;  // not closed while the worker runs
    PJ_FD_SET(wake, readable);
    int ready = __real_pj_sock_select(std::max(count, wake + 1), readable, writable, failed, timeout);
    if (ready > 0 && PJ_FD_ISSET(wake, readable)) {
        PJ_FD_CLR(wake, readable);
        --ready;
        // Read, then cleared: a change made before the clearing is seen by
        // the wait the worker computes next, and one after it writes a
        // wake-up of its own. Cleared first, the read could take the wake-up
        // of a change made meanwhile and leave the flag set with nothing to
        // read: no wake-up would ever be written again.
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t read_ = read(wake, &value, sizeof value);
        wakePending = false;
    }
    return ready;
}
} // extern "C"

void ConfigureStackThreads(pjsua_config &config, pjsua_media_config &media)
{
    config.thread_cnt = 0;
    media.has_ioqueue = PJ_FALSE;
    media.thread_cnt = 0;
}

bool StartStackWorker()
{
    if (thread != nullptr)
        return true;
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake == -1) {
        LogStackFailure(kWorkerFailure, PJ_RETURN_OS_ERROR(errno));
        return false;
    }
    int fds[2];
    // select() takes descriptors below FD_SETSIZE only.
    if (wake >= FD_SETSIZE || socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        LogStackFailure(kWorkerFailure, wake >= FD_SETSIZE ? PJ_ETOOMANY : PJ_RETURN_OS_ERROR(errno));
        close(wake);
        return false;
    }
    pool = pjsua_pool_create("stack_worker", 512, 512);
    pj_ioqueue_callback none{};
    pj_ioqueue_t *queue = pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt());
    if (CallLoggingFailure(kWorkerFailure, [&] {
            return pool == nullptr ? PJ_ENOMEM
                                   : pj_ioqueue_register_sock(pool, queue, fds[0], nullptr, &none, &sentinelKey);
        }) != PJ_SUCCESS) {
        sentinelKey = nullptr;
        close(fds[0]);
        close(fds[1]);
        close(wake);
        if (pool != nullptr)
            pj_pool_release(pool);
        pool = nullptr;
        return false;
    }
    sentinelPeer = fds[1];
    pj_ioqueue_op_key_init(&sentinelOp, sizeof sentinelOp);
    pj_ssize_t length = sizeof sentinelBuffer;
    pj_ioqueue_recv(sentinelKey, &sentinelOp, sentinelBuffer, &length, 0);
    quit = false;
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
        wakeFd = wake;
        wakePending = false;
    }
    if (CallLoggingFailure(kWorkerFailure, [] {
            return pj_thread_create(pool, "sip_worker", &WorkerMain, nullptr, 0, 0, &thread);
        }) != PJ_SUCCESS) {
        thread = nullptr;
        StopStackWorker();
        return false;
    }
    return true;
}

void StopStackWorker()
{
    quit = true;
    if (thread != nullptr) {
        {
            const std::lock_guard<std::mutex> lock(wakeLock);
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
        }
        pj_thread_join(thread);
        pj_thread_destroy(thread);
        thread = nullptr;
    }
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
        if (wakeFd != -1)
            close(wakeFd);
        wakeFd = -1;
    }
    if (sentinelKey != nullptr) {
        pj_ioqueue_unregister(sentinelKey);  // closes its socket
        sentinelKey = nullptr;
    }
    if (sentinelPeer != -1) {
        close(sentinelPeer);
        sentinelPeer = -1;
    }
    if (pool != nullptr) {
        pj_pool_release(pool);
        pool = nullptr;
    }
}
