#pragma once
// The transfer dialog: the number for a blind transfer of the call window's
// selected call, or for a call that joins it in a conference. At most one is
// open; the main window reads which (transferDialog). A closed one is kept,
// hidden, and opened again for the next command of the window it belongs to
// (KeptWindows.h); it goes with that window.

#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptWindows.h"

class MessagesDlg;
class wxComboBox;

class Transfer : public CBaseDialog<wxDialog> {
public:
    ~Transfer() override;

    // The dialog for a command of that window (parent), hidden until the
    // opener shows it: the open one, else the one the window kept, emptied,
    // or a new one.
    static Transfer *Open(wxWindow *parent, MessagesDlg *callWindow);
    // The open dialog, or null.
    static Transfer *OpenDialog() { return dialogs_.OpenWindow(); }

    // 0 call transfer, 1 invite to conference.
    void SetMode(int mode) { mode_ = mode; }
    int Mode() const { return mode_; }
    // Closes the dialog; it stays, hidden, for the next time.
    void Dismiss();

protected:
    bool OnInitDialog() override;

private:
    friend class KeptWindows<Transfer>;
    Transfer(wxWindow *parent, MessagesDlg *callWindow);
    void Empty();
    void CmdConfirmTransfer();

    MessagesDlg *callWindow_;
    wxComboBox *number_ = nullptr;
    int mode_ = 0;

    static KeptWindows<Transfer> dialogs_;
};
