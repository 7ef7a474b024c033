/*
 * Makes zeroed call records on the heap, fills them from the stack and counts those alive. The
 * count rises in NewCallInfoCopy and falls in the deleter, so records must be made there for it to
 * stay right.
 */
#include "app/calls/CallInfoCopy.h"

#include <atomic>
#include <cstring>

namespace {

std::atomic<long> liveCopies{0};

} // namespace

void CallInfoDelete::operator()(pjsua_call_info *info) const
{
    if (info == nullptr)
        return;
    delete info;
    liveCopies.fetch_sub(1);
}

CallInfoCopy NewCallInfoCopy()
{
    auto *info = new pjsua_call_info;
    std::memset(info, 0, sizeof *info);
    liveCopies.fetch_add(1);
    return CallInfoCopy(info);
}

bool StackCallsAvailable()
{
    switch (pjsua_get_state()) {
    case PJSUA_STATE_INIT:
    case PJSUA_STATE_STARTING:
    case PJSUA_STATE_RUNNING:
    case PJSUA_STATE_CLOSING:
        return true;
    default:
        return false;
    }
}

CallInfoCopy ReadCallInfo(pjsua_call_id callId)
{
    // The stack's state and the id's range are checked before the stack is asked about the call.
    if (!StackCallsAvailable() || callId < 0 || callId >= static_cast<pjsua_call_id>(pjsua_call_get_max_count()))
        return nullptr;
    CallInfoCopy info = NewCallInfoCopy();
    if (pjsua_call_get_info(callId, info.get()) != PJ_SUCCESS || info->state == PJSIP_INV_STATE_NULL)
        return nullptr;
    return info;
}

long LiveCallInfoCopies()
{
    return liveCopies.load();
}
