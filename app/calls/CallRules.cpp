/*
 * Turns call facts into yes-or-no decisions, modes and display text using only the arguments, so
 * callers fetch headers and split addresses first. Nothing is kept between calls. Texts stay
 * English until the last step, because the English wording is what the translation lookup is
 * given.
 */
#include "app/calls/CallRules.h"

#include "app/text/LanguagePack.h"

namespace {

// Folds A to Z only, so the result does not depend on the locale; other letters keep their case.
std::u16string Lower(std::u16string text)
{
    for (char16_t &c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::u16string Translate(const char16_t *english)
{
    return LookUpTranslation(english);
}

} // namespace

bool SamePeer(const AddressParts &a, const AddressParts &b)
{
    // An address that gave no user and host (none, or not readable) names
    // nobody in particular.
    if (a.user.empty() && a.host.empty())
        return false;
    return a.user == b.user && a.host == b.host;
}

bool IsIncomingCallDenied(const StackSettings &s, const AddressParts &local, const AddressParts &caller)
{
    const std::u16string &rule = s.denyIncoming;
    if (rule == u"user")
        return s.username != local.user;
    // Account id 0 makes both domain rules refuse nobody, while "user" and "address" still compare
    // the user name.
    if (rule == u"domain")
        return s.accountId != 0 && s.domain != local.host;
    if (rule == u"rdomain")
        return s.accountId != 0 && s.domain != caller.host;
    // With user "100" and domain "pbx", a call to 200@pbx or 100@other is refused. An empty domain
    // leaves only the user check.
    if (rule == u"address")
        return s.username != local.user || (!s.domain.empty() && s.domain != local.host);
    if (rule == u"all")
        return true;
    return false;
}

int AutoAnswerMode(int setting, const std::optional<std::u16string> &xAutoAnswer,
                   const std::optional<std::u16string> &callInfo)
{
    int mode = setting;
    // Headers count only in mode 2; other settings pass through unchanged. If neither header asks,
    // 2 itself is returned.
    if (mode == 2 && xAutoAnswer) {
        const std::u16string value = Lower(*xAutoAnswer);
        if (value == u"true" || value == u"1")
            mode = 1;
    }
    if (mode == 2 && callInfo) {
        const std::u16string value = Lower(*callInfo);
        // Searched as a part, since the value also carries a URI and other parameters;
        // X-AUTOANSWER above must match whole.
        if (value.find(u"answer-after=") != std::u16string::npos ||
            value.find(u"auto answer") != std::u16string::npos)
            mode = 1;
    }
    return mode;
}

std::u16string Ellipsis(const char16_t *english)
{
    return Translate(english) + u"...";
}

std::u16string CallStateText(pjsip_inv_state state, int lastStatus, const std::u16string &lastStatusText)
{
    switch (state) {
    case PJSIP_INV_STATE_CALLING:
        return Ellipsis(u"Calling");
    case PJSIP_INV_STATE_INCOMING:
        return Translate(u"Incoming Call");
    case PJSIP_INV_STATE_EARLY:
        return LookUpTranslation(lastStatusText);
    case PJSIP_INV_STATE_CONNECTING:
        return Ellipsis(u"Connecting");
    case PJSIP_INV_STATE_CONFIRMED:
        return Translate(u"Connected");
    case PJSIP_INV_STATE_DISCONNECTED: {
        if (lastStatus == 200)
            return Translate(u"Call Ended");
        std::u16string text = lastStatusText;
        // Replaced before the lookup, so the new wording is what gets translated.
        if (text == u"Decline")
            text = u"Declined";
        else if (text.find(u"(PJ_ERESOLVE)") != std::u16string::npos)
            text = u"Cannot get IP address of the called host.";
        return LookUpTranslation(text);
    }
    default:
        return std::u16string();
    }
}

std::u16string TransferStatusText(const std::u16string &status, bool final)
{
    std::u16string text = Translate(u"Call Transfer") + u": " + status;
    if (final)
        text += u" [" + Translate(u"Final") + u"]";
    return text;
}

std::u16string TransferTargetText(const AddressParts &target, const StackSettings &s)
{
    if (target.user.empty())
        return target.host;
    // With domain "pbx", 100@pbx shows as "100", but 100@other stays whole.
    if (s.accountId != 0 && target.host == s.domain)
        return target.user;
    return target.user + u"@" + target.host;
}

std::u16string DivertedViaText(const AddressParts &diversion)
{
    return diversion.user.empty() ? diversion.host : diversion.user;
}
