#include "app/calls/CallMessages.h"

#include <atomic>
#include <memory>

namespace {

std::atomic<MainWindowPoster> poster{nullptr};
std::atomic<CallEventSink *> sink{nullptr};
// Counts the stops of the stack; a message is handled only in the count it
// was posted in.
std::atomic<unsigned> stackGeneration{0};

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
    MainWindowPoster post = poster.load();
    if (post == nullptr || sink.load() == nullptr)
        return false;
    auto payload = std::make_shared<Message>(std::move(message));
    const unsigned generation = stackGeneration.load();
    return post([payload, generation] {
        if (generation != stackGeneration.load())
            return;
        if (CallEventSink *to = sink.load())
            Deliver(*to, *payload);
    });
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

void DropQueuedStackMessages()
{
    ++stackGeneration;
}

bool MainWindowPresent()
{
    return poster.load() != nullptr && sink.load() != nullptr;
}

bool PostMainWindowMessage(IncomingCallMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(AnswerCallMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(HangupCallMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(RefreshCallTabMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(AccountPromptMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(RegistrationStateMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(CallStateMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(TransferStatusMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(MediaStateMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(PlaySoundMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(StopSoundMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(RunCommandMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(StatusTextMessage message) { return Post(std::move(message)); }
bool PostMainWindowMessage(TrayBalloonMessage message) { return Post(std::move(message)); }
