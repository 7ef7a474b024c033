#pragma once
// The account dialog: the user name and password of an account and whether
// they are remembered. Saving stores the account (a new one under the first
// free number), makes it the active account and registers it; "Remove
// Account" removes it and moves the accounts after it down by one number.
// Several can be open at once. A closed one is kept, hidden, and opened
// again for the next account to edit (KeptWindows.h).

#include <wx/dialog.h>

#include "app/settings/AccountRecord.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptWindows.h"

class wxTextCtrl;
class wxCheckBox;
class wxHyperlinkCtrl;
class CmainDlg;

class AccountDlg : public wxDialog {
public:
    ~AccountDlg() override;

    // A dialog on the screen: a kept one again, or a new one.
    static AccountDlg *Open(CmainDlg *parent);

    // Reads account N; an account that cannot be read is saved as a new one.
    void FillFromAccount(int accountNumber);
    // Gives the password field the focus with the caret at its end.
    void FocusPasswordEnd();
    // An open dialog that edits the stored account N, or null.
    static AccountDlg *FindOpen(int accountNumber);

private:
    friend class KeptWindows<AccountDlg>;
    explicit AccountDlg(CmainDlg *parent);
    void Empty();
    void CmdSaveAccount();
    void NotifyShowPassword();
    void NotifyRemoveAccount();
    // Asks whether to remove the account, and removes it.
    void ConfirmRemoveAccount();
    void CloseDialog();
    // Another dialog removed account `removed`: the later ones moved down.
    void AccountRemoved(int removed);

    CmainDlg *mainDialog_;
    int accountNumber = 0;
    AccountRecord editedAccount;
    wxTextCtrl *username_ = nullptr;
    wxTextCtrl *password_ = nullptr;
    wxHyperlinkCtrl *showPassword_ = nullptr;
    wxCheckBox *remember_ = nullptr;
    wxHyperlinkCtrl *removeAccount_ = nullptr;
    base_dialog::FocusReturn focusReturn_;

    static KeptWindows<AccountDlg> dialogs_;
};
