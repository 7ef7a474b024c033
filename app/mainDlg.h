#pragma once
// The program's main window: the tab strip with the pages "Dialpad" and
// "Calls" and the tab "Menu", the status bar, the main-window timers, the
// receiver of a second start's requests, geometry saving and the start and
// stop of the SIP stack. Exactly one exists, reached through mainWindow.

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/timer.h>

#include "app/calls/IdleCheck.h"
#include "app/calls/CallEventHandler.h"
#include "app/calls/CallViews.h"
#include "app/controls/IconStatusBar.h"
#include "app/stack/SettingsDialogModel.h"
#include "app/stack/SipStack.h"
#include "app/windows/CBaseDialog.h"
#include "app/windows/KeptMenu.h"
#include "platform/AudioEndpoints.h"
#include "platform/SessionEvents.h"
#include "platform/SessionIdleTime.h"

class wxMenu;
class wxStatusBar;
class TabStrip;
class TrayIcon;
class Dialer;
class Calls;
class SettingsDlg;
class MessagesDlg;
class Transfer;
class RinginDlg;
class IncomingCallPopups;

// Main-window timers.
enum : unsigned {
    TIMER_IDLE_CHECK = 1302,      // every 5000 ms: idle detection
    TIMER_RINGBACK = 1303,        // every 4500 ms: the ring-back tone
    TIMER_CALL_CLOCK = 1306,      // every 1000 ms: call durations
    TIMER_SAVE_SETTINGS = 1309,   // once, 5000 ms after the last change
    TIMER_DEVICE_REFRESH = 1310,  // once, 1500 ms after the last device event
};

// Power events.
enum : unsigned {
    kPowerSuspend = 4,           // the machine is about to sleep
    kPowerResumeAutomatic = 18,  // it woke from sleep
};

// A request that a second start hands to the running instance.
enum class InstanceCommand { Close, Show, CopyData };

// The main window is also what the call handling sees of it: its status bar,
// timers and tray icon.
class CmainDlg : public CBaseDialog<wxDialog>, public MainWindowView, public TrayView {
public:
    // Loads the language pack and creates the window (hidden).
    CmainDlg();
    ~CmainDlg() override;

    // Shows the page of the selected tab, or opens the menu for "Menu".
    void NotifyMainTabChanged();
    void NotifyMainTabChanging();

    // Starts the SIP stack, asking "Unable to initialize network sockets."
    // while it fails; then dials the command line and registers the account.
    void StartSipStackWithRetry();
    void StartSipStack();
    // The STUN server of the start has answered (or has not in time): opens
    // the transports, then registers the account and dials the command line
    // when the start left them waiting.
    void FinishSipStackStart();
    void StopSipStack();
    void RegisterAccount();
    void UnregisterAccount();
    // A save of the settings dialog: stops the stack, stores and writes the
    // settings, starts the stack again and registers the account. A start
    // that fails is reported in the status bar and the log.
    void ApplySettings(const SettingsDialogValues &values, const std::u16string &defaultLabel);
    // The Settings command: opens the settings dialog, or brings it forward.
    void CmdSettings();

    // Window timers by id: SetTimer (re)starts one with a period, KillTimer
    // stops it. "Restarting" a one-shot timer is KillTimer then SetTimer.
    void SetTimer(unsigned id, unsigned milliseconds);
    void KillTimer(unsigned id);
    void RestartTimer(unsigned id, unsigned milliseconds);
    bool IsTimerRunning(unsigned id) const;
    void OnTimer(unsigned id);

    // A request from a second start, on the GUI thread. Returns its result.
    // That start waits for the answer, so a failure goes to the reporter,
    // never to a question.
    std::int64_t HandleInstanceRequest(InstanceCommand command, std::uint64_t dataKind,
                                       const std::vector<std::uint8_t> &data, PjStatusReporter report);
    // A command line handed over by a second start (data kind 1: UTF-16 text).
    std::int64_t HandleCopyData(std::uint64_t dataKind, const std::vector<std::uint8_t> &data,
                                PjStatusReporter report);
    // A number or address from outside: dialled now when the account is
    // ready, else when it comes online. A failure to dial it now goes to the
    // reporter (null: the program's).
    void HandleExternalDialRequest(const std::u16string &text, PjStatusReporter report = nullptr);
    void ShowDialpadTab() override;
    // Publishes the presence of the registered account as away or back.
    void SetAwayState(bool online, bool noRefresh);
    // The status bar: text (empty: the account's state unless a call runs;
    // "-": the account's state), icon (-1 keeps it), and whether a wrong
    // password opens the account dialog.
    void ShowRegistrationStatus(const std::u16string &text, int icon, bool prompt);
    // Puts the number into the dial pad and calls it.
    void CallTypedNumber(const std::u16string &number);

    // What the call handling asks of the main window.
    void SetStatusText(const std::u16string &text) override;
    void SetStatusIcon(int iconId) override;
    void StartRingbackTimer() override;
    void StopRingbackTimer() override;
    void StartCallClockTimer() override;
    void StopCallClockTimer() override;
    void BringToFront() override;
    // A second start's request to see the window: brought to the front, also
    // from minimised, unless the program started with "/hidden".
    void ShowForSecondStart();

    // The main menu at a point of the screen (none: at the pointer), and
    // the commands it offers.
    void ShowMainMenu(std::optional<wxPoint> screenPoint = std::nullopt);
    // The main menu with the stored accounts as they are now; editSubmenu
    // tells whether the accounts' edit items are in the "Edit Account"
    // submenu.
    wxMenu &MainMenu(bool &editSubmenu);
    // Runs a command of the main menu (a command id); fromSubmenu: chosen in
    // the "Edit Account" submenu.
    void RunMenuCommand(int command, bool fromSubmenu);
    void CmdToggleAlwaysOnTop();
    // The window above the others or not, as "alwaysOnTop" says.
    void ApplyAlwaysOnTop();
    void CmdActivateAccount(int command);
    void CmdEditAccount(int command, bool fromSubmenu = false);
    void CmdAddAccount();
    void CmdVisitWebsite();
    // Whether the build names the product's web site; without one "Visit
    // Website" is greyed, in the main menu and on the dial pad alike.
    static bool HasWebsite();
    // A click on the tray icon (icon id 0: a direct call that only brings the
    // window forward).
    void HandleTrayIconEvent(int iconId);
    // Hides the main window into the tray; without a tray host (nothing to
    // bring it back from) it is minimised instead, and on Wayland (where the
    // program could not bring it back from minimised) hidden.
    void HideMainWindow();
    void ShowTrayBalloon(const std::u16string &title, const std::u16string &text, BalloonIcon icon) override;
    void OpenAccountDialog(bool caretAtEnd) override;

    // A change of the sound devices (kind 7: the device list changed; source 1:
    // from the audio endpoint listener) or of the session (1 and 3: a console
    // or remote connection): the devices are refreshed 1.5 s after the last.
    std::int64_t HandleDeviceChange(unsigned kind, long source);
    void OnSessionChange(unsigned event);
    // The machine goes to sleep (kPowerSuspend: the account is unregistered,
    // and the sleep waits until the registrar answered) or woke up
    // (kPowerResumeAutomatic: the account registers again). Returns 1.
    std::int64_t HandlePowerBroadcast(unsigned event);

    // Saves the settings and stops the stack, then destroys the window, which
    // ends the program (Exit, "/exit" from a second start, end of session).
    void DestroyMainWindow();
    bool IsBeingDestroyed() const { return destroying_; }

    bool hideAfterStart = false;
    // The open settings dialog and the open transfer dialog, or null: each
    // kind keeps its one record of the dialog open, and at most one is.
    SettingsDlg *settingsDialog() const;
    MessagesDlg *callWindow = nullptr;
    Transfer *transferDialog() const;
    Dialer *dialpadPage = nullptr;
    Calls *callsPage = nullptr;
    TrayIcon *trayIcon = nullptr;
    // Transports, players, sound devices, codec catalogue, ring-back calls.
    SipStackState stack;
    // The open incoming-call windows.
    std::unique_ptr<IncomingCallPopups> incomingPopups;
    // The handling of the call messages; it keeps the ringing popups, the
    // waiting dial request, the away state, the status icon and the call
    // clock.
    CallEventHandler callHandler;
    wxIcon bigIcon;
    wxIcon smallIcon;
    IconStatusBar *statusBar = nullptr;
    int previousMainTab = 255;
    int lastCursorX = 0;
    int lastCursorY = 0;
    int idleTicks = 0;
    // The sound server's device events and the session's unlock, sleep and
    // resume; both only post to this window, and both are stopped before it
    // goes.
    std::unique_ptr<platform::AudioEndpointListener> audioNotifier;
    std::unique_ptr<platform::SessionEventListener> sessionEvents;
    // The session's idle time, asked at each idle tick where the program
    // cannot see the pointer of the whole desktop; it answers on the GUI
    // thread (OnSessionIdleTime). Null where the cursor is watched.
    std::unique_ptr<platform::SessionIdleTime> sessionIdle;
    // An idle tick's answer from the session (none: the session does not say).
    void OnSessionIdleTime(std::optional<std::uint64_t> idleMs);

protected:
    bool OnInitDialog() override;
    void OnSize(wxSizeEvent &event) override;
    // Escape that no page takes for itself (on the tab strip) hides the
    // window, as it does in the dial pad's empty number box.
    bool PreTranslateKey(wxKeyEvent &event) override;
    // Back on the screen: Always on Top asked again, the dialogs that
    // belong to it above it again.
    void OnBackOnScreen() override;

private:
    void OnMove(wxMoveEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnCommand(wxCommandEvent &event);
    void OnTimerEvent(wxTimerEvent &event);
    void OnDestroy();
    void PlaceWindows();
    Placement WorkOutPlaces();
    void CreateCallWindows();
    void CreateStatusBar();
    void CreatePages();
    void IdleCheck();
    void ApplyIdleChange(IdleChange change);
    void RefreshDevices();

    TabStrip *mainTab_ = nullptr;
    // The start-up question while it is asked; closing the program answers it.
    wxDialog *startQuestion_ = nullptr;
    std::map<unsigned, wxTimer *> timers_;
    // Where the call window opens, worked out with the main window's place.
    WindowBox callWindowBox_;
    // The places saved in the settings when the program started.
    SavedGeometry savedPlaces_;
    bool destroying_ = false;
    // The main menu, made once; the tray icon shows it too.
    KeptMenu mainMenu_;
    // The account was unregistered for a sleep and registers again after it.
    bool unregisteredForSleep_ = false;
    // When the session last told its idle time.
    std::optional<std::chrono::steady_clock::time_point> lastIdleAnswer_;
    // While the start waits for the STUN server: the command line (while
    // not yet dialled) is dialled and the account registered once the
    // transports are open.
    bool registerPending_ = false;
    void DialAndRegisterAtStart();
    // The status while the account waits for the transports.
    void ShowConnectingUntilTransports();
    // While the transports are not yet open: the start's dial and the
    // account's registration wait for them (shown connecting), and true.
    bool WaitForTransports();
};

// The main window, set by its constructor; null before and after.
extern CmainDlg *mainWindow;
