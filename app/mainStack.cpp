// The main window's start and stop of the SIP stack and the registration of
// the active account.
#include "app/mainDlg.h"

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

#include "app/CvendrolaApp.h"
#include "app/MainWindowMessages.h"
#include "app/calls/StartDecision.h"
#include "app/WxText.h"
#include "app/calls/CallContexts.h"
#include "app/calls/CallHandlingRules.h"
#include "app/calls/CallMessages.h"
#include "app/calls/DtmfTones.h"
#include "app/calls/IncomingCallAdmission.h"
#include "app/calls/SoundStartBacklog.h"
#include "app/calls/StackCallbacks.h"
#include "app/settings/StackSettings.h"
#include "app/settings/AppSettings.h"
#include "app/stack/ProductInfo.h"
#include "app/stack/StackLog.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/UnregisterWatch.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"
#include "app/windows/Dialer.h"

namespace {

// On a stack thread: the STUN server of the start has answered, or has not
// in time; the start goes on on the GUI thread.
void OnStunSettled()
{
    PostToMainWindow([] {
        if (mainWindow != nullptr)
            mainWindow->FinishSipStackStart();
    });
}

} // namespace

void CmainDlg::StartSipStack()
{
    stack.releaseLocalTones = &ReleaseLocalTonesNow;
    stack.releaseStreamWatches = &ReleaseSoundStartWatches;
    pjsua_callback callbacks;
    InstallStackCallbacks(callbacks);
    // With a STUN server the transports open once it has answered: the
    // windows answer meanwhile, and what needs the transports (the account's
    // registration, a dial from the command line) waits for them.
    if (!::StartSipStack(stack, *appSettings, callbacks, &OnStunSettled))
        return;
    if (!RegisterIncomingCallAdmission())
        LogLine(1, "Incoming calls cannot be checked on arrival: the call admission module did not register");
    if (!RegisterUnregisterWatch())
        LogLine(1, "A sleep cannot wait for the registrar: the unregistration watch did not register");
    // The saved levels take effect once the stack runs.
    if (dialpadPage != nullptr)
        dialpadPage->OnVScroll(nullptr);
}

void CmainDlg::StopSipStack()
{
    if (!sipStackRunning)
        return;
    ::StopSipStack(stack);
    // The account is gone with the stack: a sleep waiting for its removal
    // goes ahead.
    CancelUnregistrationWatch();
    if (sessionEvents != nullptr)
        sessionEvents->ReadyForSleep();
    KillTimer(TIMER_RINGBACK);
    // The stack's calls are gone with it, and so are their contexts; the next
    // stack reuses their ids, so no window or queued message keeps one. The
    // calls the stop ended end in the windows now, as any ended call does;
    // while the program closes there are no windows to tell.
    DetachAllCallContexts();
    std::vector<CallStateMessage> endedCalls = DropQueuedStackMessages();
    if (destroying_)
        endedCalls.clear();
    callHandler.ForgetStackCalls(std::move(endedCalls));
}

void CmainDlg::ApplySettings(const SettingsDialogValues &values, const std::u16string &defaultLabel)
{
    StopSipStack();
    StoreSettingsDialogValues(values, defaultLabel, *appSettings);
    appSettings->WriteSettings();
    PublishStackSettings(StackSettingsFrom(*appSettings));
    StartSipStack();
    if (!sipStackRunning) {
        // Nothing that needs the stack runs until a later start succeeds.
        LogLine(1, "The SIP stack did not start again after the settings were saved");
        ShowRegistrationStatus(LookUpTranslation(u"Unable to initialize network sockets."),
                               kIconNeutral, false);
        return;
    }
    RegisterAccount();
}

void CmainDlg::StartSipStackWithRetry()
{
    while (!sipStackRunning) {
        StartSipStack();
        if (sipStackRunning)
            break;
        // Asked in English whatever the language pack says.
        wxGenericMessageDialog question(this, "Unable to initialize network sockets.",
                                        wxTheApp->GetAppName(), wxOK | wxCANCEL | wxICON_WARNING);
        question.SetOKCancelLabels(wxMessageDialog::ButtonLabel("&Retry"),
                                   wxMessageDialog::ButtonLabel(wxID_CANCEL));
        startQuestion_ = &question;
        const int answer = question.ShowModal();
        startQuestion_ = nullptr;
        if (destroying_)
            return;  // closed from outside while asking
        if (answer != wxID_OK) {
            DestroyMainWindow();
            return;
        }
    }
    DialAndRegisterAtStart();
}

void CmainDlg::ShowConnectingUntilTransports()
{
    if (appSettings->accountId != 0 && !appSettings->currentAccount.username.empty())
        ShowRegistrationStatus(std::u16string(LookUpTranslation(u"Connecting")) + u"...", kIconNeutral, false);
}

bool CmainDlg::WaitForTransports()
{
    if (!stack.transportsPending)
        return false;
    registerPending_ = true;
    ShowConnectingUntilTransports();
    return true;
}

void CmainDlg::DialAndRegisterAtStart()
{
    // Both wait for the transports: they come once those are open.
    if (WaitForTransports())
        return;
    std::u16string &commandLine = wxGetApp().commandLine;
    if (!commandLine.empty()) {
        if (FirstStartDials(commandLine))
            HandleExternalDialRequest(commandLine);
        commandLine.clear();
    }
    RegisterAccount();
}

void CmainDlg::FinishSipStackStart()
{
    if (!::FinishSipStackStart(stack, *appSettings))
        return;
    if (registerPending_) {
        registerPending_ = false;
        // The command line is dialled here unless an earlier start has
        // dialled it already (it is cleared then).
        DialAndRegisterAtStart();
    }
}

void CmainDlg::RegisterAccount()
{
    PublishStackSettings(StackSettingsFrom(*appSettings));
    // After a failed restart there is no stack to add the account to.
    if (!sipStackRunning)
        return;
    // The account needs the transports: it is added once they are open.
    if (WaitForTransports())
        return;
    const RegisterResult result = ::RegisterAccount(stack, *appSettings);
    switch (result.outcome) {
    case RegisterResult::Outcome::NoActiveAccount:
        // Calls go out through the serverless local account.
        AddLocalAccount(stack, *appSettings);
        return;
    case RegisterResult::Outcome::NeedsAccount:
        OpenAccountDialog(false);
        return;
    case RegisterResult::Outcome::Added:
        SetTitle(WxFromText(result.windowTitle));
        ShowRegistrationStatus(std::u16string(LookUpTranslation(u"Connecting")) + u"...", kIconNeutral, false);
        SetAwayState(true, result.hasServer);
        return;
    case RegisterResult::Outcome::AddFailed:
        SetTitle(WxFromText(result.windowTitle));
        ShowRegistrationStatus(std::u16string(LookUpTranslation(u"Connecting")) + u"...", kIconNeutral, false);
        ReportPjStatus(result.status);
        ShowRegistrationStatus(std::u16string(), kIconNeutral, false);
        return;
    }
}

void CmainDlg::UnregisterAccount()
{
    if (sipStackRunning)
        ::UnregisterAccount();
    SetTitle(WxFromText(kProductNameText));
    ShowRegistrationStatus(std::u16string(), kIconNeutral, false);
}

std::int64_t CmainDlg::HandleDeviceChange(unsigned kind, long source)
{
    if (kind != 7 || !sipStackRunning)
        return 0;
    if (source == 1)
        LogLine(3, "OnDeviceStateChanged event, schedule refresh devices");
    else
        LogLine(3, "WM_DEVICECHANGE received, schedule refresh devices");
    RestartTimer(TIMER_DEVICE_REFRESH, 1500);
    return 0;
}

void CmainDlg::OnSessionChange(unsigned event)
{
    if ((event != 1 && event != 3) || !sipStackRunning)
        return;
    LogLine(3, "WM_WTSSESSION_CHANGE received, schedule refresh devices");
    RestartTimer(TIMER_DEVICE_REFRESH, 1500);
}

std::int64_t CmainDlg::HandlePowerBroadcast(unsigned event)
{
    platform::SessionEventListener *listener = sessionEvents.get();
    switch (event) {
    case kPowerSuspend: {
        LogLine(3, "Suspend: unregister the account");
        // The sleep waits for the registrar's answer (or a short while).
        const bool answerAwaited = sipStackRunning && ActiveAccountRegisters();
        if (answerAwaited && listener != nullptr)
            WatchNextUnregistration([listener] { listener->ReadyForSleep(); });
        // Only an account this sleep took away comes back after it.
        if (sipStackRunning && pjsua_acc_is_valid(registeredAccountId) != PJ_FALSE)
            unregisteredForSleep_ = true;
        UnregisterAccount();
        if (!answerAwaited && listener != nullptr)
            listener->ReadyForSleep();
        break;
    }
    case kPowerResumeAutomatic: {
        CancelUnregistrationWatch();
        const bool takenAway = unregisteredForSleep_;
        unregisteredForSleep_ = false;
        // A resume whose sleep this program did not see, or one after which
        // the account was added again meanwhile, adds nothing.
        if (!takenAway || !sipStackRunning || pjsua_acc_is_valid(registeredAccountId) != PJ_FALSE)
            break;
        LogLine(3, "Resume: register the account again");
        RegisterAccount();
        break;
    }
    default:
        break;
    }
    return 1;
}

void CmainDlg::RefreshDevices()
{
    KillTimer(TIMER_DEVICE_REFRESH);
    RefreshSoundDevices(stack, *appSettings);
}
