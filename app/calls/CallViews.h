#pragma once
// The narrow views of the windows that the call handling drives: the main
// window itself, the tray icon, the dial pad, the call window, the call
// history and the incoming-call windows. Each default does nothing (and
// finds nothing), so a window that does not exist yet is simply absent; the
// windows implement what they have.

#include <pjsua-lib/pjsua.h>

#include <string>

#include "app/calls/CallEventSink.h"
#include "app/calls/CallTab.h"
#include "app/text/PjText.h"

// The main window's own parts.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    // Pane 0 of the status bar, and its icon (an icon resource id).
    virtual void SetStatusText(const std::u16string & /*text*/) {}
    virtual void SetStatusIcon(int /*iconId*/) {}
    // The ring-back timer (every 4500 ms) and the call clock (every 1000 ms).
    virtual void StartRingbackTimer() {}
    virtual void StopRingbackTimer() {}
    virtual void StartCallClockTimer() {}
    virtual void StopCallClockTimer() {}
    // Brings the window forward as a left click on the tray icon does.
    virtual void BringToFront() {}
    virtual void ShowDialpadTab() {}
    // Opens the account dialog for the active account; with caretAtEnd the
    // password field gets the focus with the caret at its end.
    virtual void OpenAccountDialog(bool /*caretAtEnd*/) {}
};

class TrayView {
public:
    virtual ~TrayView() = default;
    virtual void ShowTrayBalloon(const std::u16string & /*title*/, const std::u16string & /*text*/,
                                 BalloonIcon /*icon*/) {}
};

class DialpadView {
public:
    virtual ~DialpadView() = default;
    // Clears the number box's selection.
    virtual void ClearNumberSelection() {}
    virtual void RefreshCallButtons(int /*hasNumber*/, int /*activeCalls*/) {}
    // Position of the speaker slider (0 top ... 200 bottom; 100 the middle).
    virtual int SpeakerSliderPosition() { return 100; }
    // Puts the number in the number box and calls it; a failure goes to the
    // reporter (null: the program's).
    virtual void CallTypedNumber(const std::u16string & /*number*/, PjStatusReporter /*report*/) {}
    // Puts the number in the number box unless the box already holds the
    // start of it, then refreshes the call buttons.
    virtual void SetNumberText(const std::u16string & /*number*/, int /*activeCalls*/) {}
    // The call window's state on the pad's Hold box (checked while held) and
    // its Call Transfer button.
    virtual void SetHoldState(bool /*enabled*/, bool /*checked*/) {}
    virtual void EnableTransfer(bool /*enabled*/) {}
};

// The kinds of a log line.
enum class LogLineKind { Own = 0, Peer = 1, Status = 2 };

class CallWindowView {
public:
    virtual ~CallWindowView() = default;
    virtual bool Exists() const { return false; }
    // Finds (or, unless onlyExisting, opens) the tab for a peer.
    virtual CallTab *OpenCallTab(const std::u16string & /*number*/, const std::u16string & /*name*/,
                                 bool /*activate*/, const pjsua_call_info * /*info*/, bool /*noShow*/,
                                 bool /*onlyExisting*/)
    {
        return nullptr;
    }
    // The selected tab's record, or null.
    virtual CallTab *CurrentTab() { return nullptr; }
    virtual void AppendLogLine(CallTab & /*tab*/, const std::u16string & /*text*/, LogLineKind /*kind*/,
                               bool /*noForeground*/) {}
    virtual void ShowTabContents(const pjsua_call_info * /*info*/) {}
    virtual void UpdateCallControls(const pjsua_call_info * /*info*/) {}
    virtual void DetachEndedCall(const pjsua_call_info & /*info*/) {}
    // Seconds of the connected call a tab shows (its call id into callId),
    // or -1 when no tab shows one.
    virtual int ConnectedCallDuration(int & /*callId*/) { return -1; }
    // Refreshes the image of the first tab that shows the call.
    virtual void RefreshTabOfCall(const pjsua_call_info & /*info*/) {}
    virtual void SendTextMessage(const std::u16string & /*address*/, const std::u16string & /*text*/) {}
    // Calls the selected tab's peer (one call at a time: while another call
    // runs, only the dial pad is brought forward); a failure goes to the
    // reporter (null: the program's).
    virtual void CallCurrentTab(bool /*video*/, PjStatusReporter /*report*/ = nullptr) {}
    // The Hold and Call Transfer commands for the selected tab's call, as the
    // dial pad's Hold box and Call Transfer button give them.
    virtual void CmdHold() {}
    virtual void CmdCallTransfer() {}
    // The stack has stopped: no tab keeps a call id of it (the next stack
    // reuses them), and the transfer dialog, which names a call, closes.
    virtual void ForgetAllCalls() {}
};

class CallHistoryView {
public:
    virtual ~CallHistoryView() = default;
    // type 0 outgoing, 1 incoming answered, 2 incoming missed; sipCallId
    // is the SIP Call-ID that finds the entry again.
    virtual void RecordCall(const std::u16string & /*number*/, const std::u16string & /*name*/, int /*type*/,
                            const std::u16string & /*sipCallId*/) {}
    virtual void UpdateEntryDuration(const std::u16string & /*sipCallId*/, int /*seconds*/) {}
    virtual void UpdateEntryInfo(const std::u16string & /*sipCallId*/, const std::u16string & /*text*/) {}
};

// What the incoming-call window shows: the caller's name, and a detail line
// (number or host) that is left disabled when it repeats the name.
struct IncomingCallCaption {
    std::u16string name;
    std::u16string detail;
    bool detailEnabled = false;
};

class IncomingCallWindows {
public:
    virtual ~IncomingCallWindows() = default;
    // Opens a window for the ringing call; returns its handle, 0 for none.
    virtual int Open(int /*callId*/, const IncomingCallCaption & /*caption*/, bool /*videoOffered*/) { return 0; }
    // Closes an open window.
    virtual void Close(int /*handle*/) {}
};

// The views the handler drives; any may be null (then it is absent).
struct CallViews {
    MainWindowView *main = nullptr;
    TrayView *tray = nullptr;
    DialpadView *dialpad = nullptr;
    CallWindowView *callWindow = nullptr;
    CallHistoryView *history = nullptr;
    IncomingCallWindows *popups = nullptr;
};
