#include "app/mainDlg.h"

#include "DisplayFlush.h"
#include "PointerPosition.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include "app/CvendrolaApp.h"
#include "app/MainWindowMessages.h"
#include "app/calls/StartDecision.h"
#include "app/layout/WindowPlacement.h"
#include "app/calls/CallHandlingRules.h"
#include "app/calls/CallMessages.h"
#include "app/calls/CallOperations.h"
#include "app/settings/StackSettings.h"
#include "app/TrayIcon.h"
#include "app/controls/CListCtrl_SortItemsEx.h"
#include "app/controls/AccessibleObject.h"
#include "app/controls/TabStrip.h"
#include "app/settings/AppSettings.h"
#include "app/stack/ProductInfo.h"
#include "app/stack/StackLog.h"
#include "app/text/LanguagePack.h"
#include "app/windows/AfterPress.h"
#include "app/windows/Calls.h"
#include "app/windows/Dialer.h"
#include "app/windows/Localize.h"
#include "app/windows/MessagesDlg.h"
#include "app/windows/ResourceImages.h"
#include "app/windows/RinginDlg.h"
#include "app/windows/SettingsDlg.h"
#include "app/windows/ToolkitCalls.h"
#include "app/windows/Transfer.h"
#include "platform/Utf.h"

CmainDlg *mainWindow = nullptr;

namespace {

ScreenArea AreaOf(const wxRect &r)
{
    return {r.GetLeft(), r.GetTop(), r.GetWidth(), r.GetHeight()};
}

} // namespace

CmainDlg::CmainDlg()
    : CBaseDialog<wxDialog>(DLG_MAIN, nullptr),
      callHandler(stack, CallViews {this, this, nullptr, nullptr, nullptr, nullptr})
{
    mainWindow = this;
    PublishStackSettings(StackSettingsFrom(*appSettings));
    previousMainTab = 255;
    // Character classification and conversions follow the user's language.
    std::setlocale(LC_ALL, "");
    LocateLanguagePack();
    Bind(wxEVT_MOVE, &CmainDlg::OnMove, this);
    Bind(wxEVT_CLOSE_WINDOW, &CmainDlg::OnClose, this);
    Bind(wxEVT_MENU, &CmainDlg::OnCommand, this);
    Bind(wxEVT_BUTTON, [](wxCommandEvent &) {}, wxID_OK);  // Enter does nothing
    Bind(wxEVT_TIMER, &CmainDlg::OnTimerEvent, this);
    Bind(EVT_TAB_SELCHANGING, [this](wxCommandEvent &) { NotifyMainTabChanging(); }, IDC_MAIN_TAB);
    Bind(EVT_TAB_SELCHANGE, [this](wxCommandEvent &) { NotifyMainTabChanged(); }, IDC_MAIN_TAB);
    // The call messages reach this window from the start, so the first
    // status display of its initialisation arrives too.
    SetMainWindowPoster(&PostToMainWindow);
    AttachMainWindow(this);
    SetCallEventSink(&callHandler);
    if (!CreateFromTemplate()) {
        SetCallEventSink(nullptr);
        DetachMainWindow();
    }
}

CmainDlg::~CmainDlg()
{
    for (auto &entry : timers_)
        delete entry.second;
    if (mainWindow == this)
        mainWindow = nullptr;
}

bool CmainDlg::OnInitDialog()
{
    CBaseDialog<wxDialog>::OnInitDialog();
    std::u16string &commandLine = wxGetApp().commandLine;
    if (commandLine == u"/hidden") {
        appSettings->startHidden = 1;
        commandLine.clear();
    }
    PublishStackSettings(StackSettingsFrom(*appSettings));
    // Session events (an unlock, a resume after sleep) and the sound server's
    // device changes refresh the stack's device list; the account leaves the
    // registrar before a sleep, which waits for that, and comes back after.
    sessionEvents = std::make_unique<platform::SessionEventListener>(
        [](platform::SessionEvent event) {
            PostToMainWindow([event] {
                if (mainWindow == nullptr)
                    return;
                switch (event) {
                case platform::SessionEvent::Suspending:
                    mainWindow->HandlePowerBroadcast(kPowerSuspend);
                    break;
                case platform::SessionEvent::Resumed:
                    mainWindow->HandlePowerBroadcast(kPowerResumeAutomatic);
                    mainWindow->OnSessionChange(1);
                    break;
                case platform::SessionEvent::Unlocked:
                    mainWindow->OnSessionChange(1);
                    break;
                }
            });
        },
        platform::Utf8FromUtf16(kProductNameText), "Unregistering the SIP account before sleep");
    audioNotifier = std::make_unique<platform::AudioEndpointListener>([] {
        PostToMainWindow([] {
            if (mainWindow != nullptr)
                mainWindow->HandleDeviceChange(7, 1);
        });
    });
    // Where the pointer is not seen all over the desktop, the user's
    // activity is what the session counts.
    if (!PointerCoversDesktop())
        sessionIdle = std::make_unique<platform::SessionIdleTime>([](std::optional<std::uint64_t> idleMs) {
            PostToMainWindow([idleMs] {
                if (mainWindow != nullptr)
                    mainWindow->OnSessionIdleTime(idleMs);
            });
        });
    sipStackRunning = false;
    callWindow = nullptr;
    idleTicks = 0;
    SetTimer(TIMER_IDLE_CHECK, 5000);

    mainTab_ = dynamic_cast<TabStrip *>(FindWindow(IDC_MAIN_TAB));
    if (!appSettings->startHidden) {
        bigIcon = IconFromResource(ICON_MAIN, 32);
        smallIcon = IconFromResource(ICON_MAIN, 16);
        wxIconBundle icons;
        if (smallIcon.IsOk())
            icons.AddIcon(smallIcon);
        if (bigIcon.IsOk())
            icons.AddIcon(bigIcon);
        SetIcons(icons);
        LocalizeWindow(this);
        LocalizeChildren(this);
    }

    CreateStatusBar();
    // The window library's tray icon exists on an X server alone.
    if (!appSettings->startHidden && OnX11Display())
        trayIcon = new TrayIcon(this, smallIcon);
    if (mainTab_ != nullptr)
        AnchorWindow(mainTab_, AnchorFactors {0, 0, 1, 0});
    AnchorWindow(statusBar, AnchorFactors {0, 1, 1, 0});
    PlaceWindows();
    CreatePages();
    CreateCallWindows();

    if (mainTab_ != nullptr)
        mainTab_->SetCurSel(appSettings->activeTab);
    bool minimized = false;
    if (commandLine == u"/minimized") {
        minimized = true;
        commandLine.clear();
    }
    // Without a tray the close box minimises the window: the window manager
    // is to offer that for it.
    ShowInTaskbar(this);
    if (!appSettings->startHidden)
        Show();
    hideAfterStart = !iniWasMissing && (minimized || appSettings->silent);
    SetTitle(WxFromText(kProductNameText));
    ShowRegistrationStatus(std::u16string(), kIconNeutral, false);
    return true;
}

void CmainDlg::CreateStatusBar()
{
    // A text longer than the pane ends in an ellipsis; its tip and its
    // accessible name give it whole.
    statusBar = new IconStatusBar(this, wxSTB_SIZEGRIP | wxSTB_SHOW_TIPS | wxSTB_ELLIPSIZE_END |
                                            wxFULL_REPAINT_ON_RESIZE);
    statusBar->SetFieldsCount(1);
    const int widths[] = {-1};
    statusBar->SetStatusWidths(1, widths);
    const wxSize client = GetClientSize();
    const int height = statusBar->GetBestSize().GetHeight();
    statusBar->SetSize(0, client.GetHeight() - height, client.GetWidth(), height);
    statusBar->SetStatusText(wxString());
    // A right click on the status bar opens the main menu.
    statusBar->Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent &) { ShowMainMenu(); });
}

void CmainDlg::CreatePages()
{
    if (mainTab_ == nullptr)
        return;
    mainTab_->SetMinTabWidth(1);
    const TabPadding padding = ThemeTabPadding();
    mainTab_->SetTabPadding(padding.left, padding.right);
    // A screen reader names each page after its tab.
    const wxString dialpad = LocalText(u"Dialpad");
    const wxString calls = LocalText(u"Calls");
    dialpadPage = new Dialer(this);
    dialpadPage->Move(0, 32);
    accessible::SetName(dialpadPage, dialpad);
    mainTab_->InsertItem(0, dialpad, reinterpret_cast<std::intptr_t>(dialpadPage));
    AnchorWindow(dialpadPage, AnchorFactors {0.5, 0.5, 0, 0});
    callsPage = new Calls(this);
    callsPage->Move(0, 32);
    accessible::SetName(callsPage, calls);
    CListCtrl_SortItemsEx *list = callsPage->HistoryList();
    list->sortColumn = 1;
    list->sortAscending = false;
    list->ApplySort(list->sortColumn, list->sortAscending);
    mainTab_->InsertItem(1, calls, reinterpret_cast<std::intptr_t>(callsPage));
    AnchorWindow(callsPage, AnchorFactors {0, 0, 1, 1});
    mainTab_->InsertItem(2, LocalText(u"Menu"), -1);
    CallViews views = callHandler.Views();
    views.dialpad = dialpadPage;
    views.history = callsPage;
    callHandler.SetViews(views);
}

void CmainDlg::CreateCallWindows()
{
    incomingPopups = std::make_unique<IncomingCallPopups>(callHandler, this);
    callWindow = new MessagesDlg(this);
    callWindow->KeepPlace(callWindowBox_);
    CallViews views = callHandler.Views();
    views.callWindow = callWindow;
    views.popups = incomingPopups.get();
    callHandler.SetViews(views);
}

void CmainDlg::PlaceWindows()
{
    savedPlaces_.mainX = appSettings->mainX;
    savedPlaces_.mainY = appSettings->mainY;
    savedPlaces_.mainW = appSettings->mainW;
    savedPlaces_.mainH = appSettings->mainH;
    savedPlaces_.messagesX = appSettings->messagesX;
    savedPlaces_.messagesY = appSettings->messagesY;
    savedPlaces_.messagesW = appSettings->messagesW;
    savedPlaces_.messagesH = appSettings->messagesH;
    // A Wayland compositor places the windows, and their saved sizes, taken
    // with an X11 window manager's frame, would not fit the toolkit's own:
    // they open at their own size, and what is saved waits for an X11 start.
    if (!OnX11Display())
        savedPlaces_ = SavedGeometry {};
    const Placement p = WorkOutPlaces();
    callWindowBox_ = p.calls;
    // Once on the screen the window's frame is known, and with it the outer
    // size that the places depend on: they are worked out again then.
    KeepPlace(p.main, [this] {
        const Placement again = WorkOutPlaces();
        if (callWindow != nullptr && !callWindow->IsShown())
            callWindow->KeepPlace(again.calls);
        return again.main;
    });
    ApplyAlwaysOnTop();
}

void CmainDlg::ApplyAlwaysOnTop()
{
    const bool above = appSettings->alwaysOnTop != 0;
    const long style = GetWindowStyleFlag();
    SetWindowStyleFlag(above ? style | wxSTAY_ON_TOP : style & ~wxSTAY_ON_TOP);
    // The window manager drops "on top" from a window that leaves the
    // screen (hidden to the tray, or minimised), and the toolkit takes its
    // word for it: while the window is on the screen it is asked again.
    if (above && IsShown() && !destroying_)
        KeepAbove(this, true);
}

void CmainDlg::OnBackOnScreen()
{
    if (destroying_)
        return;
    ApplyAlwaysOnTop();
    // The windows that belong to it go above it again.
    ReattachChildWindows(this);
}

Placement CmainDlg::WorkOutPlaces()
{
    wxRect virtualScreen;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        virtualScreen.Union(wxDisplay(i).GetGeometry());
    const wxRect workArea = wxDisplay().GetClientArea();
    const wxSize current = GetSize();
    const Placement p = ::PlaceWindows(savedPlaces_, current.GetWidth(), current.GetHeight(),
                                       AreaOf(virtualScreen), AreaOf(workArea));
    // On Wayland the call window's default place is nothing the program
    // could know again.
    if (p.callsPositionDefaulted && OnX11Display()) {
        appSettings->messagesX = p.messagesX;
        appSettings->messagesY = p.messagesY;
    }
    return p;
}

void CmainDlg::NotifyMainTabChanging()
{
    if (mainTab_ != nullptr)
        previousMainTab = mainTab_->GetCurSel();
}

void CmainDlg::NotifyMainTabChanged()
{
    if (mainTab_ == nullptr)
        return;
    const int selected = mainTab_->GetCurSel();
    const std::intptr_t data = mainTab_->GetItemData(selected);
    if (data == -1) {
        // The menu runs just after the press that selected the tab, which
        // may be a screen reader's call still waiting for its answer; the
        // tab stays pressed while the menu shows. It opens where the
        // pointer was at the press, or below the tab strip where the
        // pointer cannot be asked about.
        const wxPoint pointer =
            PointerPosition().value_or(mainTab_->ClientToScreen(wxPoint(0, mainTab_->GetSize().GetHeight())));
        AfterPress(this, [this, pointer] {
            if (destroying_ || mainTab_ == nullptr || mainTab_->GetItemData(mainTab_->GetCurSel()) != -1)
                return;
            ShowMainMenu(pointer);
            if (destroying_)
                return;
            mainTab_->SetCurSel(previousMainTab);
            mainTab_->Refresh();
        });
        return;
    }
    if (data <= 0) {
        mainTab_->SetCurSel(previousMainTab);
        mainTab_->Refresh();
        return;
    }
    const std::intptr_t previous = mainTab_->GetItemData(previousMainTab);
    if (previous > 0 && previous != data)
        reinterpret_cast<wxWindow *>(previous)->Hide();
    auto *page = reinterpret_cast<wxWindow *>(data);
    page->Show();
    page->SetFocus();
    if (selected != appSettings->activeTab) {
        appSettings->activeTab = selected;
        RestartTimer(TIMER_SAVE_SETTINGS, 5000);
    }
}

void CmainDlg::SetTimer(unsigned id, unsigned milliseconds)
{
    wxTimer *&timer = timers_[id];
    if (timer == nullptr)
        timer = new wxTimer(this, static_cast<int>(id));
    timer->Start(static_cast<int>(milliseconds));
}

void CmainDlg::KillTimer(unsigned id)
{
    auto it = timers_.find(id);
    if (it != timers_.end())
        it->second->Stop();
}

void CmainDlg::RestartTimer(unsigned id, unsigned milliseconds)
{
    KillTimer(id);
    SetTimer(id, milliseconds);
}

bool CmainDlg::IsTimerRunning(unsigned id) const
{
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->IsRunning();
}

void CmainDlg::OnTimerEvent(wxTimerEvent &event)
{
    OnTimer(static_cast<unsigned>(event.GetId()));
}

void CmainDlg::OnTimer(unsigned id)
{
    switch (id) {
    case TIMER_IDLE_CHECK:
        IdleCheck();
        break;
    case TIMER_CALL_CLOCK:
        callHandler.UpdateCallClock();
        break;
    case 1307:
        break;
    case TIMER_SAVE_SETTINGS:
        KillTimer(TIMER_SAVE_SETTINGS);
        if (callsPage != nullptr)
            callsPage->StoreColumnWidths();
        appSettings->WriteSettings();
        break;
    case TIMER_DEVICE_REFRESH:
        RefreshDevices();
        break;
    case TIMER_RINGBACK:
    default:
        callHandler.OnRingbackTick();
        break;
    }
}

void CmainDlg::IdleCheck()
{
    if (!sipStackRunning)
        return;
    if (sessionIdle) {
        sessionIdle->Ask();
        return;
    }
    const std::optional<wxPoint> cursor = PointerPosition();
    if (!cursor)
        return;
    IdleCheckState state {lastCursorX, lastCursorY, idleTicks};
    const IdleChange change = IdleCheckTick(state, cursor->x, cursor->y, callHandler.Away() != 0);
    lastCursorX = state.lastCursorX;
    lastCursorY = state.lastCursorY;
    idleTicks = state.idleTicks;
    ApplyIdleChange(change);
}

void CmainDlg::OnSessionIdleTime(std::optional<std::uint64_t> idleMs)
{
    // Without an answer nothing changes: the user is never away because
    // the session does not tell.
    if (!sipStackRunning || destroying_ || !idleMs)
        return;
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t since =
        lastIdleAnswer_
            ? static_cast<std::uint64_t>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - *lastIdleAnswer_).count())
            : kIdleTickMs;
    lastIdleAnswer_ = now;
    IdleCheckState state {lastCursorX, lastCursorY, idleTicks};
    const IdleChange change = SessionIdleTick(state, *idleMs, since, callHandler.Away() != 0);
    idleTicks = state.idleTicks;
    ApplyIdleChange(change);
}

void CmainDlg::ApplyIdleChange(IdleChange change)
{
    if (change == IdleChange::BecomeAway)
        SetAwayState(false, false);
    else if (change == IdleChange::BecomeOnline)
        SetAwayState(true, false);
}

void CmainDlg::OnMove(wxMoveEvent &event)
{
    event.Skip();
    if (destroying_)
        return;
    const std::optional<wxPoint> position = KeepMove();
    if (!position)
        return;
    appSettings->mainX = position->x;
    appSettings->mainY = position->y;
    RestartTimer(TIMER_SAVE_SETTINGS, 5000);
}

void CmainDlg::OnSize(wxSizeEvent &event)
{
    CBaseDialog<wxDialog>::OnSize(event);
    if (destroying_)
        return;
    const std::optional<wxSize> size = KeepResize();
    if (!size)
        return;
    appSettings->mainW = size->GetWidth();
    appSettings->mainH = size->GetHeight();
    RestartTimer(TIMER_SAVE_SETTINGS, 5000);
}

bool CmainDlg::PreTranslateKey(wxKeyEvent &event)
{
    if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers() || destroying_)
        return false;
    HideMainWindow();
    return true;
}

void CmainDlg::OnClose(wxCloseEvent &event)
{
    // The caption's close button only hides the window; a close that cannot
    // be refused ends the program.
    if (event.CanVeto() && !destroying_) {
        HideMainWindow();
        event.Veto();
        return;
    }
    DestroyMainWindow();
}

void CmainDlg::OnCommand(wxCommandEvent &event)
{
    switch (event.GetId()) {
    case CMD_EXIT:
        DestroyMainWindow();
        break;
    case CMD_ALWAYS_ON_TOP:
        CmdToggleAlwaysOnTop();
        break;
    case CMD_ADD_ACCOUNT:
        CmdAddAccount();
        break;
    case CMD_VISIT_WEBSITE:
        CmdVisitWebsite();
        break;
    case CMD_SETTINGS:
        CmdSettings();
        break;
    default:
        if (event.GetId() >= CMD_ACCOUNT_FIRST && event.GetId() < CMD_EDIT_ACCOUNT_FIRST)
            CmdActivateAccount(event.GetId());
        else if (event.GetId() >= CMD_EDIT_ACCOUNT_FIRST && event.GetId() < CMD_EDIT_ACCOUNT_FIRST + 100)
            CmdEditAccount(event.GetId());
        else
            event.Skip();
        break;
    }
}

std::int64_t CmainDlg::HandleInstanceRequest(InstanceCommand command, std::uint64_t dataKind,
                                             const std::vector<std::uint8_t> &data, PjStatusReporter report)
{
    if (destroying_)
        return 0;
    switch (command) {
    case InstanceCommand::Close:
        DestroyMainWindow();
        return 0;
    case InstanceCommand::Show:
        ShowForSecondStart();
        return 1;
    case InstanceCommand::CopyData:
        return HandleCopyData(dataKind, data, report);
    }
    return 0;
}

std::int64_t CmainDlg::HandleCopyData(std::uint64_t dataKind, const std::vector<std::uint8_t> &data,
                                      PjStatusReporter report)
{
    if (dataKind != 1 || data.empty())
        return 0;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        char16_t unit;
        std::memcpy(&unit, data.data() + i, sizeof unit);
        if (unit == 0)
            break;
        text += unit;
    }
    std::u16string trimmed;
    const HandedCommand command = ClassifyHandedCommand(text, trimmed);
    if (command == HandedCommand::None)
        return 0;
    LogLine(3, "Command line from a second start: %s", platform::Utf8FromUtf16(trimmed).c_str());
    switch (command) {
    case HandedCommand::Answer:
        AnswerFirstRingingCall();
        break;
    case HandedCommand::HangUpAll:
        HangUpAllCalls();
        break;
    case HandedCommand::Dial:
        HandleExternalDialRequest(trimmed, report);
        break;
    case HandedCommand::None:
        break;
    }
    return 0;
}

void CmainDlg::DestroyMainWindow()
{
    if (destroying_)
        return;
    destroying_ = true;
    if (startQuestion_ != nullptr && startQuestion_->IsModal())
        startQuestion_->EndModal(wxID_CANCEL);
    OnDestroy();
    Destroy();
    wxTheApp->ExitMainLoop();
}

void CmainDlg::OnDestroy()
{
    // The window goes at once; the stack's shutdown may wait a moment for
    // the registrar.
    Hide();
    FlushDisplay();
    // From here on no other thread reaches the window, so none can wait for
    // it while the stack stops; call messages still queued are dropped.
    SetCallEventSink(nullptr);
    DetachMainWindow();
    callHandler.SetViews(CallViews {});
    if (incomingPopups)
        incomingPopups->DestroyAll();
    if (Transfer *transfer = transferDialog())
        transfer->Dismiss();
    if (callWindow != nullptr)
        callWindow->Destroy();
    wxGetApp().StopInstanceChannel();
    if (callsPage != nullptr)
        callsPage->StoreColumnWidths();
    appSettings->WriteSettings();
    // Their threads end here, so none posts to a window that is gone.
    if (audioNotifier)
        audioNotifier->Shutdown();
    if (sessionEvents)
        sessionEvents->Shutdown();
    if (sessionIdle)
        sessionIdle->Shutdown();
    if (trayIcon != nullptr) {
        trayIcon->RemoveIcon();
        trayIcon->Destroy();
        trayIcon = nullptr;
    }
    KillTimer(TIMER_IDLE_CHECK);
    KillTimer(TIMER_CALL_CLOCK);
    StopSipStack();
    FreeLanguagePack();
}

void CmainDlg::CmdSettings()
{
    // Started with "/hidden", the window opens no windows.
    if (appSettings->startHidden || destroying_)
        return;
    SettingsDlg::Open(this);
}

SettingsDlg *CmainDlg::settingsDialog() const
{
    return SettingsDlg::OpenDialog();
}

Transfer *CmainDlg::transferDialog() const
{
    return Transfer::OpenDialog();
}
