/*
 * Carries typed messages from any thread to the handlers of the main window. Post wraps a payload
 * in a closure, gives it to the poster, and the closure later passes the payload to the current
 * sink through the matching Deliver. Each closure remembers the stack generation it was posted in
 * and does nothing once DropQueuedStackMessages has raised it. Reports of a call's end are also
 * listed under a mutex, so that they can be taken back when the stack stops and handled by the
 * caller instead.
 */
#include "app/calls/CallMessages.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace {

std::atomic<MainWindowPoster> poster{nullptr};
std::atomic<CallEventSink *> sink{nullptr};
// Counts the stops of the stack; a message is handled only in the count it
// was posted in.
std::atomic<unsigned> stackGeneration{0};

// The reports of calls' ends that are queued and not handled yet, by the
// order of their posting. A stop of the stack takes them out of the queue:
// the calls it ends must end in the windows too.
std::mutex endsMutex;
// Numbers start at 1, which leaves 0 to mean that a message does not report a call's end.
std::uint64_t lastEndNumber = 0;
// Weak pointers leave ownership with the closures: when a queue is discarded its payloads are
// freed, and only an expired note stays here.
std::map<std::uint64_t, std::weak_ptr<CallStateMessage>> queuedEnds;

bool ReportsCallEnd(const CallStateMessage &m)
{
    return m.info && m.info->state == PJSIP_INV_STATE_DISCONNECTED;
}

void Deliver(CallEventSink &to, IncomingCallMessage &m)
{
    if (m.info)
        to.HandleIncomingCallPopup(*m.info, m.divertedVia);
}
void Deliver(CallEventSink &to, AnswerCallMessage &m) { to.HandleAnswerRequest(m.callId, m.mode); }
void Deliver(CallEventSink &to, HangupCallMessage &m) { to.HandleHangupRequest(m.callId); }
void Deliver(CallEventSink &to, RefreshCallTabMessage &m) { to.HandleTabRefresh(m.callId); }
void Deliver(CallEventSink &to, AccountPromptMessage &m) { to.HandleAccountPrompt(m.caretAtEnd); }
void Deliver(CallEventSink &to, RegistrationStateMessage &m) { to.HandleRegistrationChange(m.code); }
void Deliver(CallEventSink &to, CallStateMessage &m)
{
    // The record is null once DropQueuedStackMessages has moved the message out, so a closure that
    // still runs delivers nothing twice.
    if (m.info)
        to.HandleCallStateChange(*m.info, m.text);
}
void Deliver(CallEventSink &to, TransferStatusMessage &m)
{
    if (m.info)
        to.HandleTransferStatus(*m.info, m.text);
}
void Deliver(CallEventSink &to, MediaStateMessage &m)
{
    if (m.info)
        to.HandleMediaStateChange(*m.info);
}
void Deliver(CallEventSink &to, PlaySoundMessage &m) { to.HandlePlaySound(m.kind, m.file); }
void Deliver(CallEventSink &to, StopSoundMessage &m) { to.HandleStopSound(m.playerId); }
void Deliver(CallEventSink &to, RunCommandMessage &m) { to.HandleRunCommand(m.command, m.argument); }
void Deliver(CallEventSink &to, StatusTextMessage &m) { to.HandleStatusText(m.text); }
void Deliver(CallEventSink &to, TrayBalloonMessage &m) { to.HandleTrayBalloon(m.title, m.text, m.icon); }

// The closure owns the payload through a shared pointer, because the queue
// may copy a closure; the payload goes with the last copy.
template <class Message>
bool Post(Message &&message)
{
    // Both pointers are tested before the payload is moved to the heap. A false return means that
    // nothing was queued.
    MainWindowPoster post = poster.load();
    if (post == nullptr || sink.load() == nullptr)
        return false;
    auto payload = std::make_shared<Message>(std::move(message));
    // Taken on the posting thread, so the closure can tell whether the stack was stopped between
    // posting and handling.
    const unsigned generation = stackGeneration.load();
    return post([payload, generation] {
        if (generation != stackGeneration.load())
            return;
        // The sink is read again here, because the one seen when posting may have been cleared or
        // replaced by the time the closure runs.
        if (CallEventSink *to = sink.load())
            Deliver(*to, *payload);
    });
}

// A call's end is noted as queued until its handler runs.
bool Post(CallStateMessage &&message)
{
    MainWindowPoster post = poster.load();
    if (post == nullptr || sink.load() == nullptr)
        return false;
    auto payload = std::make_shared<CallStateMessage>(std::move(message));
    std::uint64_t number = 0;
    // The note must be made before posting: the closure may run on the other thread before post
    // returns, and its erase would then come too early and leave the note behind.
    if (ReportsCallEnd(*payload)) {
        std::lock_guard<std::mutex> lock(endsMutex);
        number = ++lastEndNumber;
        queuedEnds.emplace(number, payload);
    }
    const unsigned generation = stackGeneration.load();
    const bool queued = post([payload, generation, number] {
        if (number != 0) {
            std::lock_guard<std::mutex> lock(endsMutex);
            queuedEnds.erase(number);
        }
        if (generation != stackGeneration.load())
            return;
        if (CallEventSink *to = sink.load())
            Deliver(*to, *payload);
    });
    // A closure that was refused will not run to remove its own note, so it is removed here.
    if (!queued && number != 0) {
        std::lock_guard<std::mutex> lock(endsMutex);
        queuedEnds.erase(number);
    }
    return queued;
}

} // namespace

void SetMainWindowPoster(MainWindowPoster p)
{
    poster.store(p);
}

void SetCallEventSink(CallEventSink *s)
{
    sink.store(s);
}

CallEventSink *CurrentCallEventSink()
{
    return sink.load();
}

std::vector<CallStateMessage> DropQueuedStackMessages()
{
    std::vector<CallStateMessage> ends;
    std::lock_guard<std::mutex> lock(endsMutex);
    // Raised while the mutex is held, and before the ends are collected, so closures of the old
    // generation that start after this deliver nothing.
    ++stackGeneration;
    // The map is sorted by posting number, so the ends come out oldest first.
    for (auto &[number, queued] : queuedEnds) {
        // Gone when its queue was discarded.
        if (std::shared_ptr<CallStateMessage> end = queued.lock())
            ends.push_back(std::move(*end));
    }
    queuedEnds.clear();
    return ends;
}

bool MainWindowPresent()
{
    // Just a snapshot, since either pointer may change right afterwards; each Post makes the test
    // again for itself.
    return poster.load() != nullptr && sink.load() != nullptr;
}

bool PostMainWindowMessage(IncomingCallMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(AnswerCallMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(HangupCallMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(RefreshCallTabMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(AccountPromptMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(RegistrationStateMessage message) { return Post(std::move(message)); }
// Overload resolution prefers the plain function to the template here, and so this message gets
// the tracking of call ends.
bool PostMainWindowMessage(CallStateMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(TransferStatusMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(MediaStateMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(PlaySoundMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(StopSoundMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(RunCommandMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(StatusTextMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(TrayBalloonMessage message) { return Post(std::move(message)); }
