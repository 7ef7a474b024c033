// The call window's commands: calling a tab's peer, End Call, Hold, the
// Actions menu with transfer and conference, Last Call, Close All and the
// window's context menu.
#include "app/windows/MessagesDlg.h"

#include <vector>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallOperations.h"
#include "app/calls/CallWindowModel.h"
#include "app/calls/OutgoingCalls.h"
#include "app/controls/ClosableTabCtrl.h"
#include "app/mainDlg.h"
#include "app/windows/Dialer.h"
#include "app/settings/AppSettings.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/DisplayText.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"
#include "app/windows/Localize.h"
#include "app/windows/Transfer.h"

namespace {

// Takes a snapshot of the ids of the stack's calls, at most kMaxMenuCalls of them. An unavailable
// stack and a failed enumeration both give an empty list, so the caller's loop simply does
// nothing.
std::vector<pjsua_call_id> StackCalls()
{
    pjsua_call_id ids[kMaxMenuCalls];
    // Works both ways: the array's capacity going in, the number of ids filled in coming out.
    unsigned count = PJ_ARRAY_SIZE(ids);
    if (!StackCallsAvailable() || pjsua_enum_calls(ids, &count) != PJ_SUCCESS)
        return {};
    return std::vector<pjsua_call_id>(ids, ids + count);
}

// The calls of a submenu of the Actions menu, their ids from the first on.
std::vector<MenuEntry> CallEntries(const std::vector<ActionsMenuItem> &items, int firstCommand)
{
    std::vector<MenuEntry> entries;
    for (std::size_t i = 0; i < items.size(); ++i) {
        MenuEntry entry;
        // The position in the list travels in the id, less the offset that CmdActions adds back.
        // The third entry (i = 2) comes back as firstCommand + 2, and subtracting firstCommand
        // gives index 2 into the same model list, so entries must keep the order of items.
        entry.id = firstCommand + static_cast<int>(i) - kMenuItemIdOffset;
        entry.label = WxFromText(MenuLabelText(items[i].label));
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

void MessagesDlg::CallCurrentTab(bool video, PjStatusReporter report)
{
    // With a call active nothing is dialled, whatever tab is selected; the request only brings the
    // dial pad and the running call's tab back.
    if (CountActiveCalls() > 0) {
        main_->ShowDialpadTab();
        // The running call's tab comes back, so that the call controls and
        // the dial pad's keys keep reaching that call.
        for (int i = 0; i < TabCount(); ++i) {
            const CallTab *tab = GetTabRecord(i);
            CallInfoCopy info = tab->callId != -1 ? ReadCallInfo(tab->callId) : nullptr;
            // A ringing incoming call is passed over, as is a tab whose call can no longer be
            // read; the first tab left wins.
            if (info && !IsRingingIncomingCall(*info)) {
                // A tab that is already selected is left alone, so its contents aren't shown
                // afresh for nothing.
                if (i != tabs_->GetCurSel()) {
                    SelectTab(i);
                    ShowTabContents(nullptr);
                }
                break;
            }
        }
        return;
    }
    const CallTab *tab = GetTabRecord(-1);
    if (tab != nullptr && tab->callId == -1)
        CallTabPeer(video, nullptr, report);
}

// Doesn't check whether the tab already has a call. CallCurrentTab and CmdCall test for callId -1
// first; without that the new id would overwrite the old one and the tab would lose its running
// call.
bool MessagesDlg::CallTabPeer(bool video, const CallContextRef &context, PjStatusReporter report)
{
    CallTab *tab = GetTabRecord(-1);
    if (tab == nullptr)
        return false;
    pj_status_t status = PJ_SUCCESS;
    // The dial address takes precedence; the tab's number is used only when that is empty.
    const int id = StartOutgoingCall(main_->stack, *appSettings, tab->dialAddress.empty() ? tab->number : tab->dialAddress, video,
                                     status, context);
    if (id != -1) {
        // End Call, Hold and the Actions menu find the call only through this id, so it is stored
        // before the controls are refreshed.
        tab->callId = id;
        ShowCallButtons(true);
        UpdateCallControls(nullptr);
        return true;
    }
    // This failure ends without a log line or a report; the caller sees only false.
    if (status == PJ_ERESOLVE)
        return false;
    const std::u16string text = DescribePjStatus(status);
    AppendLogLine(*tab, text, LogLineKind::Status, false);
    ReportStatusText(text, report);
    return false;
}

// Unlike CallCurrentTab, this looks only at the selected tab, so calls on other tabs don't stop it
// here.
void MessagesDlg::CmdCall(bool video)
{
    const CallTab *tab = GetTabRecord(-1);
    if (tab != nullptr && tab->callId == -1)
        CallTabPeer(video, nullptr);
}

void MessagesDlg::CmdEndCall()
{
    const CallTab *tab = GetTabRecord(-1);
    if (tab != nullptr && tab->callId != -1)
        HangUpCallAndConference(tab->callId);
}

void MessagesDlg::CmdHold()
{
    const CallTab *tab = GetTabRecord(-1);
    // Null when there is no tab, no call on it, or the call can't be read; the controls are still
    // refreshed then, with null.
    CallInfoCopy info = tab != nullptr && tab->callId != -1 ? ReadCallInfo(tab->callId) : nullptr;
    if (info && info->state == PJSIP_INV_STATE_CONFIRMED) {
        // Local hold and no media lead to resuming; every other media state leads to holding. A
        // call held only by the peer is therefore put on hold from this side too.
        if (info->media_status != PJSUA_CALL_MEDIA_LOCAL_HOLD && info->media_status != PJSUA_CALL_MEDIA_NONE)
            HoldConference(*info);
        else
            ResumeCallHoldOthers(info.get());
    }
    // The button shows the state the stack reports, not the click.
    UpdateCallControls(info.get());
}

// Describes the selected call and the stack's calls as plain records, lets BuildActionsMenu decide
// what is offered, and maps the choice back through the same model.
void MessagesDlg::CmdActions(const wxPoint &screenPoint)
{
    const CallTab *tab = GetTabRecord(-1);
    CallInfoCopy info = tab != nullptr && tab->callId != -1 ? ReadCallInfo(tab->callId) : nullptr;
    if (!info)
        return;
    ActionsCall selected;
    selected.id = info->id;
    selected.state = info->state;
    // UAS means that the peer placed the call.
    selected.incoming = info->role == PJSIP_ROLE_UAS;
    selected.conferenceMember = IsConferenceMember(info->id);
    std::vector<ActionsCall> others;
    // The selected call isn't filtered out of this list; its id is passed separately in selected.
    for (pjsua_call_id id : StackCalls()) {
        CallInfoCopy other = ReadCallInfo(id);
        // A call can end between listing the ids and reading it; it is then left out of the menu.
        if (!other)
            continue;
        ActionsCall call;
        call.id = id;
        call.state = other->state;
        call.incoming = other->role == PJSIP_ROLE_UAS;
        call.conferenceMember = IsConferenceMember(id);
        call.label = CallMenuLabel(TextFromPjSipAddress(other->remote_info));
        others.push_back(call);
    }
    const ActionsMenuModel model =
        BuildActionsMenu(selected, others, LookUpTranslation(std::u16string(u"Conference")));

    std::vector<MenuEntry> entries = MenuEntriesFromTemplate(MENU_CALL_ACTIONS);
    LocalizeMenu(entries);
    for (MenuEntry &entry : entries) {
        switch (entry.id + kMenuItemIdOffset) {
        case CMD_CALL_TRANSFER:
            entry.enabled = model.callTransferEnabled;
            break;
        case CMD_ATTENDED_TRANSFER:
            entry.kind = MenuEntry::Submenu;
            entry.children = CallEntries(model.attendedTransfer, kAttendedTransferFirst);
            // A submenu without candidate calls is greyed out.
            entry.enabled = !entry.children.empty();
            break;
        case CMD_INVITE_TO_CONFERENCE:
            entry.enabled = model.inviteEnabled;
            break;
        case CMD_MERGE:
            entry.kind = MenuEntry::Submenu;
            entry.children = CallEntries(model.merge, kMergeFirst);
            entry.enabled = !entry.children.empty();
            break;
        case CMD_SEPARATE:
            entry.enabled = model.separateEnabled;
            break;
        case CMD_DISCONNECT:
            entry.enabled = model.disconnectEnabled;
            break;
        default:
            break;
        }
    }
    wxMenu &menu = actionsMenu_.Update(entries);

    // Events are still handled while the popup is open, so calls may end and tabs may go before
    // this returns. The old tab pointer is only compared afterwards, not followed.
    const int chosen = GetPopupMenuSelectionFromUser(menu, ScreenToClient(screenPoint));
    // The menu closes nothing by itself when the call ends while it is open:
    // a choice made for a call that is gone (or another tab) does nothing.
    const CallTab *now = GetTabRecord(-1);
    // The tab is compared first: the old pointer wasn't null, so once the two are equal, now can
    // be followed. The id check then catches a tab whose call has ended or been replaced.
    if (chosen == wxID_NONE || now != tab || now->callId != selected.id)
        return;
    const int command = chosen + kMenuItemIdOffset;
    // The calls are those the menu showed; each is checked again when used.
    if (command >= kAttendedTransferFirst && command < kAttendedTransferFirst + kMaxMenuCalls) {
        const std::size_t i = static_cast<std::size_t>(command - kAttendedTransferFirst);
        if (i < model.attendedTransfer.size())
            CmdAttendedTransfer(model.attendedTransfer[i].callId);
        return;
    }
    if (command >= kMergeFirst && command < kMergeFirst + kMaxMenuCalls) {
        const std::size_t i = static_cast<std::size_t>(command - kMergeFirst);
        if (i < model.merge.size())
            CmdMergeIntoConference(model.merge[i].callId);
        return;
    }
    switch (command) {
    case CMD_CALL_TRANSFER:
        OpenTransferDialog(0, this);
        break;
    case CMD_INVITE_TO_CONFERENCE:
        OpenTransferDialog(1, this);
        break;
    case CMD_SEPARATE:
        CmdSeparate();
        break;
    case CMD_DISCONNECT:
        CmdDisconnect();
        break;
    default:
        break;
    }
}

void MessagesDlg::CmdCallTransfer()
{
    OpenTransferDialog(0, main_->dialpadPage != nullptr ? static_cast<wxWindow *>(main_->dialpadPage) : this);
}

// Asks the peer of the selected tab's call to call the other call's peer and take that call's
// place, which connects the two peers directly. The id comes from a menu that was open for a
// while, hence the check that it is still active.
void MessagesDlg::CmdAttendedTransfer(int callId)
{
    CallTab *tab = GetTabRecord(-1);
    if (tab == nullptr || tab->callId == -1 || !StackCallsAvailable() || !pjsua_call_is_active(callId))
        return;
    const pj_status_t status = pjsua_call_xfer_replaces(tab->callId, callId, 0, nullptr);
    // A transfer refused at once has no progress to report later.
    if (status != PJ_SUCCESS)
        AppendLogLine(*tab, DescribePjStatus(status), LogLineKind::Status, false);
}

void MessagesDlg::CmdMergeIntoConference(int callId)
{
    const CallTab *tab = GetTabRecord(-1);
    if (tab == nullptr || tab->callId == -1 || !StackCallsAvailable() || !pjsua_call_is_active(callId))
        return;
    // Both calls are marked, since the selected one may not be a member yet, and this happens
    // before audio is joined or anything resumed.
    for (int id : {static_cast<int>(tab->callId), callId}) {
        EnsureCallContext(id);
        SetConferenceMember(id, true);
    }
    // If the chosen call can't be read any more, audio and hold stay as they are.
    if (CallInfoCopy info = ReadCallInfo(callId)) {
        JoinConferenceAudio(*info);
        ResumeCallHoldOthers(info.get());
    }
}

// Takes the selected call out of the conference without hanging it up: it leaves the shared audio
// first and is then resumed while others are held.
void MessagesDlg::CmdSeparate()
{
    const CallTab *tab = GetTabRecord(-1);
    CallInfoCopy info = tab != nullptr && tab->callId != -1 ? ReadCallInfo(tab->callId) : nullptr;
    if (!info)
        return;
    LeaveConferenceAudio(*info, false);
    ResumeCallHoldOthers(info.get());
}

void MessagesDlg::CmdDisconnect()
{
    const CallTab *tab = GetTabRecord(-1);
    if (tab != nullptr && tab->callId != -1)
        HangUpCall(tab->callId);
}

// Mode and title are set on every call, because the dialog may already be open in the other mode.
// Mode 0 gives the transfer title, any other value the conference one.
void MessagesDlg::OpenTransferDialog(int mode, wxWindow *parent)
{
    Transfer *dialog = Transfer::Open(parent != nullptr ? parent : this, this);
    dialog->SetMode(mode);
    dialog->SetTitle(WxFromText(LookUpTranslation(std::u16string(mode == 0 ? u"Call Transfer" : u"Invite to Conference"))));
    dialog->Show();
    dialog->Raise();
}

// Closes the tabs without a call. A removal shifts the indexes, so the scan restarts at 0; it ends
// because each restart has one tab fewer. With idle, busy, idle: the first goes, the busy one is
// passed at 0, the last goes at 1, and the final pass stops after the busy one.
void MessagesDlg::CmdCloseAll()
{
    int i = 0;
    while (i < TabCount()) {
        if (RemoveCallTab(i, true))
            i = 0;
        else
            ++i;
    }
}

void MessagesDlg::CmdLastCall()
{
    std::vector<bool> hasCall;
    int lastIndex = -1;
    for (int i = 0; i < TabCount(); ++i) {
        const CallTab *tab = GetTabRecord(i);
        hasCall.push_back(tab->callId != -1);
        // Compared by address only, so a record whose tab is gone matches nothing and lastIndex
        // stays -1.
        if (tab == lastCallTab_)
            lastIndex = i;
    }
    // hasCall runs parallel to the tab indexes, so the result can be selected directly; a negative
    // one means there is nowhere to go.
    const int target = LastCallTarget(hasCall, tabs_->GetCurSel(), lastIndex);
    if (target < 0)
        return;
    SelectTab(target);
    ShowTabContents(nullptr);
}

void MessagesDlg::ShowContextMenu(const wxPoint &screenPoint)
{
    wxPoint point = screenPoint;
    // The default position means that the request carried no mouse point. A real point outside the
    // client area gets no menu.
    if (point == wxDefaultPosition) {
        point = ClientToScreen(wxPoint(9, 9));  // from the keyboard
    } else if (!GetClientRect().Contains(ScreenToClient(point))) {
        return;
    }
    std::vector<MenuEntry> entries = MenuEntriesFromTemplate(MENU_TABS);
    LocalizeMenu(entries);
    const int chosen = GetPopupMenuSelectionFromUser(tabsMenu_.Update(entries), ScreenToClient(point));
    if (chosen == wxID_NONE)
        return;
    switch (chosen + kMenuItemIdOffset) {
    case CMD_LAST_CALL:
        CmdLastCall();
        break;
    case CMD_CLOSE_ALL:
        CmdCloseAll();
        break;
    default:
        break;
    }
}
