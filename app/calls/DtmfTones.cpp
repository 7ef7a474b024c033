/*
 * Plays DTMF digits on a call or locally. SendCallDtmf first asks the stack to send them and falls
 * back to PlayDtmfTones, which uses the stored generator or has one created and then plays on
 * whichever generator was kept. Stored generator pointers change only under the call data lock,
 * while creation and teardown run outside it, so two threads may build one at the same time and
 * the surplus one is torn down. Each local play also restarts the timer that leads to the local
 * generator's release.
 */
#include "app/calls/DtmfTones.h"

#include <pjmedia/tonegen.h>

#include "app/calls/CallContexts.h"
#include "app/calls/CallInfoCopy.h"
#include "app/settings/StackSettings.h"

namespace {

constexpr std::size_t kMaxDigits = 16;
constexpr long kLocalIdleMilliseconds = 5000;

// Guarded by the call data lock.
DtmfTonePort *localTonePort = nullptr;
pj_timer_entry localToneTimer;
// Tells whether the entry has been initialised; until then it must not be cancelled or queried.
bool localToneTimerReady = false;

// Callers take the generator off its owner and leave the lock before coming here. Null is
// accepted, so they can pass on whatever they found.
void TearDown(DtmfTonePort *generator)
{
    if (generator == nullptr)
        return;
    // The port leaves the bridge before it is destroyed, so the bridge is not left with a slot for
    // a destroyed port.
    if (generator->slot != -1)
        pjsua_conf_remove_port(generator->slot);
    // The bridge may let go of the generator later; the generator keeps its
    // own memory until then, so the record's pool can go now.
    if (generator->port != nullptr)
        pjmedia_port_destroy(generator->port);
    // This must come last, because the generator record itself lives in this pool.
    pj_pool_release(generator->pool);
}

pj_timer_heap_t *StackTimerHeap()
{
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    return endpoint ? pjsip_endpt_get_timer_heap(endpoint) : nullptr;
}

void OnLocalToneTimer(pj_timer_heap_t *, pj_timer_entry *entry)
{
    {
        // The lock covers only this test; ReleaseIdleLocalTones takes it again and decides for
        // itself.
        auto lock = LockCallData();
        // A key pressed since this tick started re-armed the timer.
        if (pj_timer_entry_running(entry))
            return;
    }
    ReleaseIdleLocalTones();
}

// With the call data lock held.
void CancelLocalToneTimerLocked()
{
    pj_timer_heap_t *heap = StackTimerHeap();
    if (localToneTimerReady && heap != nullptr)
        pj_timer_heap_cancel_if_active(heap, &localToneTimer, 0);
}

// Needs the call data lock. The entry is initialised on first use only, and a pending run is
// cancelled before scheduling because an entry can be in the heap only once.
void ArmLocalToneTimerLocked()
{
    if (!localToneTimerReady) {
        pj_timer_entry_init(&localToneTimer, 0, nullptr, &OnLocalToneTimer);
        localToneTimerReady = true;
    }
    CancelLocalToneTimerLocked();
    pj_time_val delay = {0, kLocalIdleMilliseconds};
    // Turns 0 s and 5000 ms into 5 s and 0 ms, the form a pj_time_val should have.
    pj_time_val_normalize(&delay);
    pjsua_schedule_timer(&localToneTimer, &delay);
}

// The result is borrowed: it may be used only while the caller still holds the lock.
DtmfTonePort *GeneratorLocked(pjsua_call_id callId)
{
    if (callId == -1)
        return localTonePort;
    CallContext *context = FindCallContextLocked(callId);
    return context ? context->toneGenerator : nullptr;
}

// Looks up and plays under one lock, so the generator cannot be taken off its owner in between.
// The result tells only whether a generator exists; the outcome of the play call is not part of
// it.
bool PlayOnExisting(pjsua_call_id callId, std::vector<pjmedia_tone_digit> &tones)
{
    auto lock = LockCallData();
    DtmfTonePort *generator = GeneratorLocked(callId);
    if (generator == nullptr)
        return false;
    if (!tones.empty())
        pjmedia_tonegen_play_digits(generator->port, static_cast<unsigned>(tones.size()), tones.data(), 0);
    if (callId == -1)
        ArmLocalToneTimerLocked();
    return true;
}

} // namespace

std::vector<pjmedia_tone_digit> ToneDigitsFor(const std::string &digits, bool onCall)
{
    std::vector<pjmedia_tone_digit> tones;
    for (char digit : digits) {
        // Digits past the limit are dropped. A full 16 digits take 16 x 460 ms = 7.36 s on a call
        // and 16 x 170 ms = 2.72 s locally.
        if (tones.size() == kMaxDigits)
            break;
        pjmedia_tone_digit tone{};
        tone.digit = digit;
        tone.on_msec = static_cast<short>(onCall ? 260 : 120);
        tone.off_msec = static_cast<short>(onCall ? 200 : 50);
        // Zero selects pjmedia's default tone volume.
        tone.volume = 0;
        tones.push_back(tone);
    }
    return tones;
}

DtmfTonePort *CreateToneGenerator(pjsua_call_id callId)
{
    pjsua_conf_port_id callSlot = PJSUA_INVALID_ID;
    if (callId != -1) {
        CallInfoCopy info = ReadCallInfo(callId);
        // The call's bridge slot is of use only while its media is active.
        if (!info || info->media_status != PJSUA_CALL_MEDIA_ACTIVE)
            return nullptr;
        callSlot = info->conf_slot;
    }

    pj_pool_t *pool = pjsua_pool_create("mycall", 512, 512);
    if (pool == nullptr)
        return nullptr;
    auto *generator = static_cast<DtmfTonePort *>(pj_pool_calloc(pool, 1, sizeof(DtmfTonePort)));
    if (generator == nullptr) {
        pj_pool_release(pool);
        return nullptr;
    }
    generator->pool = pool;
    // The pool hands out zeroed memory and runs no member initialisers, so slot would otherwise be
    // 0, which is the sound device's slot.
    generator->slot = -1;
    // 8000 Hz, mono, 16 bits and 160 samples per frame, which makes 20 ms frames.
    if (pjmedia_tonegen_create(pool, 8000, 1, 160, 16, 0, &generator->port) != PJ_SUCCESS) {
        pj_pool_release(pool);
        return nullptr;
    }
    pjsua_conf_port_id slot = PJSUA_INVALID_ID;
    if (pjsua_conf_add_port(pool, generator->port, &slot) != PJ_SUCCESS) {
        pjmedia_port_destroy(generator->port);
        pj_pool_release(pool);
        return nullptr;
    }
    generator->slot = slot;

    if (callId != -1)
        pjsua_conf_connect(slot, callSlot);
    // Slot 0 of the bridge is the sound device, so the user hears the tones too.
    if (CurrentStackSettings()->localDTMF)
        pjsua_conf_connect(slot, 0);
    if (callId == -1)
        return generator;

    CallContextRef context = EnsureCallContext(callId);
    DtmfTonePort *kept = nullptr;
    {
        // The lock was not held while the generator was built. The first one stored wins, and the
        // caller gets that one even if it is not its own.
        auto lock = LockCallData();
        if (context->toneGenerator == nullptr)
            context->toneGenerator = generator;
        kept = context->toneGenerator;
    }
    if (kept != generator)
        TearDown(generator);  // another one was made meanwhile
    return kept;
}

bool PlayDtmfTones(pjsua_call_id callId, const std::string &digits)
{
    std::vector<pjmedia_tone_digit> tones = ToneDigitsFor(digits, callId != -1);
    if (PlayOnExisting(callId, tones))
        return true;
    DtmfTonePort *generator = CreateToneGenerator(callId);
    if (generator == nullptr)
        return false;
    if (callId == -1) {
        // The same race as for a call: if another thread has stored a local generator, the new one
        // is surplus and goes once the lock is released.
        DtmfTonePort *extra = nullptr;
        {
            auto lock = LockCallData();
            if (localTonePort == nullptr)
                localTonePort = generator;
            else
                extra = generator;
        }
        TearDown(extra);
    }
    // Looks the generator up again instead of using the pointer from above, which may be torn down
    // by now; in that case this returns false.
    return PlayOnExisting(callId, tones);
}

void DestroyToneGenerator(pjsua_call_id callId)
{
    DtmfTonePort *generator = nullptr;
    {
        auto lock = LockCallData();
        // Clearing the pointer in the same locked step means that no later lookup finds the
        // generator and no second caller tears it down.
        if (callId == -1) {
            generator = localTonePort;
            localTonePort = nullptr;
        } else if (CallContext *context = FindCallContextLocked(callId)) {
            generator = context->toneGenerator;
            context->toneGenerator = nullptr;
        }
    }
    TearDown(generator);
}

void ReleaseIdleLocalTones()
{
    DtmfTonePort *generator = nullptr;
    {
        auto lock = LockCallData();
        if (localTonePort != nullptr && pjmedia_tonegen_is_busy(localTonePort->port)) {
            // A timer that is already running keeps its time; it is armed only when nothing else
            // would bring about another try.
            if (!localToneTimerReady || !pj_timer_entry_running(&localToneTimer))
                ArmLocalToneTimerLocked();
            return;
        }
        CancelLocalToneTimerLocked();
        generator = localTonePort;
        localTonePort = nullptr;
    }
    TearDown(generator);
}

void ReleaseLocalTonesNow()
{
    DtmfTonePort *generator = nullptr;
    {
        auto lock = LockCallData();
        // Cancelled even when no generator exists, so no pending tick is left in the timer heap.
        CancelLocalToneTimerLocked();
        generator = localTonePort;
        localTonePort = nullptr;
    }
    TearDown(generator);
}

bool LocalTonePortExists()
{
    auto lock = LockCallData();
    return localTonePort != nullptr;
}

DtmfSendResult SendCallDtmf(pjsua_call_id callId, const std::string &digits)
{
    CallInfoCopy info = ReadCallInfo(callId);
    if (!info || info->media_status != PJSUA_CALL_MEDIA_ACTIVE)
        return DtmfSendResult::NotSent;
    // pj_str only points at the characters, so digits must stay alive through the call below.
    pj_str_t text = pj_str(const_cast<char *>(digits.c_str()));
    if (pjsua_call_dial_dtmf(callId, &text) == PJ_SUCCESS)
        return DtmfSendResult::SentAsEvents;
    return PlayDtmfTones(callId, digits) ? DtmfSendResult::SentInBand : DtmfSendResult::NotSent;
}
