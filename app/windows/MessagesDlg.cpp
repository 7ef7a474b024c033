// The call window: its tabs, their records and logs, and the state of the
// call controls.
#include "app/windows/MessagesDlg.h"

#include <ctime>

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include "app/PointerPosition.h"
#include "app/calls/CallHandlingRules.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallOperations.h"
#include "app/calls/CallWindowModel.h"
#include "app/controls/ClosableTabCtrl.h"
#include "app/mainDlg.h"
#include "app/settings/AppSettings.h"
#include "app/stack/AccountGlobals.h"
#include "app/text/LanguagePack.h"
#include "app/windows/AfterPress.h"
#include "app/controls/AccessibleObject.h"
#include "app/windows/ToolkitCalls.h"
#include "app/windows/ResourceImages.h"
#include "app/windows/Localize.h"
#include "app/windows/RinginDlg.h"
#include "app/windows/Transfer.h"

namespace {

// The tab images, in the order of their indices (TabImage).
const int kTabImageIcons[] = {ICON_TAB_OUTGOING, ICON_TAB_INCOMING,        ICON_TAB_MISSED,
                              ICON_TAB_CONNECTED, ICON_TAB_SECURE,         ICON_TAB_CONFERENCE,
                              ICON_TAB_SECURE_CONFERENCE, ICON_TAB_UNREAD, ICON_TAB_HELD,
                              ICON_TAB_REMOTE_HOLD, ICON_TAB_CONFERENCE_REMOTE_HOLD};

const wxColour kOwnColour(0, 0, 0);
const wxColour kPeerColour(21, 101, 206);
const wxColour kStatusColour(131, 131, 131);

std::u16string LocalTimeText(std::time_t now)
{
    char buffer[64];
    std::tm local {};
    localtime_r(&now, &local);
    if (std::strftime(buffer, sizeof buffer, "%X", &local) == 0)
        return {};
    return TextFromWx(wxString(buffer, wxConvLibc));
}

} // namespace

MessagesDlg::MessagesDlg(CmainDlg *mainWindow) : CBaseDialog<wxDialog>(DLG_CALL_WINDOW, mainWindow), main_(mainWindow)
{
    Bind(wxEVT_MOVE, &MessagesDlg::OnMove, this);
    Bind(wxEVT_CLOSE_WINDOW, &MessagesDlg::OnClose, this);
    CreateFromTemplate();
    // Unlike the dialogs, which belong to the window they came from, the
    // call window has a taskbar entry of its own.
    ShowInTaskbar(this);
}

void MessagesDlg::OnBackOnScreen()
{
    // The dialogs that belong to it go above it again.
    ReattachChildWindows(this);
    // The window manager puts the window above the others once it is on
    // the screen, later than any raise asked for while it opened: a ringing
    // call's window then goes back above it, where its caller can be
    // answered.
    if (main_ != nullptr && main_->incomingPopups)
        main_->incomingPopups->RaiseAll();
}

MessagesDlg::~MessagesDlg()
{
    if (main_ != nullptr && main_->callWindow == this)
        main_->callWindow = nullptr;
    if (tabs_ != nullptr)
        for (int i = 0; i < tabs_->GetItemCount(); ++i)
            delete reinterpret_cast<CallTab *>(tabs_->GetItemData(i));
}

void MessagesDlg::CreateControls()
{
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    tabs_ = new CClosableTabCtrl(this, IDC_CALL_TABS, at(0, 3), size(113, 15));
    lastCallButton_ = new wxButton(this, IDC_LAST_CALL, wxS("Last Call"), at(118, 3), size(50, 14));
    closeAllButton_ = new wxButton(this, IDC_CLOSE_ALL, wxS("Close All"), at(172, 3), size(50, 14));
    callButton_ = new wxButton(this, IDC_CALL, wxS("Call"), at(4, 21), size(70, 14));
    videoCallButton_ = new wxButton(this, IDC_VIDEO_CALL, wxS("Video Call"), at(78, 21), size(70, 14));
    holdButton_ = new wxToggleButton(this, IDC_HOLD, wxS("Hold"), at(112, 21), size(18, 14), wxBU_NOTEXT);
    actionsButton_ = new wxButton(this, IDC_ACTIONS, wxS("Actions"), at(132, 21), size(18, 14), wxBU_NOTEXT);
    endCallButton_ = new wxButton(this, IDC_END_CALL, wxS("End Call"), at(152, 21), size(70, 14));
    log_ = new wxTextCtrl(this, IDC_CALL_LOG, wxString(), at(1, 38), size(222, 32),
                          wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxVSCROLL | wxALWAYS_SHOW_SB);
    holdButton_->Hide();
    actionsButton_->Hide();
    endCallButton_->Hide();
}

bool MessagesDlg::OnInitDialog()
{
    CreateControls();
    CBaseDialog<wxDialog>::OnInitDialog();
    AnchorControl(IDC_CALL_TABS, 0, 0, 100, 0);
    for (int id : {IDC_LAST_CALL, IDC_CLOSE_ALL, IDC_ACTIONS, IDC_HOLD, IDC_END_CALL})
        AnchorControl(id, 100, 0, 0, 0);
    AnchorControl(IDC_CALL_LOG, 0, 0, 100, 100);
    lastCallTab_ = nullptr;
    SetIcon(IconFromResource(ICON_MAIN, 16));

    std::vector<wxBitmap> images;
    for (int icon : kTabImageIcons)
        images.push_back(BitmapFromResource(icon, 16));
    tabs_->SetImageList(images);

    LocalizeWindow(this);
    LocalizeChildren(this);
    videoCallButton_->Hide();

    // Arial, or the face the font system puts in its place where it is not
    // installed (asked for by name, not checked against the installed faces:
    // a face that is not there would leave no valid font).
    log_->SetFont(wxFont(wxFontInfo(wxSize(0, 16)).FaceName(wxS("Arial"))));
    // About 100 twips above each line, as the log's paragraph format has it.
    SetParagraphSpacing(log_, 6);
    accessible::SetName(log_, WxFromText(LookUpTranslation(std::u16string(u"Messages List"))));

    actionsButton_->SetBitmap(BitmapFromResource(ICON_ACTIONS, 16));
    holdButton_->SetBitmap(BitmapFromResource(ICON_HOLD, 16));
    // The two image buttons keep their names for screen readers.
    const wxString actionsText = WxFromText(LookUpTranslation(std::u16string(u"Actions")));
    const wxString holdText = WxFromText(LookUpTranslation(std::u16string(u"Hold")));
    accessible::SetName(actionsButton_, actionsText);
    accessible::SetName(holdButton_, holdText);
    actionsButton_->SetToolTip(actionsText);
    holdButton_->SetToolTip(holdText);

    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdCall(false); }, IDC_CALL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdCall(true); }, IDC_VIDEO_CALL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdEndCall(); }, IDC_END_CALL);
    Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent &) { CmdHold(); }, IDC_HOLD);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) {
        // Once pressed, the button's tip waits until the pointer has left
        // it: it would come back as the menu closes and stay over the log
        // while the dialog chosen from the menu is up.
        actionsButton_->UnsetToolTip();
        // The menu runs just after the press (a screen reader's press waits
        // for its answer until then), where the pointer was at the press
        // (below the button where the pointer cannot be asked about).
        const wxPoint pointer = PointerPosition().value_or(actionsButton_->GetScreenRect().GetBottomLeft());
        AfterPress(this, [this, pointer] { CmdActions(pointer); });
    }, IDC_ACTIONS);
    actionsButton_->Bind(wxEVT_LEAVE_WINDOW, [this, actionsText](wxMouseEvent &event) {
        event.Skip();
        const std::optional<wxPoint> pointer = PointerPosition();
        if (actionsButton_->GetToolTip() == nullptr &&
            !(pointer && actionsButton_->GetScreenRect().Contains(*pointer)))
            actionsButton_->SetToolTip(actionsText);
    });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdLastCall(); }, IDC_LAST_CALL);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { CmdCloseAll(); }, IDC_CLOSE_ALL);
    // Enter does not close the window; Escape closes it as the close box does.
    Bind(wxEVT_BUTTON, [](wxCommandEvent &) {}, wxID_OK);
    CloseOnEscape();
    Bind(wxEVT_ACTIVATE, &MessagesDlg::OnActivate, this);
    Bind(EVT_TAB_SELCHANGE, [this](wxCommandEvent &) { ShowTabContents(nullptr); }, IDC_CALL_TABS);
    Bind(EVT_TAB_CLOSE, &MessagesDlg::OnTabClose, this, IDC_CALL_TABS);
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent &event) { ShowContextMenu(event.GetPosition()); });
    return true;
}

void MessagesDlg::ShowCallButtons(bool hasCall)
{
    // The one that comes is shown first: the keyboard on the one that goes
    // moves on to a control that is there.
    base_dialog::ShowControl(hasCall ? endCallButton_ : callButton_, true);
    base_dialog::ShowControl(hasCall ? callButton_ : endCallButton_, false);
}

int MessagesDlg::TabCount() const
{
    return tabs_ != nullptr ? tabs_->GetItemCount() : 0;
}

CallTab *MessagesDlg::GetTabRecord(int index)
{
    if (tabs_ == nullptr)
        return nullptr;
    if (index == -1)
        index = tabs_->GetCurSel();
    if (index < 0 || index >= tabs_->GetItemCount())
        return nullptr;
    return reinterpret_cast<CallTab *>(tabs_->GetItemData(index));
}

int MessagesDlg::IndexOfRecord(const CallTab *tab) const
{
    for (int i = 0; i < TabCount(); ++i)
        if (reinterpret_cast<const CallTab *>(tabs_->GetItemData(i)) == tab)
            return i;
    return -1;
}

void MessagesDlg::SelectTab(int index)
{
    if (tabs_ != nullptr)
        tabs_->SelectTab(index);
}

CallTab *MessagesDlg::OpenCallTab(const std::u16string &number, const std::u16string &name, bool activate,
                                  const pjsua_call_info *info, bool noShow, bool onlyExisting)
{
    TabPeerFacts facts;
    facts.accountActive = appSettings->accountId != 0;
    facts.domain = appSettings->currentAccount.domain;
    if (info != nullptr) {
        facts.incomingViaRegistered = info->role == PJSIP_ROLE_UAS && info->acc_id == registeredAccountId.load();
        facts.divertedVia = DivertedViaOf(info->id);
    }
    const TabPeer peer = IdentifyTabPeer(number, name, facts);

    int index = -1;
    for (int i = 0; i < TabCount() && index < 0; ++i)
        if (GetTabRecord(i)->number == peer.key)
            index = i;
    CallTab *tab = index >= 0 ? GetTabRecord(index) : nullptr;
    if (tab != nullptr && info != nullptr) {
        switch (MatchTabCall(tab->callId, info->id, info->state == PJSIP_INV_STATE_DISCONNECTED)) {
        case TabCallMatch::Attach:
            tab->callId = info->id;
            break;
        case TabCallMatch::Same:
            break;
        case TabCallMatch::Refuse:
            // A peer has at most one call here: the other one is refused.
            PostMainWindowMessage(AnswerCallMessage {info->id, -486});
            return nullptr;
        case TabCallMatch::Ignore:
            return nullptr;
        }
    }
    if (tab == nullptr) {
        if (onlyExisting)
            return nullptr;
        tab = new CallTab;
        tab->callId = info != nullptr ? info->id : -1;
        tab->number = peer.key;
        tab->name = peer.name;
        const bool first = TabCount() == 0;
        index = tabs_->InsertItem(TabCount(), WxFromText(TabCaption(peer.name)), reinterpret_cast<std::intptr_t>(tab));
        if (first)
            ShowTabContents(info);
    } else if (info != nullptr) {
        if (tab->name != peer.name) {
            tab->name = peer.name;
            if (index == tabs_->GetCurSel())
                SetTitle(WxFromText(tab->name));
            tabs_->SetItemCaption(index, WxFromText(TabCaption(tab->name)));
        }
        if (index == tabs_->GetCurSel())
            SetCallButtonsVisible(tab->callId != -1, info);
    }
    if (info != nullptr)
        UpdateTabIcon(index, *tab, info);
    else
        tab->dialAddress = number;  // a dial request: calls from the tab go here
    if (activate && index != tabs_->GetCurSel()) {
        SelectTab(index);
        ShowTabContents(info);
    }
    // Shown only when asked for (the history's Message): placing, answering
    // and ending a call leave a hidden window hidden with its tabs, and an
    // open one follows the calls.
    if (!IsShown() && !noShow && !appSettings->startHidden)
        Show();
    return tab;
}

void MessagesDlg::ShowTabContents(const pjsua_call_info *info)
{
    CallTab *tab = GetTabRecord(-1);
    if (tab == nullptr)
        return;
    CallInfoCopy read;
    if (tab->callId != -1 && info == nullptr) {
        read = ReadCallInfo(tab->callId);
        info = read.get();
    }
    if (tab->unread) {
        tab->unread = false;
        UpdateTabIcon(tabs_->GetCurSel(), *tab, info);
    }
    SetTitle(WxFromText(tab->name));
    if (tab->callId == -1) {
        ShowCallButtons(false);
        UpdateCallControls(nullptr);
        DismissTransferDialog();
        Dialpad().ClearNumberSelection();
        Dialpad().RefreshCallButtons(0, -1);
    } else {
        ShowCallButtons(true);
        UpdateCallControls(info);
        if (info != nullptr && (info->role == PJSIP_ROLE_UAC || info->state == PJSIP_INV_STATE_CONNECTING ||
                                info->state == PJSIP_INV_STATE_CONFIRMED)) {
            AddressParts parts;
            SplitPeerAddress(tab->number, parts);
            Dialpad().SetNumberText(parts.user.empty() ? tab->number : parts.user, -1);
        }
    }
    ReplayLog(*tab);
}

void MessagesDlg::UpdateTabIcon(int index, CallTab &tab, const pjsua_call_info *info)
{
    if (index == -1)
        index = IndexOfRecord(&tab);
    if (index < 0)
        return;
    TabImageFacts facts;
    facts.unread = tab.unread;
    if (info != nullptr) {
        facts.hasCall = true;
        facts.state = info->state;
        facts.incoming = info->role == PJSIP_ROLE_UAS;
        facts.everConnected = info->connect_duration.sec != 0 || info->connect_duration.msec != 0;
        facts.mediaStatus = info->media_status;
        std::unique_lock<std::mutex> lock = LockCallData();
        if (const CallContext *context = FindCallContextLocked(info->id)) {
            facts.hasContext = true;
            facts.conferenceMember = context->conferenceMember;
            facts.secureMedia = context->secureMedia;
        }
    }
    tabs_->SetItemImage(index, TabImageFor(facts));
}

void MessagesDlg::UpdateCallControls(const pjsua_call_info *info)
{
    CallTab *tab = GetTabRecord(-1);
    if (tab == nullptr)
        return;
    const bool hasCall = tab->callId != -1;
    if (hasCall && info != nullptr && info->id != tab->callId)
        return;  // about another call
    bool actions = false, hold = false, held = false;
    if (hasCall && info != nullptr &&
        (info->state == PJSIP_INV_STATE_EARLY || info->state == PJSIP_INV_STATE_CONNECTING ||
         info->state == PJSIP_INV_STATE_CONFIRMED)) {
        actions = true;
        if (info->state == PJSIP_INV_STATE_CONFIRMED) {
            hold = true;
            held = info->media_cnt > 0 && (info->media_status == PJSUA_CALL_MEDIA_NONE ||
                                           info->media_status == PJSUA_CALL_MEDIA_LOCAL_HOLD);
        }
    }
    base_dialog::ShowControl(actionsButton_, actions);
    base_dialog::ShowControl(holdButton_, hold);
    holdButton_->SetValue(held);
    Dialpad().SetHoldState(hold, held);
    Dialpad().EnableTransfer(actions);
}

void MessagesDlg::SetCallButtonsVisible(bool hasCall, const pjsua_call_info *info)
{
    ShowCallButtons(hasCall);
    UpdateCallControls(info);
    if (!hasCall)
        DismissTransferDialog();
}

DialpadView &MessagesDlg::Dialpad()
{
    static DialpadView none;
    DialpadView *pad = main_->callHandler.Views().dialpad;
    return pad != nullptr ? *pad : none;
}

void MessagesDlg::DismissTransferDialog()
{
    if (Transfer *transfer = main_->transferDialog())
        transfer->Dismiss();
}

void MessagesDlg::DetachEndedCall(const pjsua_call_info &info)
{
    for (int i = 0; i < TabCount(); ++i) {
        CallTab *tab = GetTabRecord(i);
        if (tab->callId != info.id)
            continue;
        lastCallTab_ = tab;
        tab->callId = -1;
        if (i == tabs_->GetCurSel()) {
            ShowCallButtons(false);
            UpdateCallControls(&info);
            DismissTransferDialog();
        }
        return;
    }
}

void MessagesDlg::ForgetAllCalls()
{
    // The stack is gone: its call ids mean nothing now (the next stack hands
    // them out again). The tabs and their logs stay.
    for (int i = 0; i < TabCount(); ++i) {
        CallTab *tab = GetTabRecord(i);
        if (tab->callId == -1)
            continue;
        lastCallTab_ = tab;
        tab->callId = -1;
        tab->mediaStatus = 4;
        UpdateTabIcon(i, *tab, nullptr);
    }
    if (GetTabRecord(-1) != nullptr)
        SetCallButtonsVisible(false, nullptr);
    DismissTransferDialog();
}

void MessagesDlg::RefreshTabOfCall(const pjsua_call_info &info)
{
    for (int i = 0; i < TabCount(); ++i) {
        CallTab *tab = GetTabRecord(i);
        if (tab->callId == info.id) {
            UpdateTabIcon(i, *tab, &info);
            return;
        }
    }
}

int MessagesDlg::ConnectedCallDuration(int &callId)
{
    int seconds = -1;
    for (int i = 0; i < TabCount(); ++i) {
        const CallTab *tab = GetTabRecord(i);
        if (tab->callId == -1)
            continue;
        CallInfoCopy info = ReadCallInfo(tab->callId);
        if (info && info->state == PJSIP_INV_STATE_CONFIRMED) {
            seconds = static_cast<int>(info->connect_duration.sec);
            callId = tab->callId;
        }
    }
    return seconds;
}

bool MessagesDlg::RemoveCallTab(int index, bool keepIfCall)
{
    const int selected = tabs_->GetCurSel();
    CallTab *tab = GetTabRecord(index);
    if (tab == nullptr)
        return false;
    if (tab->callId != -1) {
        if (keepIfCall)
            return false;
        HangUpCall(tab->callId);
    }
    // The tab goes first, without telling anyone, then its record.
    tabs_->DeleteTab(index);
    if (lastCallTab_ == tab)
        lastCallTab_ = nullptr;
    if (shownLog_ == tab)
        shownLog_ = nullptr;
    delete tab;
    if (TabCount() == 0) {
        log_->Clear();
        HangUpAllCalls();
        Hide();
        return true;
    }
    SelectTab(SelectionAfterRemoval(selected, TabCount()));
    ShowTabContents(nullptr);
    return true;
}

void MessagesDlg::OnTabClose(wxCommandEvent &event)
{
    RemoveCallTab(event.GetInt(), false);
}

void MessagesDlg::AppendLogLine(CallTab &tab, const std::u16string &text, LogLineKind kind, bool noForeground)
{
    const std::time_t now = std::time(nullptr);
    const int k = static_cast<int>(kind);
    const std::u16string plain = PlainLineText(text);
    if (!AcceptLogLine(tab, k, plain, static_cast<std::int64_t>(now)))
        return;
    if (IsShown() && !noForeground) {
        // To the front, with the keyboard left where the user types; a
        // ringing call's window stays above it.
        RaiseWithoutFocus(this);
        if (main_->incomingPopups)
            main_->incomingPopups->RaiseAll();
    }
    CallLogLine line;
    line.kind = k;
    line.time = LocalTimeText(now);
    line.text = plain;
    if (kind == LogLineKind::Own)
        line.label = PlainLineText(appSettings->currentAccount.displayName);
    else if (kind == LogLineKind::Peer)
        line.label = PlainLineText(PeerLabel(tab.name));
    tab.log.push_back(line);
    if (&tab == GetTabRecord(-1)) {
        RenderLogLine(line);
        log_->ShowPosition(log_->GetLastPosition());
    } else if (kind == LogLineKind::Peer) {
        tab.unread = true;
        UpdateTabIcon(-1, tab, nullptr);
    }
}

void MessagesDlg::RenderLogLine(const CallLogLine &line)
{
    // Appended at the end with the line's own styles: the lines before it
    // stay as they are.
    wxFont small = log_->GetFont();
    small.SetPointSize(8);
    small.SetWeight(wxFONTWEIGHT_NORMAL);
    wxFont body = small;
    if (line.kind != 2)
        body.SetPointSize(10);
    wxFont bold = body;
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    const wxColour &colour = line.kind == 0 ? kOwnColour : line.kind == 1 ? kPeerColour : kStatusColour;

    wxTextAttr paragraph(kStatusColour, wxNullColour, small);
    paragraph.SetLeftIndent(18);  // tenths of a millimetre: about 100 twips
    log_->SetDefaultStyle(paragraph);
    log_->AppendText(wxS("[") + WxFromText(line.time) + wxS("]  "));
    if (!line.label.empty()) {
        log_->SetDefaultStyle(wxTextAttr(colour, wxNullColour, bold));
        log_->AppendText(WxFromText(line.label) + wxS(": "));
    }
    log_->SetDefaultStyle(wxTextAttr(colour, wxNullColour, body));
    log_->AppendText(WxFromText(line.text) + wxS("\n"));
}

void MessagesDlg::ReplayLog(const CallTab &tab)
{
    // Drawn again only when another tab's log is to be shown: the shown
    // one gets its new lines as they come.
    if (&tab == shownLog_)
        return;
    shownLog_ = &tab;
    log_->Freeze();
    log_->Clear();
    for (const CallLogLine &line : tab.log)
        RenderLogLine(line);
    log_->Thaw();
    log_->ShowPosition(log_->GetLastPosition());
}

void MessagesDlg::SavePlacementSoon()
{
    main_->RestartTimer(TIMER_SAVE_SETTINGS, 5000);
}

void MessagesDlg::OnMove(wxMoveEvent &event)
{
    event.Skip();
    const std::optional<wxPoint> position = KeepMove();
    if (!position)
        return;
    appSettings->messagesX = position->x;
    appSettings->messagesY = position->y;
    SavePlacementSoon();
}

void MessagesDlg::OnSize(wxSizeEvent &event)
{
    CBaseDialog<wxDialog>::OnSize(event);
    const std::optional<wxSize> outer = KeepResize();
    if (!outer)
        return;
    appSettings->messagesW = outer->GetWidth();
    appSettings->messagesH = outer->GetHeight();
    SavePlacementSoon();
}

void MessagesDlg::OnActivate(wxActivateEvent &event)
{
    event.Skip();
    // The button that had the keyboard may have gone with its call: the
    // keyboard then reads the log, and Escape still reaches the window.
    // Moved just after the activation, not inside it: run inside, the
    // move's focus events meet the handlers that a menu shown before left
    // unbound, and the window library reports that as a fault of its own.
    if (!event.GetActive())
        return;
    CallAfter([this] {
        const wxWindow *focus = FindFocus();
        if (IsActive() && (focus == nullptr || wxGetTopLevelParent(const_cast<wxWindow *>(focus)) != this ||
                           !focus->IsShownOnScreen()))
            log_->SetFocus();
    });
}

void MessagesDlg::OnClose(wxCloseEvent &event)
{
    // Closing only hides the window: its tabs and logs stay. Its calls end,
    // except those still ringing.
    if (!event.CanVeto() || main_->IsBeingDestroyed()) {
        event.Skip();
        return;
    }
    event.Veto();
    HangUpAllCalls();
    Hide();
}
