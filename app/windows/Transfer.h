#pragma once
// The transfer dialog: the number for a blind transfer of the call window's
// selected call, or for a call that joins it in a conference. At most one
// exists, held by the main window while it does.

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
    // Closes the dialog (destroyed once its events are done).
    void Dismiss();

protected:
    bool OnInitDialog() override;

private:
    void CmdConfirmTransfer();

    MessagesDlg *callWindow_;
    wxComboBox *number_ = nullptr;
    int mode_ = 0;
};
