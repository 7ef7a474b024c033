// The main window's away state and the dial requests that come from outside.
#include "app/mainDlg.h"

#include <cstring>

#include "app/controls/TabStrip.h"
#include "app/settings/AppSettings.h"
#include "app/text/AccountGlobals.h"

namespace {

bool StartsWithNoCase(const std::u16string &text, const char16_t *prefix)
{
    const std::size_t n = std::char_traits<char16_t>::length(prefix);
    if (text.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

void CmainDlg::SetAwayState(bool online, bool /*noRefresh*/)
{
    const int account = registeredAccountId;
    if (account < 0 || pjsua_acc_is_valid(account) == PJ_FALSE)
        return;
    pjrpid_element element;
    std::memset(&element, 0, sizeof element);
    element.type = PJRPID_ELEMENT_TYPE_PERSON;
    element.activity = online ? PJRPID_ACTIVITY_UNKNOWN : PJRPID_ACTIVITY_AWAY;
    element.note = pj_str(const_cast<char *>(online ? "Idle" : "Away"));
    pjsua_acc_set_online_status2(account, PJ_TRUE, &element);
    away = online ? 0 : 1;
}

void CmainDlg::ShowDialpadTab()
{
    if (mainTab_ == nullptr || mainTab_->GetCurSel() == 0)
        return;
    previousMainTab = mainTab_->GetCurSel();
    mainTab_->SetCurSel(0);
    NotifyMainTabChanged();
}

void CmainDlg::HandleExternalDialRequest(const std::u16string &text)
{
    ShowDialpadTab();
    std::u16string number = text;
    if (!number.empty() && number.front() == u'"')
        number.erase(0, 1);
    if (!number.empty() && number.back() == u'"')
        number.pop_back();
    if (StartsWithNoCase(number, u"tel:") || StartsWithNoCase(number, u"sip:"))
        number.erase(0, 4);
    else if (StartsWithNoCase(number, u"callto:"))
        number.erase(0, 7);
    // Kept until calls can be placed; the newest request replaces an older one.
    pendingDial = number;
}
