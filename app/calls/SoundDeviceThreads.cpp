/*
 * Answers a sound device's opening with a chain of timer checks that move the sound client's
 * threads to real time, each check setting the next.
 */
#include "app/calls/SoundDeviceThreads.h"

#include <cstdint>

#include "app/stack/StackLog.h"
#include "platform/ThreadPriority.h"

namespace {

void CheckThreads(void *userData)
{
    // The count itself travels in the pointer, so nothing is allocated: 5, 4, 3, 2, 1, then no new
    // timer.
    const auto checksLeft = reinterpret_cast<std::uintptr_t>(userData);
    if (const int raised = platform::RaiseThreadsToRealTime(kSoundClientThreadName))
        LogLine(4, "Sound device: %d thread(s) of the sound server's client moved to real time", raised);
    if (checksLeft > 1)
        pjsua_schedule_timer2(&CheckThreads, reinterpret_cast<void *>(checksLeft - 1), kSoundThreadsCheckMs);
}

} // namespace

pj_status_t OnSipSoundDeviceOperation(int operation)
{
    if (operation == 1)
        pjsua_schedule_timer2(&CheckThreads, reinterpret_cast<void *>(std::uintptr_t{kSoundThreadsChecks}),
                              kSoundThreadsCheckMs);
    return PJ_SUCCESS;
}
