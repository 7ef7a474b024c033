#pragma once
// The main window's handlers of the call messages, run on the GUI thread.
// The stack's threads reach them only through the posted messages of
// CallMessages.h; a handler gets the message's payload for the time of the
// call, and the payload is freed when the message goes.

#include <pjsua-lib/pjsua.h>

#include <string>

// The icon of a tray balloon.
enum class BalloonIcon { Info, Warning };

class CallEventSink {
public:
    virtual ~CallEventSink() = default;

    // IncomingCallMessage: an incoming call rings; open its window, then let it
    // ring (180, ring sound).
    virtual void HandleIncomingCallPopup(const pjsua_call_info &info, const std::u16string &divertedVia) = 0;
    // AnswerCallMessage: mode below 0 replies with status -mode; 0 answers;
    // above 0 answers with video.
    virtual void HandleAnswerRequest(int callId, int mode) = 0;
    // HangupCallMessage
    virtual void HandleHangupRequest(int callId) = 0;
    // RefreshCallTabMessage
    virtual void HandleTabRefresh(int callId) = 0;
    // AccountPromptMessage: caretAtEnd 1 puts the caret at the end of the password.
    virtual void HandleAccountPrompt(int caretAtEnd) = 0;
    // RegistrationStateMessage: the code of the registration response (not needed).
    virtual void HandleRegistrationChange(int code) = 0;
    // CallStateMessage
    virtual void HandleCallStateChange(const pjsua_call_info &info, const std::u16string &text) = 0;
    // TransferStatusMessage: info.last_status holds the transfer status code.
    virtual void HandleTransferStatus(const pjsua_call_info &info, const std::u16string &text) = 0;
    // MediaStateMessage
    virtual void HandleMediaStateChange(const pjsua_call_info &info) = 0;
    // PlaySoundMessage: a sound kind; file is the sound of kind 0.
    virtual void HandlePlaySound(int kind, const std::u16string &file) = 0;
    // StopSoundMessage: the player whose sound has ended.
    virtual void HandleStopSound(int playerId) = 0;
    // RunCommandMessage: start command with the one argument.
    virtual void HandleRunCommand(const std::u16string &command, const std::u16string &argument) = 0;
    // StatusTextMessage: the status bar's text.
    virtual void HandleStatusText(const std::u16string &text) = 0;
    // TrayBalloonMessage: a tray balloon asked for by a stack thread.
    virtual void HandleTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon) = 0;
};
