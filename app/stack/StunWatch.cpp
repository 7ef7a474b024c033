#include "app/stack/StunWatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "app/stack/StackLog.h"

namespace {

// The watch of the running stack: on from PrepareStunWatch until
// EndStunWatch. Each stack gets a generation of its own, so that nothing of
// an earlier one (a timer of its heap, a late answer) acts on a later one.
std::atomic<bool> active{false};
std::atomic<std::uint32_t> generation{0};
// The server's text, set before the stack's threads start and read by them.
std::string server;
std::atomic<StunSettledNotice> settledNotice{nullptr};
// The stack's own request for the public address: its number (each wait's
// end knows which one it ends), and whether it is still unanswered.
std::atomic<std::uint32_t> request{0};
std::atomic<bool> awaited{false};
// The last request went unanswered: the stack is to go without the server.
std::atomic<bool> unanswered{false};
// The transports are open: a later failure is applied at once.
std::atomic<bool> transportsOpen{false};
// The background checks of the server that went unanswered in a row.
std::atomic<unsigned> unansweredChecks{0};

// A timer's user data: the stack's generation and a request number, 16 bits
// of each (what wraps around is long gone by then).
void *Tag(std::uint32_t number)
{
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(((generation.load() & 0xffffu) << 16) |
                                                                (number & 0xffffu)));
}
bool Current(void *tag, std::uint32_t *number = nullptr)
{
    const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(tag));
    if (number != nullptr)
        *number = value & 0xffffu;
    return active && (value >> 16) == (generation.load() & 0xffffu);
}

void Recheck(void *tag);

void ScheduleRecheck()
{
    pjsua_schedule_timer2(&Recheck, Tag(0), StunRecheckWaitMs(unansweredChecks));
}

// Tells the stack to go without the server: with no server the transports
// and the calls take the local address at once, instead of asking again and
// waiting for the answer. Nothing when the stack is without it already.
void GoWithoutServer()
{
    if (!unanswered || pjsua_remove_stun_servers() != PJ_SUCCESS)
        return;
    LogLine(2, "The STUN server %s does not answer: going on without it (no public address from it); "
               "it is asked again in the background",
            server.c_str());
    ScheduleRecheck();
}

void GoWithoutServerJob(void *tag)
{
    if (Current(tag))
        GoWithoutServer();
}

// Ends the wait for request `number` when it is still unanswered: the stack
// cancels it, which reports it as failed.
void EndWait(void *tag)
{
    std::uint32_t number = 0;
    if (!Current(tag, &number) || number != (request & 0xffffu) || !awaited)
        return;
    pjsua_cancel_stun_resolution(nullptr, PJ_TRUE);
}

void ArmWait()
{
    pjsua_schedule_timer2(&EndWait, Tag(request), kStunAnswerWaitMs);
}

// The stack's completion of its own request (the cancelled one included), on
// whichever thread handled its last event, inside the STUN socket's lock:
// only flags and timers here.
void OnStackRequestDone(const pj_stun_resolve_result *result)
{
    if (!active)
        return;
    unanswered = result->status != PJ_SUCCESS;
    awaited = false;
    if (unanswered && transportsOpen)
        pjsua_schedule_timer2(&GoWithoutServerJob, Tag(0), 0);
    // Only the start waits for the first answer: the later checks tell no one.
    if (StunSettledNotice notice = settledNotice.load(); notice != nullptr && !transportsOpen)
        notice();
}

// The server answers again: the stack takes it back and asks it for the
// public address itself (the calls from now on use it).
void TakeServerBack(void *tag)
{
    if (!Current(tag))
        return;
    LogLine(3, "The STUN server %s answers again", server.c_str());
    unansweredChecks = 0;
    ++request;
    awaited = true;
    pj_str_t text = pj_str(const_cast<char *>(server.c_str()));
    if (pjsua_update_stun_servers(1, &text, PJ_FALSE) == PJ_SUCCESS)
        ArmWait();
    else
        awaited = false;
}

// The answer to a check of our own (the stack's status is not touched by it).
void OnRecheckDone(const pj_stun_resolve_result *result)
{
    if (!Current(result->token))
        return;
    if (result->status == PJ_SUCCESS) {
        pjsua_schedule_timer2(&TakeServerBack, Tag(0), 0);
        return;
    }
    ++unansweredChecks;
    ScheduleRecheck();
}

void Recheck(void *tag)
{
    if (!Current(tag))
        return;
    pj_str_t text = pj_str(const_cast<char *>(server.c_str()));
    // The token tells this check apart from the stack's own requests (whose
    // token is null, and which a cut wait cancels).
    if (pjsua_resolve_stun_servers(1, &text, PJ_FALSE, Tag(0), &OnRecheckDone) != PJ_SUCCESS)
        ScheduleRecheck();
}

} // namespace

void PrepareStunWatch(pjsua_config &config, const std::string &text, StunSettledNotice notice)
{
    // Generation 0 is never used: a check's token (its tag) is never null.
    std::uint32_t next = (generation.load() + 1) & 0xffffu;
    if (next == 0)
        next = 1;
    generation = next;
    server = text;
    settledNotice = notice;
    request = 1;
    awaited = true;  // pjsua_init sends the first request
    unanswered = false;
    transportsOpen = false;
    unansweredChecks = 0;
    active = true;
    config.cb.on_stun_resolution_complete = &OnStackRequestDone;
}

void ArmStunAnswerWait()
{
    if (active && awaited)
        ArmWait();
}

bool StunAnswerAwaited()
{
    return active && awaited;
}

void WaitForStunAnswer()
{
    // The wait's end cancels the request well before this bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStunAnswerWaitMs) +
                     std::chrono::seconds(5);
    while (StunAnswerAwaited() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void OpenTransportsAfterStun()
{
    if (!active)
        return;
    GoWithoutServer();
    transportsOpen = true;
}

void EndStunWatch()
{
    active = false;
    settledNotice = nullptr;
    awaited = false;
}

unsigned StunRecheckWaitMs(unsigned unansweredChecks)
{
    unsigned wait = kFirstStunRecheckMs;
    for (unsigned i = 0; i < unansweredChecks && wait < kLongestStunRecheckMs; ++i)
        wait = std::min(wait * 2, kLongestStunRecheckMs);
    return wait;
}
