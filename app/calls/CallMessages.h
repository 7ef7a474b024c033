#pragma once
// The main window's private messages and the posting of them from any
// thread. Each message is a typed payload that owns everything it carries;
// posting hands it to the main window's queue as a closure that owns the
// payload, so the payload is freed exactly once: after its handler has run,
// or with the closure when the message is dropped (no main window, no
// handler, or a queue discarded at exit). Nothing is ever sent and waited
// for: a thread that holds a lock of the stack must never wait on the GUI
// thread, which takes those locks itself.

#include <functional>
#include <string>
#include <vector>

#include "app/calls/CallEventSink.h"
#include "app/calls/CallInfoCopy.h"

struct IncomingCallMessage {
    CallInfoCopy info;
    std::u16string divertedVia;
};
struct AnswerCallMessage {
    int callId = -1;
    int mode = 0;
};
struct HangupCallMessage {
    int callId = -1;
};
struct RefreshCallTabMessage {
    int callId = -1;
};
struct AccountPromptMessage {
    int caretAtEnd = 0;
};
struct RegistrationStateMessage {
    int code = 0;
};
struct CallStateMessage {
    CallInfoCopy info;
    std::u16string text;
};
struct TransferStatusMessage {
    CallInfoCopy info;
    std::u16string text;
};
struct MediaStateMessage {
    CallInfoCopy info;
};
struct PlaySoundMessage {
    int kind = 0;
    std::u16string file;  // kind 0 only
};
struct StopSoundMessage {
    int playerId = -1;
};
struct RunCommandMessage {
    std::u16string command;
    std::u16string argument;
};
struct StatusTextMessage {
    std::u16string text;
};
struct TrayBalloonMessage {
    std::u16string title;
    std::u16string text;
    BalloonIcon icon = BalloonIcon::Info;
};

// How a closure reaches the GUI thread: queue it and return at once; false
// when it was not queued (it is then destroyed, and its payload with it).
// The program passes PostToMainWindow; tests pass a queue of their own.
using MainWindowPoster = bool (*)(std::function<void()> closure);
void SetMainWindowPoster(MainWindowPoster poster);

// The handlers (GUI thread): set when the main window is up, null before it
// goes. Messages handled while there is none are dropped.
void SetCallEventSink(CallEventSink *sink);
CallEventSink *CurrentCallEventSink();

// The stack has stopped: messages its threads queued and that have not been
// handled yet are dropped (they name calls of a stack that is gone), except
// the reports of calls' ends, which come back, oldest first, to be handled
// now, before a new stack hands out the same call ids again.
std::vector<CallStateMessage> DropQueuedStackMessages();

// True while a main window takes messages (any thread).
bool MainWindowPresent();

// Posting, from any thread. Each returns whether the message was queued; a
// message that was not is freed at once.
bool PostMainWindowMessage(IncomingCallMessage message);
bool PostMainWindowMessage(AnswerCallMessage message);
bool PostMainWindowMessage(HangupCallMessage message);
bool PostMainWindowMessage(RefreshCallTabMessage message);
bool PostMainWindowMessage(AccountPromptMessage message);
bool PostMainWindowMessage(RegistrationStateMessage message);
bool PostMainWindowMessage(CallStateMessage message);
bool PostMainWindowMessage(TransferStatusMessage message);
bool PostMainWindowMessage(MediaStateMessage message);
bool PostMainWindowMessage(PlaySoundMessage message);
bool PostMainWindowMessage(StopSoundMessage message);
bool PostMainWindowMessage(RunCommandMessage message);
bool PostMainWindowMessage(StatusTextMessage message);
bool PostMainWindowMessage(TrayBalloonMessage message);
