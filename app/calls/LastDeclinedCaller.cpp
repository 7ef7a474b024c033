/*
 * Holds a single SIP Call-ID under a mutex: each set replaces the previous one, and readers get a
 * copy made while the lock is held.
 */
#include "app/calls/LastDeclinedCaller.h"

#include <mutex>

namespace {

std::mutex declinedMutex;
std::u16string lastDeclined;

} // namespace

void SetLastDeclinedCaller(const std::u16string &callId)
{
    std::lock_guard<std::mutex> lock(declinedMutex);
    lastDeclined = callId;
}

std::u16string LastDeclinedCaller()
{
    std::lock_guard<std::mutex> lock(declinedMutex);
    return lastDeclined;
}

bool IsLastDeclinedCaller(const std::u16string &callId)
{
    std::lock_guard<std::mutex> lock(declinedMutex);
    return !lastDeclined.empty() && lastDeclined == callId;
}
