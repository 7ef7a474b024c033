#pragma once
// How long an incoming call may ring. A caller whose phone or network goes
// while the call rings sends no CANCEL, and nothing else ends such a call:
// its window would ring for ever, its call slot would stay taken (with every
// slot taken the stack turns each new caller away busy), and the busy rule
// would refuse that caller for good. So, as a proxy's INVITE timer bounds a
// call it forwards, a call that nobody answers, declines or cancels within
// kRingLimit of its INVITE is ended here with 480 (Temporarily Unavailable);
// the windows then close it and keep it as missed, as when its caller gives
// up.
//
// RingDeadlines holds the rule alone, fed with times. The functions after it
// run it on the stack's timer heap: one timer, set for the earliest deadline.

#include <pjsua-lib/pjsua.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::chrono::seconds kRingLimit{180};

class RingDeadlines {
public:
    using Clock = std::chrono::steady_clock;

    struct Call {
        int callId;
        std::string sipCallId;
    };

    // The call (its stack id and its SIP Call-ID) rings from invitedAt on; a
    // call that had the id before is forgotten.
    void Start(int callId, const std::string &sipCallId, Clock::time_point invitedAt);
    // The call rings no more (answered, declined, cancelled, ended).
    void Stop(int callId);
    // The calls whose limit has run out at now, in the order of their
    // deadlines; they are forgotten.
    std::vector<Call> TakeDue(Clock::time_point now);
    // The earliest deadline, if any call rings.
    std::optional<Clock::time_point> NextDue() const;
    void Clear() { calls_.clear(); }

private:
    struct Ringing {
        Call call;
        Clock::time_point due;
    };
    std::vector<Ringing> calls_;  // in the order of their deadlines
};

// On the stack's threads. The incoming call has arrived (its INVITE).
void StartRingLimit(const pjsua_call_info &info);
// A state of a call: one that no longer rings leaves the limit.
void NoteRingLimitCallState(const pjsua_call_info &info);
// A new stack: nothing of the last one's calls or timer is left.
void ResetRingLimit();

// On the GUI thread, at the end of a call: true once when the limit ended it.
bool TakeRingLimitEnd(const pj_str_t &sipCallId);
