/*
 * Maps a status request and the account's facts to a display record, where the first matching rule
 * decides. A running call can suppress the change, an explicit text comes next, then a missing
 * account, and last the account's own status text and code.
 */
#include "app/calls/RegistrationStatus.h"

#include <string>

#include "app/calls/CallHandlingRules.h"
#include "app/calls/CallRules.h"
#include "app/stack/ProductInfo.h"
#include "app/text/LanguagePack.h"

StatusDisplay DescribeStatus(const std::u16string &text, int icon, const AccountStatusFacts &facts)
{
    StatusDisplay display;
    if (text.empty() && facts.callsExist)
        return display;  // a running call keeps the status bar
    display.change = true;
    if (!text.empty() && text != u"-") {
        display.text = text;
        display.icon = icon;
        return display;
    }
    if (!facts.accountValid) {
        display.text = kProductNameText;
        display.icon = kIconNeutral;
        return display;
    }
    const std::u16string &s = facts.statusText;
    if (s == u"Default status message") {
        const std::string code = std::to_string(facts.statusCode);
        // The code's characters are plain ASCII, so each widens directly to UTF-16; 408 is
        // appended as ": 408".
        display.text = std::u16string(LookUpTranslation(u"Response Code")) + u": " + std::u16string(code.begin(), code.end());
        display.icon = icon;
    } else if (!facts.hasRegistration || s == u"OK") {
        // An account without registration counts as online whatever its status code, because this
        // branch comes before the code is tested.
        display.online = true;
        if (facts.away) {
            display.icon = kIconAway;
            display.text = LookUpTranslation(u"Away");
        } else {
            display.icon = facts.hasRegistration && facts.transportKind == 2 ? kIconOnlineTls : kIconOnline;
            display.text = LookUpTranslation(u"Online");
        }
    } else if (s == u"In Progress") {
        display.text = Ellipsis(u"Connecting");
        display.icon = icon;
    } else if (facts.statusCode == 401 || facts.statusCode == 403) {
        display.wrongPassword = true;
        display.icon = kIconWrongPassword;
        display.text = LookUpTranslation(u"Incorrect Password");
    } else {
        display.text = LookUpTranslation(s);
        display.icon = icon;
    }
    return display;
}
