#include "app/text/CallContext.h"

#include <cstring>

CallContext::CallContext(int id) : callId(id)
{
    // Not scheduled: whoever schedules it sets the callback and the call id.
    std::memset(&hangupTimer, 0, sizeof hangupTimer);
    hangupTimer.id = -1;
}

void FreeCallContext(CallContext *context)
{
    if (context == nullptr) return;
    context->divertedVia.clear();
    delete context;
}
