/*
 * Lets the user edit, add or remove a stored telephone account and carries the result into the
 * settings file, appSettings and the main dialog's registration. Open puts a dialog on the screen
 * and FillFromAccount must follow, since it sets the account number and the record that saving and
 * removing work on. Saving makes the edited account the active one; removing renumbers the
 * accounts and then tells the other open dialogs, found through the shared dialogs_ list, to close
 * or adjust their number. Closing hands the keyboard back before the window is hidden and returns
 * the dialog to dialogs_.
 */
#include "app/windows/AccountDlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/WxText.h"
#include "app/calls/DialRequests.h"
#include "app/settings/StackSettings.h"
#include "app/mainDlg.h"
#include "app/settings/AccountList.h"
#include "app/settings/AppSettings.h"
#include "app/text/LanguagePack.h"
#include "app/controls/AccessibleObject.h"
#include "app/windows/AfterPress.h"
#include "app/windows/ToolkitCalls.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/Localize.h"

KeptWindows<AccountDlg> AccountDlg::dialogs_;

AccountDlg *AccountDlg::Open(CmainDlg *parent)
{
    // The parent is used only when a new dialog has to be made.
    AccountDlg *dialog = dialogs_.Take([parent] { return new AccountDlg(parent); });
    dialog->Show();
    dialog->Raise();
    return dialog;
}

AccountDlg::AccountDlg(CmainDlg *parent)
    : wxDialog(parent, wxID_ANY, u8"Account", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      mainDialog_(parent)
{
    if (base_dialog::RightToLeftLayout())
        SetLayoutDirection(wxLayout_RightToLeft);
    SetClientSize(ConvertDialogToPixels(wxSize(235, 98)));
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    auto *loginLabel = new wxStaticText(this, wxID_ANY, u8"Telefon Login", at(7, 10), size(70, 16), wxALIGN_RIGHT);
    username_ = new wxTextCtrl(this, CTL_USERNAME, wxString(), at(86, 7), size(127, 14));
    auto *passwordLabel =
        new wxStaticText(this, wxID_ANY, u8"Telefon Passwort", at(7, 28), size(70, 8), wxALIGN_RIGHT);
    password_ = new wxTextCtrl(this, CTL_PASSWORD, wxString(), at(86, 25), size(127, 14), wxTE_PASSWORD);
    showPassword_ = new wxHyperlinkCtrl(this, CTL_SHOW_PASSWORD, u8"display password", wxString(), at(86, 41),
                                        wxDefaultSize, wxHL_ALIGN_LEFT | wxNO_BORDER);
    remember_ = new wxCheckBox(this, CTL_REMEMBER, u8"Remember Details", at(86, 55), size(127, 10));
    removeAccount_ = new wxHyperlinkCtrl(this, CTL_REMOVE_ACCOUNT, u8"Remove Account", wxString(), at(12, 78),
                                         wxDefaultSize, wxHL_ALIGN_LEFT | wxNO_BORDER);
    auto *save = new wxButton(this, wxID_OK, u8"Save", at(83, 75), size(70, 14));
    auto *cancel = new wxButton(this, wxID_CANCEL, u8"Cancel", at(158, 75), size(70, 14));
    save->SetDefault();
    // The toolkit's entries and buttons are taller than the layout's rows:
    // each keeps its place and takes the height it needs.
    for (wxWindow *w : std::initializer_list<wxWindow *> {username_, password_, save, cancel, remember_})
        w->SetSize(-1, -1, -1, std::max(w->GetSize().GetHeight(), w->GetBestSize().GetHeight()));
    const int gap = ConvertDialogToPixels(wxSize(0, 4)).GetHeight();
    // The rows are stacked again from the real heights: each starts a gap below the one above,
    // because the taller entries would otherwise overlap the rows placed in dialog units.
    password_->Move(password_->GetPosition().x, username_->GetRect().GetBottom() + gap);
    // Centres the label on its entry: with an entry 34 pixels high and a label of 18, the label
    // starts 8 pixels below the entry's top.
    passwordLabel->Move(passwordLabel->GetPosition().x, password_->GetPosition().y +
                                                            (password_->GetSize().GetHeight() -
                                                             passwordLabel->GetBestSize().GetHeight()) / 2);
    loginLabel->SetSize(-1, username_->GetPosition().y + (username_->GetSize().GetHeight() -
                                                          loginLabel->GetBestSize().GetHeight()) / 2,
                        -1, loginLabel->GetBestSize().GetHeight());
    showPassword_->Move(showPassword_->GetPosition().x, password_->GetRect().GetBottom() + gap);
    remember_->Move(remember_->GetPosition().x, showPassword_->GetRect().GetBottom() + gap);
    const int buttonsY = remember_->GetRect().GetBottom() + 2 * gap;
    save->Move(save->GetPosition().x, buttonsY);
    cancel->Move(cancel->GetPosition().x, buttonsY);
    removeAccount_->Move(removeAccount_->GetPosition().x,
                         buttonsY + (save->GetSize().GetHeight() - removeAccount_->GetSize().GetHeight()) / 2);
    // The height follows from the stacked rows and replaces the one set at the start; the width
    // stays.
    SetClientSize(GetClientSize().GetWidth(), buttonsY + save->GetSize().GetHeight() + 2 * gap);

    LocalizeWindow(this);
    LocalizeChildren(this);
    // The names are taken after localising, so a screen reader announces the label text as shown.
    accessible::SetName(username_, loginLabel->GetLabel());
    accessible::SetName(password_, passwordLabel->GetLabel());
    removeAccount_->Hide();
    removeAccount_->SetLabel(LocalText(u"Remove Account"));
    showPassword_->SetLabel(LocalText(u"display password"));

    base_dialog::StayInWindowSwitching(this);
    // Has to be bound before the first Show, which Open calls after construction: the show event
    // is where the window to return the keyboard to is recorded.
    focusReturn_.Watch(this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdSaveAccount(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CloseDialog(); }, wxID_CANCEL);
    // The event is not skipped, so the default close handling does not run and CloseDialog alone
    // decides what becomes of the window.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { CloseDialog(); });
    showPassword_->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent &) { NotifyShowPassword(); });
    removeAccount_->Bind(wxEVT_HYPERLINK, [this](wxHyperlinkEvent &) { NotifyRemoveAccount(); });
}

AccountDlg::~AccountDlg()
{
    dialogs_.Remove(this);
}

void AccountDlg::FillFromAccount(int number)
{
    // Number 0 marks an account that is not stored yet; CmdSaveAccount then looks for a free
    // number.
    accountNumber = appSettings->ReadAccount(number, editedAccount) ? number : 0;
    username_->ChangeValue(WxFromText(editedAccount.username));
    password_->ChangeValue(WxFromText(editedAccount.password));
    remember_->SetValue(editedAccount.rememberDetails != 0);
    removeAccount_->Show(accountNumber > 0 && !editedAccount.username.empty());
    username_->SetFocus();
}

AccountDlg *AccountDlg::FindOpen(int number)
{
    for (AccountDlg *dialog : dialogs_.OpenWindows())
        if (number > 0 && dialog->accountNumber == number)
            return dialog;
    return nullptr;
}

void AccountDlg::FocusPasswordEnd()
{
    // Focus comes first, as GTK may select the whole entry when it gains the focus; placing the
    // caret afterwards ends that selection.
    password_->SetFocus();
    password_->SetInsertionPointEnd();
    password_->ShowPosition(password_->GetLastPosition());
}

void AccountDlg::CloseDialog()
{
    // Must run while the dialog is still shown, as FocusReturn does nothing for a hidden one.
    // After a save or removal the dialog is hidden already, so this second call has no effect.
    focusReturn_.Closing();
    dialogs_.GiveBack(this);
}

void AccountDlg::Empty()
{
    // Nothing typed stays behind in the hidden dialog, which opens again as
    // a new one: the password masked, its link there.
    username_->ChangeValue(wxString());
    password_->ChangeValue(wxString());
    editedAccount = AccountRecord();
    SetPasswordVisible(password_, false);
    showPassword_->Show();
}

void AccountDlg::CmdSaveAccount()
{
    // Only these three fields change; anything else in the record is written back as
    // FillFromAccount read it. A user name of nothing but blanks trims to empty and is refused
    // below, while an empty password is accepted.
    editedAccount.username = TrimWhiteSpace(TextFromWx(username_->GetValue()));
    editedAccount.password = TrimWhiteSpace(TextFromWx(password_->GetValue()));
    editedAccount.rememberDetails = remember_->GetValue() ? 1 : 0;
    if (editedAccount.username.empty()) {
        // Shown just after the press: a screen reader's press waits for its
        // answer until then.
        AfterPress(this, [this] {
            wxMessageBox(LocalText(u"Please fill out all required fields."), GetTitle(), wxOK, this);
            // The window manager may give the keyboard elsewhere as the
            // message goes.
            base_dialog::GiveFocusBack(this);
        });
        return;
    }
    focusReturn_.Closing();
    Hide();
    if (accountNumber == 0) {
        // Takes the first number that cannot be read: with accounts 1 and 2 stored, reading 3
        // fails and the new account becomes 3.
        AccountRecord probe;
        int n = 1;
        while (appSettings->ReadAccount(n, probe))
            ++n;
        accountNumber = n;
    }
    appSettings->WriteAccount(accountNumber, editedAccount);
    // Unregisters while appSettings still describes the previously active account; the new number
    // and record are set only afterwards, and RegisterAccount comes last.
    mainDialog_->UnregisterAccount();
    appSettings->accountId = accountNumber;
    // Stays in force if the account cannot be read back below.
    appSettings->currentAccount = editedAccount;
    AccountRecord stored;
    if (appSettings->ReadAccount(accountNumber, stored)) {
        // Without "Remember Details" the file holds no credentials; this run
        // registers with the ones just typed.
        if (!editedAccount.rememberDetails) {
            stored.username = editedAccount.username;
            stored.password = editedAccount.password;
            stored.rememberDetails = 0;
        }
        appSettings->currentAccount = stored;
    }
    appSettings->WriteSettings();
    mainDialog_->RegisterAccount();
    CloseDialog();
}

void AccountDlg::NotifyShowPassword()
{
    // The link works one way: it stays hidden and the password readable until Empty resets both.
    showPassword_->Hide();
    SetPasswordVisible(password_, true);
    FocusPasswordEnd();
}

void AccountDlg::NotifyRemoveAccount()
{
    if (accountNumber <= 0)
        return;
    // Asked just after the press (a screen reader's press waits for its
    // answer until then), when the dialog still edits that account.
    const int number = accountNumber;
    // The number can change before the action runs: if this dialog edits account 3 and another one
    // removes account 1, it now holds 2, and no question is asked.
    AfterPress(this, [this, number] {
        if (accountNumber == number)
            ConfirmRemoveAccount();
    });
}

void AccountDlg::ConfirmRemoveAccount()
{
    if (wxMessageBox(LocalText(u"Are you sure you want to remove?"), GetTitle(), wxYES_NO, this) != wxYES) {
        // Not removed: the dialog takes the keyboard back from the question,
        // wherever the window manager gave it.
        base_dialog::GiveFocusBack(this);
        return;
    }
    // The question had the keyboard, so the dialog may not be active yet; passing true lets the
    // focus return go ahead regardless.
    focusReturn_.Closing(true);
    Hide();
    const AccountRemoval removal =
        RemoveAccountRenumbering(appSettings->iniFilePath, accountNumber, appSettings->accountId);
    // Compared before accountId is overwritten. With account 3 active, removing 1 gives 2, so the
    // active account moved; with 1 active, removing 3 changes nothing.
    const bool activeMoved = !removal.removedActive && removal.accountId != appSettings->accountId;
    appSettings->accountId = removal.accountId;
    if (activeMoved) {
        // The active account only moved down: its registration goes on.
        AccountRecord moved;
        if (appSettings->ReadAccount(removal.accountId, moved)) {
            // The credentials come from memory, since the file holds none for an account saved
            // without "Remember Details".
            moved.username = appSettings->currentAccount.username;
            moved.password = appSettings->currentAccount.password;
            appSettings->currentAccount = moved;
        }
    }
    if (removal.removedActive) {
        // currentAccount still holds the removed account here; it is replaced only after
        // unregistering. A new number above 0 names the account that takes over, otherwise the
        // record is left empty.
        mainDialog_->UnregisterAccount();
        if (removal.accountId > 0)
            appSettings->ReadAccount(removal.accountId, appSettings->currentAccount);
        else
            appSettings->currentAccount = AccountRecord();
        appSettings->WriteSettings();
        mainDialog_->RegisterAccount();
    } else {
        appSettings->WriteSettings();
        // The stack's threads see the active account's new number.
        PublishStackSettings(StackSettingsFrom(*appSettings));
    }
    const int removed = accountNumber;
    // Loops over a copy, because AccountRemoved can close a dialog and so change the list of open
    // windows during the loop.
    for (AccountDlg *other : std::vector<AccountDlg *>(dialogs_.OpenWindows()))
        if (other != this)
            other->AccountRemoved(removed);
    CloseDialog();
}

void AccountDlg::AccountRemoved(int removed)
{
    // After account 2 is removed, a dialog on 2 closes, one on 3 goes on as 2, and those on 1 or
    // on a new account (0) stay. Without this a later save would write to the wrong number.
    if (accountNumber == removed)
        CloseDialog();
    else if (accountNumber > removed)
        --accountNumber;
}
