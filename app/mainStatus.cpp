// The main window's status bar, away state and dial requests from outside,
// and what the call handling asks of the window (timers, bringing it
// forward, dialling a number).
#include "app/mainDlg.h"

#include <cstdint>


#include "app/WxText.h"
#include "app/windows/Dialer.h"
#include "app/calls/CallHandlingRules.h"
#include "app/controls/TabStrip.h"
#include "app/settings/AppSettings.h"
#include "app/text/PjText.h"
#include "app/windows/Localize.h"
#include "app/windows/ResourceImages.h"
#include "app/windows/ToolkitCalls.h"
#include "app/windows/RinginDlg.h"
#include "resources/Resources.h"


void CmainDlg::ShowRegistrationStatus(const std::u16string &text, int icon, bool prompt)
{
    callHandler.ShowRegistrationStatus(text, icon, prompt);
}

void CmainDlg::SetAwayState(bool online, bool noRefresh)
{
    callHandler.SetAwayState(online, noRefresh);
}

void CmainDlg::HandleExternalDialRequest(const std::u16string &text, PjStatusReporter report)
{
    callHandler.HandleExternalDialRequest(text, report);
}

void CmainDlg::ShowDialpadTab()
{
    if (mainTab_ == nullptr || mainTab_->GetCurSel() == 0)
        return;
    previousMainTab = mainTab_->GetCurSel();
    mainTab_->SetCurSel(0);
    NotifyMainTabChanged();
}

void CmainDlg::CallTypedNumber(const std::u16string &number)
{
    if (dialpadPage != nullptr)
        dialpadPage->CallTypedNumber(number, nullptr);
}

void CmainDlg::SetStatusText(const std::u16string &text)
{
    if (statusBar == nullptr)
        return;
    statusBar->SetStatusText(WxFromText(text), 0);
}

void CmainDlg::SetStatusIcon(int iconId)
{
    if (statusBar != nullptr)
        statusBar->SetPaneIcon(BitmapFromResource(iconId, 16),
                               LocalText(StatusIconDescription(iconId)));
}

void CmainDlg::StartRingbackTimer()
{
    SetTimer(TIMER_RINGBACK, 4500);
}

void CmainDlg::StopRingbackTimer()
{
    KillTimer(TIMER_RINGBACK);
}

void CmainDlg::StartCallClockTimer()
{
    SetTimer(TIMER_CALL_CLOCK, 1000);
}

void CmainDlg::StopCallClockTimer()
{
    KillTimer(TIMER_CALL_CLOCK);
}

void CmainDlg::ShowForSecondStart()
{
    // A Wayland compositor tells no client that it minimised a window, and
    // lets none raise one: a shown window is shown anew, which brings it
    // back from minimised and to the front.
    if (!OnX11Display() && IsShown() && !appSettings->startHidden)
        Hide();
    BringToFront();
}

void CmainDlg::BringToFront()
{
    const bool onScreen = IsShown() && !IsIconized();
    if (!onScreen) {
        if (appSettings->startHidden)
            return;
        if (IsIconized())
            Iconize(false);
        else
            Show();
    }
    Raise();
    // The calls still ringing keep their windows above it and above the
    // call window (answering a call brings it forward).
    if (incomingPopups)
        incomingPopups->RaiseAll();
    if (!onScreen && mainTab_ != nullptr) {
        const std::intptr_t page = mainTab_->GetItemData(mainTab_->GetCurSel());
        if (page > 0)
            reinterpret_cast<wxWindow *>(page)->SetFocus();
    }
}
