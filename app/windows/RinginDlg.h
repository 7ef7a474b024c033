#pragma once
// The incoming-call window: one per ringing call, with the caller, Answer and
// Decline. Closing it ignores the call (the caller keeps ringing). The main
// window's call handling opens and closes them through IncomingCallPopups.

#include <vector>

#include "app/calls/CallViews.h"
#include "app/windows/CBaseDialog.h"

class CallEventHandler;
class IncomingCallPopups;

class RinginDlg : public CBaseDialog<wxDialog> {
public:
    RinginDlg(IncomingCallPopups &popups, CallEventHandler &calls, int callId, const IncomingCallCaption &caption,
              const wxPoint *cascadeFrom);

    int CallId() const { return callId_; }
    void CmdAnswer(bool video);
    void CmdDecline();
    // Closed by hand: the call is left ringing.
    void ClosePopup();

protected:
    bool OnInitDialog() override;

private:
    void Place(const wxPoint *cascadeFrom);

    IncomingCallPopups &popups_;
    CallEventHandler &calls_;
    int callId_;
    IncomingCallCaption caption_;
    const wxPoint *cascadeFrom_;
};

// The open incoming-call windows, in the order they opened.
class IncomingCallPopups : public IncomingCallWindows {
public:
    explicit IncomingCallPopups(CallEventHandler &calls) : calls_(calls) {}
    int Open(int callId, const IncomingCallCaption &caption, bool videoOffered) override;
    void Destroy(int handle) override;
    // Forgets a window that is going (its own close).
    void Forget(RinginDlg *window);
    // Destroys every open window (the main window goes).
    void DestroyAll();
    std::size_t Count() const { return open_.size(); }

private:
    struct Entry {
        int handle;
        RinginDlg *window;
    };
    CallEventHandler &calls_;
    std::vector<Entry> open_;
    int nextHandle_ = 1;
};
