#pragma once
// The SIP Call-ID of the last incoming call that was declined or answered.
// The GUI thread sets it; the incoming-call handler on a stack thread turns
// away a new INVITE that carries it (a second copy of a call already handled).

#include <string>

void SetLastDeclinedCaller(const std::u16string &callId);
std::u16string LastDeclinedCaller();
// True when callId is not empty and is the stored one.
bool IsLastDeclinedCaller(const std::u16string &callId);
