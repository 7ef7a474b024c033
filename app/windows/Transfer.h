#pragma once
// The transfer dialog: the number for a blind transfer of the call window's
// selected call, or for a call that joins it in a conference. At most one is
// open, held by the main window while it is. A closed one is kept hidden by
// the window it belongs to and opened again from there: a dialog destroyed
// right after a key or its close box closed it stays listed by the
// accessibility bridge as objects without widgets, which trip every screen
// reader that reads the tree; a hidden one is simply no longer listed.

#include "app/windows/CBaseDialog.h"

class MessagesDlg;
class wxComboBox;

class Transfer : public CBaseDialog<wxDialog> {
public:
    // parent: the window whose command opened it.
    Transfer(wxWindow *parent, MessagesDlg *callWindow);
    ~Transfer() override;

    // 0 call transfer, 1 invite to conference.
    void SetMode(int mode) { mode_ = mode; }
    int Mode() const { return mode_; }
    // Closes the dialog; it stays, hidden, for the next time.
    void Dismiss();
    // The dialog kept by that window, or null.
    static Transfer *KeptBy(wxWindow *owner);
    // Makes the kept dialog ready to be shown again, for this call window,
    // with an empty number.
    void Reopen(MessagesDlg *callWindow);

protected:
    bool OnInitDialog() override;

private:
    void CmdConfirmTransfer();

    MessagesDlg *callWindow_;
    wxComboBox *number_ = nullptr;
    int mode_ = 0;
};
