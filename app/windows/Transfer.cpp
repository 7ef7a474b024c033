#include "app/windows/Transfer.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/stattext.h>

#include "app/calls/CallContexts.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallOperations.h"
#include "app/calls/DialRequests.h"
#include "app/controls/AccessibleObject.h"
#include "app/mainDlg.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/PjText.h"
#include "app/windows/Localize.h"
#include "app/windows/MessagesDlg.h"

KeptWindows<Transfer> Transfer::dialogs_;

Transfer::Transfer(wxWindow *parent, MessagesDlg *callWindow)
    : CBaseDialog<wxDialog>(DLG_TRANSFER, parent), callWindow_(callWindow)
{
    CreateFromTemplate();
    base_dialog::StayInWindowSwitching(this);
}

Transfer::~Transfer()
{
    dialogs_.Remove(this);
}

Transfer *Transfer::Open(wxWindow *parent, MessagesDlg *callWindow)
{
    if (Transfer *open = OpenDialog())
        return open;
    Transfer *dialog = dialogs_.Take([parent, callWindow] { return new Transfer(parent, callWindow); },
                                     [parent](const Transfer *kept) { return kept->GetParent() == parent; });
    dialog->callWindow_ = callWindow;
    dialog->number_->SetFocus();
    return dialog;
}

bool Transfer::OnInitDialog()
{
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    auto *label =
        new wxStaticText(this, wxID_ANY, wxS("Number"), at(7, 10), size(40, 8), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    // Editable; its list stays empty: the number is what the user types.
    number_ = new wxComboBox(this, IDC_TRANSFER_NUMBER, wxString(), at(51, 7), size(123, 14), 0, nullptr,
                             wxCB_DROPDOWN);
    auto *ok = new wxButton(this, wxID_OK, wxS("OK"), at(29, 32), size(70, 14));
    new wxButton(this, wxID_CANCEL, wxS("Cancel"), at(104, 32), size(70, 14));
    ok->SetDefault();
    CBaseDialog<wxDialog>::OnInitDialog();
    LocalizeWindow(this);
    LocalizeChildren(this);
    accessible::SetName(number_, label->GetLabelText());
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdConfirmTransfer(); }, wxID_OK);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Dismiss(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { Dismiss(); });
    // Ctrl+X in the number field cuts, as in any text field, instead of
    // ending the program (and every call) as the window shortcut would.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent &event) {
        if (event.ControlDown() && event.GetKeyCode() == 'X' && number_->HasFocus()) {
            number_->Cut();
            return;
        }
        event.Skip();
    });
    number_->SetFocus();
    return true;
}

void Transfer::Dismiss()
{
    // Closed while it has the keyboard: the window it was opened from takes
    // it back (the call window, or the main window for the dial pad's
    // button).
    const bool active = IsActive() && mainWindow != nullptr && !mainWindow->IsBeingDestroyed();
    dialogs_.GiveBack(this);
    if (active && GetParent() != nullptr)
        base_dialog::GiveFocusBack(wxGetTopLevelParent(GetParent()));
}

void Transfer::Empty()
{
    number_->SetValue(wxString());
}

void Transfer::CmdConfirmTransfer()
{
    CallTab *tab = callWindow_ != nullptr ? callWindow_->GetTabRecord(-1) : nullptr;
    if (tab == nullptr || tab->callId == -1)
        return;
    const std::u16string number = TrimWhiteSpace(TextFromWx(number_->GetValue()));
    if (number.empty())
        return;
    // Everything below uses only these copies: the dialog may close, and
    // be emptied, meanwhile.
    const int callId = tab->callId;
    const int mode = mode_;
    MessagesDlg *callWindow = callWindow_;
    if (mode == 0) {
        if (!IsConferenceMember(callId)) {
            const std::u16string uri = BuildSipUri(number, true, false);
            // The target goes into the request as it is: one the stack could
            // not carry is refused here, like any other invalid address.
            pj_status_t status = VerifySipUri(uri);
            if (status == PJ_SUCCESS) {
                pj_str_t destination = PjStrFromText(uri);
                status = pjsua_call_xfer(callId, &destination, nullptr);
                std::free(destination.ptr);
            }
            // A transfer refused at once has no progress to report later.
            if (status != PJ_SUCCESS)
                callWindow->AppendLogLine(*tab, DescribePjStatus(status), LogLineKind::Status, false);
        }
    } else {
        CallTab *invited = callWindow->OpenCallTab(DialStringToUri(number), std::u16string(), true, nullptr, true, false);
        if (invited != nullptr && invited->callId == -1) {
            if (CallInfoCopy info = ReadCallInfo(callId))
                ResumeCallHoldOthers(info.get());
            const bool wasMember = IsConferenceMember(callId);
            EnsureCallContext(callId);
            SetConferenceMember(callId, true);
            CallContextRef context = NewCallContext(-1);
            {
                std::unique_lock<std::mutex> lock = LockCallData();
                context->conferenceMember = true;
            }
            // An invitation that could not be placed leaves the selected
            // call as it was: up, and outside a conference of its own.
            // (Once placed, the new call has ended the selected one.)
            if (!callWindow->CallTabPeer(false, context))
                SetConferenceMember(callId, wasMember);
        }
    }
    Dismiss();
}
