#pragma once
// The main window's handling of call events on the GUI thread: the call
// bookkeeping behind every call-state, media, transfer and incoming-call
// message, the call clock, the ring-back, the status bar's text and icon,
// the away state, dial requests from outside and the event sounds. It keeps
// the windows in step through their narrow views (CallViews.h), so it needs
// no window itself; the main window owns one, makes it the call event sink
// and forwards its timers and requests to it.

#include <string>
#include <vector>

#include "app/calls/CallEventSink.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallViews.h"
#include "app/calls/MediaWatch.h"
#include "app/stack/SipStack.h"

class CallEventHandler : public CallEventSink {
public:
    // stack: the main window's stack state (sound player, devices,
    // ring-back calls). Absent views are treated as windows that do not exist.
    CallEventHandler(SipStackState &stack, CallViews views);

    void SetViews(CallViews views);
    const CallViews &Views() const { return views_; }

    // The message handlers.
    void HandleIncomingCallPopup(const pjsua_call_info &info, const std::u16string &divertedVia) override;
    void HandleAnswerRequest(int callId, int mode) override;
    void HandleHangupRequest(int callId) override;
    void HandleTabRefresh(int callId) override;
    void HandleAccountPrompt(int caretAtEnd) override;
    void HandleRegistrationChange(int code) override;
    void HandleCallStateChange(const pjsua_call_info &info, const std::u16string &text) override;
    void HandleTransferStatus(const pjsua_call_info &info, const std::u16string &text) override;
    void HandleMediaStateChange(const pjsua_call_info &info) override;
    void HandlePlaySound(int kind, const std::u16string &file) override;
    void HandleStopSound(int playerId) override;
    void HandleRunCommand(const std::u16string &command, const std::u16string &argument) override;
    void HandleStatusText(const std::u16string &text) override;
    void HandleTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon) override;

    // The status bar: text (empty shows the account's state unless a call
    // runs; "-" shows it anyway), icon (-1 keeps the icon), and whether a
    // wrong password opens the account dialog.
    void ShowRegistrationStatus(const std::u16string &text, int icon, bool prompt);
    // Publishes the registered account's presence as back (online) or away.
    void SetAwayState(bool online, bool noRefresh);
    // A number or address from the command line: dialled now when the account
    // is ready, else kept until it comes online (a newer request replaces it).
    // A failure to dial it now goes to the reporter (null: the program's).
    void HandleExternalDialRequest(const std::u16string &text, PjStatusReporter report);
    // Calls the number of a request; a request with a text after the number
    // goes to the call window as a message and calls nobody.
    void RouteDialText(const std::u16string &text, PjStatusReporter report = nullptr);

    // The stack has stopped and its call ids will be reused by the next one.
    // The calls whose ends it reported (and whose reports were not handled)
    // end in the windows first, as any ended call does; then the other
    // incoming-call windows close, the call window and the transfer dialog
    // let go of every call, and the call clock stops.
    void ForgetStackCalls(std::vector<CallStateMessage> endedCalls = {});

    // The call clock's tick (and its first update): the connected call's
    // duration in the status bar, and a look at every connected call for a
    // peer that has gone (MediaWatch): such a call is hung up as by hand (a
    // BYE), with the reason in its tab's log and the status bar. The clock
    // stops when no call is connected.
    void UpdateCallClock();
    // The ring-back timer's tick: one ring-back tone.
    void OnRingbackTick();

    // The incoming-call window of the call closes by hand (close box,
    // Escape, Decline): false when it is not one of the open ones.
    bool CloseRingingPopup(int callId);
    // Decline in the incoming-call window: the call is refused (603) and its
    // Call-ID remembered, so a copy of it does not ring again.
    void DeclineRingingCall(int callId);
    std::size_t RingingPopupCount() const { return ringingPopups_.size(); }

    int Away() const { return away_; }
    const std::u16string &PendingDial() const { return pendingDial_; }
    int StatusIconId() const { return statusIconId_; }
    bool CallClockRunning() const { return callClockRunning_; }

private:
    struct RingingPopup {
        int callId;
        int handle;
    };

    // A view, or the do-nothing one when it is absent.
    MainWindowView &Main();
    TrayView &Tray();
    DialpadView &Dialpad();
    CallWindowView &CallWindow();
    CallHistoryView &History();
    IncomingCallWindows &Popups();

    void UpdateRingback(const pjsua_call_info &info);
    void ContinueRinging(const pjsua_call_info &info);
    void CloseRingingPopupOfEndedCall(int callId);
    void RunCommand(const std::u16string &command, const std::u16string &peerUser);
    // The watch's look at every call; true while a call is connected.
    bool WatchCallMedia();
    void EndCallOfGonePeer(const pjsua_call_info &info);

    SipStackState &stack_;
    CallViews views_;
    std::vector<RingingPopup> ringingPopups_;
    MediaWatch mediaWatch_;
    // The SIP Call-IDs of the calls it hung up whose end is not handled yet.
    std::vector<std::u16string> gonePeerCalls_;
    std::u16string pendingDial_;
    int statusIconId_ = -1;
    int away_ = 0;
    bool callClockRunning_ = false;
};
