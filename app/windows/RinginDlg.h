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
    // The owner is the main window: the incoming-call window stays above it
    // and above the call window that the main window owns.
    RinginDlg(wxWindow *owner, IncomingCallPopups &popups, CallEventHandler &calls, int callId,
              const IncomingCallCaption &caption, const wxPoint *cascadeFrom);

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
    // The windows open owned by the owner (the main window).
    IncomingCallPopups(CallEventHandler &calls, wxWindow *owner) : calls_(calls), owner_(owner) {}
    int Open(int callId, const IncomingCallCaption &caption, bool videoOffered) override;
    void Destroy(int handle) override;
    // Forgets a window that is going (its own close).
    void Forget(RinginDlg *window);
    // Destroys every open window (the main window goes).
    void DestroyAll();
    // Puts every open window above the other windows, in the order they
    // opened (the newest on top), without taking the keyboard focus.
    void RaiseAll();
    std::size_t Count() const { return open_.size(); }

private:
    struct Entry {
        int handle;
        RinginDlg *window;
    };
    CallEventHandler &calls_;
    wxWindow *owner_;
    std::vector<Entry> open_;
    int nextHandle_ = 1;
};
