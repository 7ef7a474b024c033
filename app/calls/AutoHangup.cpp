#include "app/calls/AutoHangup.h"

#include "app/stack/StackLog.h"

namespace {

pj_timer_heap_t *StackTimerHeap()
{
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    return endpoint ? pjsip_endpt_get_timer_heap(endpoint) : nullptr;
}

// The scheduled timer's own reference to the context, and the call's limit.
struct TimerHold {
    CallContextRef context;
    long limitMs;
};

// The stack counts a call's time from the moment it was confirmed, in whole
// milliseconds of the wall clock; the timer was scheduled a little later and
// counts in ticks of another clock, so it may fire up to a millisecond
// before the stack's count reaches the limit. What is left of the limit, in
// milliseconds; 0 when it is reached or the call is not up any more.
long RestOfLimitMs(pjsua_call_id callId, long limitMs)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(callId, &info) != PJ_SUCCESS || info.state != PJSIP_INV_STATE_CONFIRMED)
        return 0;
    const long counted = PJ_TIME_VAL_MSEC(info.connect_duration);
    return counted < limitMs ? limitMs - counted : 0;
}

} // namespace

void ScheduleAutoHangup(const CallContextRef &context, pjsua_call_id callId, int seconds)
{
    if (!context || seconds <= 0)
        return;
    auto lock = LockCallData();
    pj_timer_entry &timer = context->hangupTimer;
    if (timer.id != -1)
        return;
    timer.id = callId;
    timer.cb = &OnAutoHangupTimer;
    auto *hold = new TimerHold{context, seconds * 1000L};
    timer.user_data = hold;
    pj_time_val delay = {seconds, 0};
    if (pjsua_schedule_timer(&timer, &delay) != PJ_SUCCESS) {
        timer.id = -1;
        timer.user_data = nullptr;
        lock.unlock();
        delete hold;
    }
}

void CancelAutoHangup(const CallContextRef &context)
{
    if (!context)
        return;
    TimerHold *hold = nullptr;
    {
        auto lock = LockCallData();
        pj_timer_entry &timer = context->hangupTimer;
        if (timer.id == -1)
            return;
        pj_timer_heap_t *heap = StackTimerHeap();
        const bool cancelled = heap != nullptr && pj_timer_heap_cancel_if_active(heap, &timer, -1) > 0;
        timer.id = -1;
        if (cancelled) {
            // Not fired and never will: the reference is ours to drop.
            hold = static_cast<TimerHold *>(timer.user_data);
            timer.user_data = nullptr;
        }
    }
    delete hold;
}

void OnAutoHangupTimer(pj_timer_heap_t *, pj_timer_entry *entry)
{
    pjsua_call_id callId = -1;
    long limitMs = 0;
    {
        auto lock = LockCallData();
        callId = entry->id;
        if (const auto *hold = static_cast<const TimerHold *>(entry->user_data))
            limitMs = hold->limitMs;
    }
    // Not before the limit as the stack counts it: the timer waits the rest.
    if (callId != -1) {
        if (const long rest = RestOfLimitMs(callId, limitMs); rest > 0) {
            auto lock = LockCallData();
            pj_time_val delay = {0, rest};
            pj_time_val_normalize(&delay);
            // Unless the call was ended meanwhile (which cancelled nothing).
            if (entry->id == callId && pjsua_schedule_timer(entry, &delay) == PJ_SUCCESS)
                return;
        }
    }

    TimerHold *hold = nullptr;
    {
        auto lock = LockCallData();
        hold = static_cast<TimerHold *>(entry->user_data);
        entry->user_data = nullptr;
        entry->id = -1;
    }

    pjsua_msg_data data;
    pjsua_msg_data_init(&data);
    pj_str_t name = pj_str(const_cast<char *>("Warning"));
    pj_str_t value = pj_str(const_cast<char *>("399 localhost \"Call duration exceeded\""));
    pjsip_generic_string_hdr warning;
    pjsip_generic_string_hdr_init2(&warning, &name, &value);
    pj_list_push_back(&data.hdr_list, &warning);

    if (callId == -1) {
        LogLine(1, "Invalid call ID in timer callback");
    } else {
        LogLine(3, "Duration (%d seconds) has been exceeded for call %d, disconnecting the call",
                static_cast<int>(limitMs / 1000), callId);
        pjsua_call_hangup(callId, 200, nullptr, &data);
    }
    // The context may go with this last reference; the entry is not touched after.
    delete hold;
}
