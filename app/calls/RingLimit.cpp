#include "app/calls/RingLimit.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallOperations.h"
#include "app/stack/StackLog.h"

void RingDeadlines::Start(int callId, const std::string &sipCallId, Clock::time_point invitedAt)
{
    Stop(callId);
    const Clock::time_point due = invitedAt + kRingLimit;
    auto place = std::upper_bound(calls_.begin(), calls_.end(), due,
                                  [](Clock::time_point t, const Ringing &r) { return t < r.due; });
    calls_.insert(place, Ringing{Call{callId, sipCallId}, due});
}

void RingDeadlines::Stop(int callId)
{
    calls_.erase(std::remove_if(calls_.begin(), calls_.end(),
                                [callId](const Ringing &r) { return r.call.callId == callId; }),
                 calls_.end());
}

std::vector<RingDeadlines::Call> RingDeadlines::TakeDue(Clock::time_point now)
{
    std::vector<Call> due;
    auto end = calls_.begin();
    while (end != calls_.end() && end->due <= now) {
        due.push_back(end->call);
        ++end;
    }
    calls_.erase(calls_.begin(), end);
    return due;
}

std::optional<RingDeadlines::Clock::time_point> RingDeadlines::NextDue() const
{
    if (calls_.empty())
        return std::nullopt;
    return calls_.front().due;
}

namespace {

using Clock = RingDeadlines::Clock;

// What the timer and the calls' events share; a leaf lock: nothing calls
// into the stack's call functions while it is held.
std::mutex ringMutex;
RingDeadlines deadlines;
// Set for the earliest deadline at the time it was set. Deadlines only come
// later than those before them (each is its INVITE's time and the same
// limit), so it never runs late; when it finds its call gone, it is set again
// for the next one.
pj_timer_entry ringTimer;
bool timerSet = false;
// The SIP Call-IDs of the calls it ended whose end the GUI thread has not
// handled yet.
std::set<std::string> endedCalls;

std::string Text(const pj_str_t &text)
{
    return text.ptr != nullptr && text.slen > 0 ? std::string(text.ptr, static_cast<std::size_t>(text.slen))
                                                : std::string();
}

void OnRingLimitTimer(pj_timer_heap_t *, pj_timer_entry *);

void SetTimerLocked()
{
    if (timerSet)
        return;
    const std::optional<Clock::time_point> next = deadlines.NextDue();
    if (!next)
        return;
    const auto wait = std::max(Clock::duration::zero(), *next - Clock::now());
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    pj_time_val delay = {static_cast<long>(ms / 1000), static_cast<long>(ms % 1000)};
    pj_timer_entry_init(&ringTimer, 0, nullptr, &OnRingLimitTimer);
    // Fails only while the stack goes away; the next call sets it again.
    timerSet = pjsua_schedule_timer(&ringTimer, &delay) == PJ_SUCCESS;
}

void EndRingingCall(const RingDeadlines::Call &call)
{
    CallInfoCopy info = ReadCallInfo(call.callId);
    // Answered meanwhile, or its id now belongs to another call.
    if (!info || !IsRingingIncomingCall(*info) || Text(info->call_id) != call.sipCallId)
        return;
    LogLine(3, "Call %d has rung for %d seconds without an answer, ending it", call.callId,
            static_cast<int>(kRingLimit.count()));
    // Noted first: the end may reach the GUI thread before the hang-up returns.
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        endedCalls.insert(call.sipCallId);
    }
    if (pjsua_call_hangup(call.callId, PJSIP_SC_TEMPORARILY_UNAVAILABLE, nullptr, nullptr) != PJ_SUCCESS) {
        std::lock_guard<std::mutex> lock(ringMutex);
        endedCalls.erase(call.sipCallId);
    }
}

void OnRingLimitTimer(pj_timer_heap_t *, pj_timer_entry *)
{
    std::vector<RingDeadlines::Call> due;
    {
        std::lock_guard<std::mutex> lock(ringMutex);
        timerSet = false;
        due = deadlines.TakeDue(Clock::now());
        SetTimerLocked();
    }
    for (const RingDeadlines::Call &call : due)
        EndRingingCall(call);
}

} // namespace

void StartRingLimit(const pjsua_call_info &info)
{
    std::lock_guard<std::mutex> lock(ringMutex);
    deadlines.Start(info.id, Text(info.call_id), Clock::now());
    SetTimerLocked();
}

void NoteRingLimitCallState(const pjsua_call_info &info)
{
    if (IsRingingIncomingCall(info))
        return;
    std::lock_guard<std::mutex> lock(ringMutex);
    deadlines.Stop(info.id);
}

void ResetRingLimit()
{
    std::lock_guard<std::mutex> lock(ringMutex);
    deadlines.Clear();
    endedCalls.clear();
    // The last stack's timer heap went with it.
    timerSet = false;
    pj_timer_entry_init(&ringTimer, 0, nullptr, &OnRingLimitTimer);
}

bool TakeRingLimitEnd(const pj_str_t &sipCallId)
{
    std::lock_guard<std::mutex> lock(ringMutex);
    return endedCalls.erase(Text(sipCallId)) != 0;
}
