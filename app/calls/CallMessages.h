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

#include "app/calls/CallEventSink.h"
#include "app/calls/CallInfoCopy.h"

// The message numbers (a private range above WM_USER).
enum MainWindowMessageId : unsigned {
    WMU_TRAY_ICON = 0x502,       // from the tray icon (not posted here)
    WMU_INCOMING_CALL = 0x503,
    WMU_ANSWER_CALL = 0x504,
    WMU_HANGUP_CALL = 0x505,
    WMU_REFRESH_CALL_TAB = 0x506,
    WMU_ACCOUNT_PROMPT = 0x507,
    WMU_REG_STATE = 0x508,
    WMU_CALL_STATE = 0x509,
    WMU_TRANSFER_STATUS = 0x50a,
    WMU_MEDIA_STATE = 0x50b,
    // 0x50c-0x50e are not used.
    WMU_PLAY_SOUND = 0x50f,
    WMU_STOP_SOUND = 0x510,
    WMU_RUN_COMMAND = 0x511,
    WMU_STATUS_TEXT = 0x512,
    // Not a numbered message of the window: a balloon for the tray icon.
    WMU_TRAY_BALLOON = 0x5ff,
};

struct IncomingCallMessage {
    static constexpr MainWindowMessageId id = WMU_INCOMING_CALL;
    CallInfoCopy info;
    std::u16string divertedVia;
};
struct AnswerCallMessage {
    static constexpr MainWindowMessageId id = WMU_ANSWER_CALL;
    int callId = -1;
    int mode = 0;
};
struct HangupCallMessage {
    static constexpr MainWindowMessageId id = WMU_HANGUP_CALL;
    int callId = -1;
};
struct RefreshCallTabMessage {
    static constexpr MainWindowMessageId id = WMU_REFRESH_CALL_TAB;
    int callId = -1;
};
struct AccountPromptMessage {
    static constexpr MainWindowMessageId id = WMU_ACCOUNT_PROMPT;
    int caretAtEnd = 0;
};
struct RegistrationStateMessage {
    static constexpr MainWindowMessageId id = WMU_REG_STATE;
    int code = 0;
};
struct CallStateMessage {
    static constexpr MainWindowMessageId id = WMU_CALL_STATE;
    CallInfoCopy info;
    std::u16string text;
};
struct TransferStatusMessage {
    static constexpr MainWindowMessageId id = WMU_TRANSFER_STATUS;
    CallInfoCopy info;
    std::u16string text;
};
struct MediaStateMessage {
    static constexpr MainWindowMessageId id = WMU_MEDIA_STATE;
    CallInfoCopy info;
};
struct PlaySoundMessage {
    static constexpr MainWindowMessageId id = WMU_PLAY_SOUND;
    int kind = 0;
    std::u16string file;  // kind 0 only
};
struct StopSoundMessage {
    static constexpr MainWindowMessageId id = WMU_STOP_SOUND;
    int playerId = -1;
};
struct RunCommandMessage {
    static constexpr MainWindowMessageId id = WMU_RUN_COMMAND;
    std::u16string command;
    std::u16string argument;
};
struct StatusTextMessage {
    static constexpr MainWindowMessageId id = WMU_STATUS_TEXT;
    std::u16string text;
};
struct TrayBalloonMessage {
    static constexpr MainWindowMessageId id = WMU_TRAY_BALLOON;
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
// handled yet are dropped (they name calls of a stack that is gone).
void DropQueuedStackMessages();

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
