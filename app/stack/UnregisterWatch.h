#pragma once
// Tells when the registrar has answered the removal of a registration (the
// REGISTER with "Expires: 0" that the stack sends when an account is
// deleted): before the machine sleeps, the sleep waits for that answer, so
// the registrar learns that the phone is gone before its network is.

#include <functional>
#include <string>

// Registers the watch with the running stack's endpoint (after pjsua_init);
// it goes away with the endpoint. False when it could not be registered.
bool RegisterUnregisterWatch();

// The next final answer to an unregistration that leaves from here (a
// challenge does not count: the stack answers it with the credentials) calls
// done, once, on the thread that receives it.
void WatchNextUnregistration(std::function<void()> done);

// Forgets a watch that has not fired, without calling it.
void CancelUnregistrationWatch();

// The watch's rule, on the parts of a REGISTER or of its answer that it looks
// at. A REGISTER going out: an armed watch notes the Call-ID and CSeq number
// of one with "Expires: 0" (expires -1: no Expires header); a retry with
// credentials replaces them. An answer arriving: true when it is the final
// answer to that unregistration (the registration's refreshes share its
// Call-ID, so a late answer to one of them does not count).
struct UnregisterWatchState {
    bool armed = false;
    std::string callId;  // of the unregistration that went out; empty before
    long cseq = -1;
};
void NoteRequestLeaving(UnregisterWatchState &state, int expires, const std::string &callId, long cseq);
bool IsUnregistrationAnswer(const UnregisterWatchState &state, int statusCode, const std::string &callId,
                            long cseq);
