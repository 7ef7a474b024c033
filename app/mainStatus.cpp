// The main window's status bar, away state and dial requests from outside,
// and what the call handling asks of the window (timers, bringing it
// forward, dialling a number).
#include "app/mainDlg.h"

#include <cstdint>
#include <cstdlib>

#include <wx/image.h>
#include <wx/mstream.h>

#include "app/WxText.h"
#include "app/calls/CallHandlingRules.h"
#include "app/calls/CallInfoCopy.h"
#include "app/calls/DialRequests.h"
#include "app/calls/OutgoingCalls.h"
#include "app/controls/TabStrip.h"
#include "app/settings/AppSettings.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/LanguagePack.h"
#include "app/text/PjText.h"
#include "app/windows/MessagesDlg.h"
#include "resources/Resources.h"

namespace {

wxBitmap StatusIconBitmap(int id)
{
    for (const ImageResource &image : FindIconImages(id)) {
        wxMemoryInputStream stream(image.data, image.length);
        wxImage picture(stream, wxBITMAP_TYPE_PNG);
        if (picture.IsOk())
            return wxBitmap(picture);
    }
    return wxBitmap();
}

} // namespace

void CmainDlg::ShowRegistrationStatus(const std::u16string &text, int icon, bool prompt)
{
    callHandler.ShowRegistrationStatus(text, icon, prompt);
}

void CmainDlg::SetAwayState(bool online, bool noRefresh)
{
    callHandler.SetAwayState(online, noRefresh);
}

void CmainDlg::HandleExternalDialRequest(const std::u16string &text)
{
    callHandler.HandleExternalDialRequest(text);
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
    // The dial pad page puts the number in its box and keeps it in its list
    // of dialled numbers; until it exists the number is called here, from
    // the number's tab of the call window.
    const std::u16string trimmed = TrimWhiteSpace(number);
    if (trimmed.empty() || callWindow == nullptr)
        return;
    const std::u16string uri = DialStringToUri(trimmed);
    char *text = Utf8FromText(uri);
    const pj_status_t status = text != nullptr && StackCallsAvailable() ? pjsua_verify_sip_url(text) : PJ_EINVAL;
    std::free(text);
    if (status != PJ_SUCCESS) {
        ReportPjStatus(status);
        return;
    }
    callWindow->OpenCallTab(uri, std::u16string(), true, nullptr, true, false);
    callWindow->CallCurrentTab(false);
}

void CmainDlg::SetStatusText(const std::u16string &text)
{
    if (statusBar != nullptr)
        statusBar->SetStatusText(WxFromText(text), 0);
}

void CmainDlg::SetStatusIcon(int iconId)
{
    if (statusBar != nullptr)
        statusBar->SetPaneIcon(StatusIconBitmap(iconId),
                               WxFromText(LookUpTranslation(std::u16string(StatusIconDescription(iconId)))));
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

void CmainDlg::BringToFront()
{
    if (IsShown() && !IsIconized()) {
        Raise();
        return;
    }
    if (appSettings->startHidden)
        return;
    if (IsIconized())
        Iconize(false);
    else
        Show();
    Raise();
    if (mainTab_ != nullptr) {
        const std::intptr_t page = mainTab_->GetItemData(mainTab_->GetCurSel());
        if (page > 0)
            reinterpret_cast<wxWindow *>(page)->SetFocus();
    }
}
