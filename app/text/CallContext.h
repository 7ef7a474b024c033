#pragma once
// What the program keeps for one stack call: attached to the call as its user
// data, created when first needed and freed when the call is disconnected.

#include <string>

#include <pj/timer.h>

struct DtmfTonePort;

struct CallContext {
    explicit CallContext(int callId);

    CallContext(const CallContext &) = delete;
    CallContext &operator=(const CallContext &) = delete;

    int callId;
    DtmfTonePort *toneGenerator = nullptr;  // null until the first in-band tone
    pj_timer_entry hangupTimer;  // automatic hang-up; id is the call id while scheduled, else -1
    int secureMedia = 0;  // 1 when every stream runs over active SRTP
    std::u16string divertedVia;  // user (or host) of the incoming "Diversion" header
    bool conferenceMember = false;
};

// Releases the context's string and deletes it. A null context is ignored.
void FreeCallContext(CallContext *context);
