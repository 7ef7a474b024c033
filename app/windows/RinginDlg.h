#pragma once
// The incoming-call window: one per ringing call, with the caller, Answer and
// Decline. Closing it ignores the call (the caller keeps ringing). The main
// window's call handling opens and closes them through IncomingCallPopups,
// which keeps a closed one, hidden, and shows it again for the next ringing
// call (KeptWindows.h); it goes with the main window.

#include <wx/colour.h>

#include "app/calls/CallViews.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptWindows.h"

class CallEventHandler;
class wxStaticText;
class wxTextCtrl;

class RinginDlg : public CBaseDialog<wxDialog> {
public:
    // The owner is the main window: the incoming-call window stays above it
    // and above the call window that the main window owns. Hidden until it
    // is shown for a call.
    RinginDlg(wxWindow *owner, CallEventHandler &calls);
    ~RinginDlg() override;

    int CallId() const { return callId_; }
    // Shows the window for that ringing call.
    void ShowFor(int callId, const IncomingCallCaption &caption, const wxPoint *cascadeFrom);
    void CmdAnswer(bool video);
    void CmdDecline();
    // Closed by hand: the call is left ringing.
    void ClosePopup();

protected:
    bool OnInitDialog() override;

private:
    friend class KeptWindows<RinginDlg>;
    friend class IncomingCallPopups;
    void Empty();
    void Place(const wxPoint *cascadeFrom);
    // Closes the window (kept for a later call), the others staying above.
    void Withdraw();
    // The open windows above the others, the keyboard left where it is.
    static void RaiseOpenWindows();

    CallEventHandler &calls_;
    int callId_ = -1;
    // The handle that the call handling knows the open window by
    // (IncomingCallWindows); 0 while the window is kept.
    int handle_ = 0;
    wxStaticText *name_ = nullptr;
    wxTextCtrl *number_ = nullptr;
    wxColour numberColour_;

    // The open windows in the order they opened, and the kept ones. A window
    // leaves it when it is destroyed, by the list or with its owner; the
    // list outlives them all.
    static KeptWindows<RinginDlg> windows_;
};

// The incoming-call windows as the call handling opens and closes them, by
// handle; the windows are in RinginDlg's list.
class IncomingCallPopups : public IncomingCallWindows {
public:
    // The windows open owned by the owner (the main window).
    IncomingCallPopups(CallEventHandler &calls, wxWindow *owner) : calls_(calls), owner_(owner) {}
    int Open(int callId, const IncomingCallCaption &caption, bool videoOffered) override;
    // Hides the window and keeps it for a later call.
    void Close(int handle) override;
    // Destroys every open and kept window (the main window goes).
    void DestroyAll();
    // Puts every open window above the other windows, in the order they
    // opened (the newest on top), without taking the keyboard focus.
    void RaiseAll();
    std::size_t Count() const { return RinginDlg::windows_.OpenWindows().size(); }

private:
    CallEventHandler &calls_;
    wxWindow *owner_;
    int nextHandle_ = 1;
};
