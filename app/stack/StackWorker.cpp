#include "app/stack/StackWorker.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

static_assert(PJ_TIMER_DEBUG, "the wrapped timer entry points are the debug ones");

namespace {

// The longest single wait when no timer is due earlier. The stack itself
// handles events on another thread at times (a blocking STUN resolution): a
// wake-up read there leaves the worker in its wait, and this bounds how late
// a timer scheduled meanwhile can be.
constexpr long kLongestWaitSeconds = 10;

std::atomic<bool> quit{false};
std::mutex wakeLock;  // guards wakeFd against its closing
int wakeFd = -1;      // write end; -1 when no worker runs
thread_local bool onWorker = false;
thread_local bool readingWake = false;

pj_pool_t *pool = nullptr;
pj_thread_t *thread = nullptr;
pj_ioqueue_key_t *wakeKey = nullptr;
pj_ioqueue_op_key_t wakeOp;
// The write end waits for a read that never comes: the queue always has a
// socket to wait on, and never sleeps without one (it could not be woken then).
pj_ioqueue_key_t *sentinelKey = nullptr;
pj_ioqueue_op_key_t sentinelOp;
char sentinelBuffer[1];
char wakeBuffer[64];

// Makes the worker return from its wait; from the worker itself nothing is
// needed, as it computes its next wait after the current event.
void WakeWorker()
{
    if (onWorker || readingWake)
        return;
    const std::lock_guard<std::mutex> lock(wakeLock);
    if (wakeFd != -1) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t sent = send(wakeFd, &byte, 1, MSG_DONTWAIT);
    }
}

// Reads the wake-up bytes (one a datagram) until none is left and the next
// read stays pending. A read that completes at once does not call back, so
// the loop must not stop while bytes remain: without a pending read no later
// wake-up would reach the worker.
void ArmWakeRead()
{
    for (;;) {
        pj_ssize_t length = sizeof wakeBuffer;
        if (pj_ioqueue_recv(wakeKey, &wakeOp, wakeBuffer, &length, 0) != PJ_SUCCESS)
            return;  // pending (or the key is going): the callback comes later
    }
}

void OnWakeRead(pj_ioqueue_key_t *, pj_ioqueue_op_key_t *, pj_ssize_t bytesRead)
{
    if (bytesRead > 0 && !quit) {
        readingWake = true;
        ArmWakeRead();
        readingWake = false;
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
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    pool = pjsua_pool_create("stack_worker", 512, 512);
    pj_ioqueue_callback callbacks{};
    callbacks.on_read_complete = &OnWakeRead;
    pj_ioqueue_t *queue = pjsip_endpt_get_ioqueue(pjsua_get_pjsip_endpt());
    if (pool == nullptr || pj_ioqueue_register_sock(pool, queue, fds[0], nullptr, &callbacks, &wakeKey) != PJ_SUCCESS) {
        close(fds[0]);
        close(fds[1]);
        if (pool != nullptr)
            pj_pool_release(pool);
        pool = nullptr;
        return false;
    }
    pj_ioqueue_callback none{};
    if (pj_ioqueue_register_sock(pool, queue, fds[1], nullptr, &none, &sentinelKey) != PJ_SUCCESS) {
        close(fds[1]);
        StopStackWorker();
        return false;
    }
    pj_ioqueue_op_key_init(&sentinelOp, sizeof sentinelOp);
    pj_ssize_t length = sizeof sentinelBuffer;
    pj_ioqueue_recv(sentinelKey, &sentinelOp, sentinelBuffer, &length, 0);
    pj_ioqueue_op_key_init(&wakeOp, sizeof wakeOp);
    quit = false;
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
        wakeFd = fds[1];
    }
    ArmWakeRead();
    if (pj_thread_create(pool, "sip_worker", &WorkerMain, nullptr, 0, 0, &thread) != PJ_SUCCESS) {
        thread = nullptr;
        StopStackWorker();
        return false;
    }
    return true;
}

void StopStackWorker()
{
    quit = true;
    {
        const std::lock_guard<std::mutex> lock(wakeLock);
        if (wakeFd != -1) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t sent = send(wakeFd, &byte, 1, MSG_DONTWAIT);
        }
        wakeFd = -1;
    }
    if (thread != nullptr) {
        pj_thread_join(thread);
        pj_thread_destroy(thread);
        thread = nullptr;
    }
    // The sentinel goes first: its end must not see the other one close.
    if (sentinelKey != nullptr) {
        pj_ioqueue_unregister(sentinelKey);  // closes the write end
        sentinelKey = nullptr;
    }
    if (wakeKey != nullptr) {
        pj_ioqueue_unregister(wakeKey);  // closes the read end
        wakeKey = nullptr;
    }
    if (pool != nullptr) {
        pj_pool_release(pool);
        pool = nullptr;
    }
}
