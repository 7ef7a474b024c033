#include "app/calls/CallWindowStandIn.h"

#include "app/calls/CallInfoCopy.h"

int CallWindowStandIn::ConnectedCallDuration(int &callId)
{
    pjsua_call_id ids[32];
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (!StackCallsAvailable() || pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        return -1;
    int seconds = -1;
    for (unsigned i = 0; i < count; ++i) {
        CallInfoCopy info = ReadCallInfo(ids[i]);
        if (info && info->state == PJSIP_INV_STATE_CONFIRMED) {
            seconds = static_cast<int>(info->connect_duration.sec);
            callId = ids[i];
        }
    }
    return seconds;
}
