/*
 * Prepares dial text from outside and decides whether it can be dialled. The functions keep no
 * state: cleaning removes quotes and a scheme, splitting separates number and message, and the
 * readiness check works only on the values passed in.
 */
#include "app/calls/DialRequests.h"

namespace {

// Only the text is folded, and only A to Z, so the prefix must be given in lower case.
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

std::u16string CleanExternalDialText(std::u16string text)
{
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && text[start] == u'"')
        ++start;
    // Stopping at start makes a text of nothing but quotes come out empty.
    while (end > start && text[end - 1] == u'"')
        --end;
    text = text.substr(start, end - start);
    // One scheme at most is removed: "tel:sip:5" becomes "sip:5".
    if (StartsWithNoCase(text, u"tel:") || StartsWithNoCase(text, u"sip:"))
        text.erase(0, 4);
    else if (StartsWithNoCase(text, u"callto:"))
        text.erase(0, 7);
    return text;
}

DialText SplitDialText(const std::u16string &text)
{
    DialText dial;
    const std::size_t blank = text.find(u' ');
    if (blank == std::u16string::npos) {
        dial.number = TrimWhiteSpace(text);
        return dial;
    }
    // "100 see you" gives number "100" and message "see you"; later blanks stay in the message.
    dial.number = TrimWhiteSpace(text.substr(0, blank));
    dial.message = TrimWhiteSpace(text.substr(blank + 1));
    dial.hasMessage = true;
    return dial;
}

bool CanDialNow(bool stackRunning, bool registeredAccountValid, bool localAccountValid, int accountId,
                int registrationCode)
{
    if (!stackRunning)
        return false;
    if (!registeredAccountValid && localAccountValid)
        return true;
    return accountId > 0 && registeredAccountValid && registrationCode == 200;
}
