#include "app/calls/AutoHangup.h"

#include "app/settings/StackSettings.h"
#include "app/stack/StackLog.h"

namespace {

pj_timer_heap_t *StackTimerHeap()
{
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    return endpoint ? pjsip_endpt_get_timer_heap(endpoint) : nullptr;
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
    auto *holder = new CallContextRef(context);
    timer.user_data = holder;
    pj_time_val delay = {seconds, 0};
    if (pjsua_schedule_timer(&timer, &delay) != PJ_SUCCESS) {
        timer.id = -1;
        timer.user_data = nullptr;
        lock.unlock();
        delete holder;
    }
}

void CancelAutoHangup(const CallContextRef &context)
{
    if (!context)
        return;
    CallContextRef *holder = nullptr;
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
            holder = static_cast<CallContextRef *>(timer.user_data);
            timer.user_data = nullptr;
        }
    }
    delete holder;
}

void OnAutoHangupTimer(pj_timer_heap_t *, pj_timer_entry *entry)
{
    CallContextRef *holder = nullptr;
    pjsua_call_id callId = -1;
    {
        auto lock = LockCallData();
        holder = static_cast<CallContextRef *>(entry->user_data);
        entry->user_data = nullptr;
        callId = entry->id;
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
                CurrentStackSettings()->autoHangUpTime, callId);
        pjsua_call_hangup(callId, 200, nullptr, &data);
    }
    // The context may go with this last reference; the entry is not touched after.
    delete holder;
}
