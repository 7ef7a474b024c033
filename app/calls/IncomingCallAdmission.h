#pragma once
// Turns away incoming calls that the program cannot take before the stack
// opens anything for them (a call slot, media sockets): a SIP module that sees
// every new INVITE just before the user agent does and answers those it
// refuses without keeping any state. What stays is refused later, as before,
// by the incoming-call handler.

#include <pjsip.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

// Why an INVITE is refused on arrival, or not.
enum class AdmissionRefusal {
    None,          // passed on to the user agent
    Busy,          // 486: the caller already has a call with us, or no call slot is free
    Overloaded,    // 503: more new calls in the last second than a phone is ever offered
};

struct AdmissionFacts {
    unsigned callsInUse = 0;       // calls the user agent holds, ended ones included
    unsigned maxCalls = 0;         // its call slots
    bool callerHasCall = false;    // a call with the same user@host is not yet disconnected
    bool rateExceeded = false;     // see AdmissionRate
};

AdmissionRefusal DecideAdmission(const AdmissionFacts &facts);

// SIP status code of a refusal (0 for None).
int AdmissionStatusCode(AdmissionRefusal refusal);

// Counts the calls let through in the last second; a call beyond the limit is
// refused, so that a flood cannot make the stack open and close media sockets
// faster than it can reuse their slots.
class AdmissionRate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kPerSecond = 10;

    // True (and counted) when one more call may be let through at now.
    bool Admit(Clock::time_point now);

private:
    std::mutex mutex_;
    std::deque<Clock::time_point> admitted_;
};

// Registers the module with the running stack's endpoint (after pjsua_init);
// it goes away with the endpoint. False when it could not be registered.
bool RegisterIncomingCallAdmission();
