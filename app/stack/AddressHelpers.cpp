/*
 * Turns dialled text into SIP addresses, takes received addresses apart and decides which stack
 * account a destination belongs to. DialStringToUri and PickAccountForUri both ask ChooseAccount
 * first and then let BuildSipUri add the scheme, domain and transport that suit that account. The
 * account number, domain and user name come from the published settings snapshot, while the
 * stack's account ids and the transport kind come from atomics. VerifySipUri stands apart and
 * checks a finished address with the stack's own parser.
 */
#include "app/stack/AddressHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <pjsua-lib/pjsua.h>

#include "app/settings/StackSettings.h"
#include "app/stack/AccountGlobals.h"
#include "app/text/PjText.h"
#include "platform/codepage.h"

namespace {

std::atomic<AccountValidityCheck> accountValidityCheck{&pjsua_acc_is_valid};

char16_t LowerAscii(char16_t c)
{
    // Only A to Z change, whatever the locale; other letters stay as they are.
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string LowerAscii(std::u16string text)
{
    for (char16_t &c : text) c = LowerAscii(c);
    return text;
}

bool IsOneOf(char16_t c, const char16_t *set)
{
    // The set ends at its zero unit, so a zero character never matches.
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

int ActiveAccountId()
{
    return CurrentStackSettings()->accountId;
}

std::u16string ActiveDomain()
{
    return CurrentStackSettings()->domain;
}

// The account for a destination; isLocal tells whether it is the local one.
bool ChooseAccount(const std::u16string &destination, int &accountId, bool &isLocal)
{
    const AccountValidityCheck isValid = accountValidityCheck.load();
    // Each id is loaded once, so the id that was checked is the id returned, even if a
    // registration changes the global meanwhile.
    const int registered = registeredAccountId.load();
    const int local = localAccountId.load();
    const bool registeredValid = isValid(registered) != PJ_FALSE;
    const bool localValid = isValid(local) != PJ_FALSE;

    if (registeredValid && localValid) {
        AddressParts parts;
        SplitSipAddress(destination, parts);
        const std::u16string host = HostWithoutPort(parts.host);
        // The whole host, port included, is compared with the active domain first, so a domain
        // that is itself an IP address still goes to the registered account. Only then is the port
        // dropped: localhost:5070 counts as localhost and goes to the local account.
        isLocal = parts.host != ActiveDomain() && (LowerAscii(host) == u"localhost" || IsIpv4Literal(host));
    } else if (registeredValid) {
        isLocal = false;
    } else if (localValid) {
        isLocal = true;
    } else {
        // With no usable account both outputs keep the caller's values.
        return false;
    }
    accountId = isLocal ? local : registered;
    return true;
}

}  // namespace

pj_status_t VerifySipUri(const char *uri)
{
    static_assert(kMaxSipUriBytes < PJSIP_MAX_URL_SIZE, "a verified address must fit the stack's buffers");
    // The bound comes first: the text is never copied or parsed beyond it.
    const std::size_t length = uri != nullptr ? strnlen(uri, kMaxSipUriBytes + 1) : 0;
    // strnlen stops one byte past the limit, so a result above the limit means "too long" without
    // measuring the rest. A null pointer counts as empty.
    if (length == 0 || length > kMaxSipUriBytes)
        return PJSIP_EINVALIDURI;
    // The pool below comes from the stack, so the stack has to be running first.
    if (pjsua_get_state() != PJSUA_STATE_RUNNING)
        return PJ_EINVALIDOP;
    // Unlike pjsua_verify_sip_url's fixed pool, this one grows, and the
    // parser catches its own errors: nothing can run out or escape.
    pj_pool_t *pool = pjsua_pool_create("verify_uri", 512 + 4 * length, 512);
    if (pool == nullptr)
        return PJ_ENOMEM;
    auto *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    std::memcpy(copy, uri, length);
    // The parser works on a zero-terminated buffer that it may write to, hence the copy with its
    // own end mark.
    copy[length] = '\0';
    pjsip_uri *parsed = pjsip_parse_uri(pool, copy, length, 0);
    // The parser also accepts other schemes, such as tel, which are refused here.
    const bool sip = parsed != nullptr && (pj_stricmp2(pjsip_uri_get_scheme(parsed), "sip") == 0 ||
                                           pj_stricmp2(pjsip_uri_get_scheme(parsed), "sips") == 0);
    // The parsed address lives in the pool, so its scheme has to be read before this release.
    pj_pool_release(pool);
    return sip ? PJ_SUCCESS : PJSIP_EINVALIDURI;
}

pj_status_t VerifySipUri(const std::u16string &uri)
{
    // Each UTF-16 unit is at least one UTF-8 byte: a longer text needs no
    // conversion to be refused.
    if (uri.size() > kMaxSipUriBytes)
        return PJSIP_EINVALIDURI;
    char *utf8 = Utf8FromText(uri);
    // A failed conversion gives a null pointer, which is reported as an invalid address; free
    // accepts null.
    const pj_status_t status = utf8 != nullptr ? VerifySipUri(utf8) : PJSIP_EINVALIDURI;
    std::free(utf8);
    return status;
}

namespace {

// Where the URI's "sip:" starts: inside the last angle bracket when there is
// one, so that a display name such as "sip:x" is not taken for the address.
template <typename Text>
std::size_t SchemeStart(const Text &address, const typename Text::value_type *sip)
{
    const std::size_t bracket = address.rfind(typename Text::value_type('<'));
    if (bracket != Text::npos) {
        const std::size_t inside = address.find(sip, bracket);
        if (inside != Text::npos)
            return inside;
    }
    // This is reached when there is no bracket, or when no scheme follows the last one.
    return address.find(sip);
}

}  // namespace

void SplitSipAddress(std::u16string address, AddressParts &parts)
{
    // Parts that are not found stay empty. The address was passed by value, so this reset cannot
    // wipe it even when the caller passes a field of the same parts. As an example, "Ann"
    // <sip:100@pbx:5070;transport=tcp> gives the name Ann, the user 100 and the host pbx:5070; the
    // port stays until HostWithoutPort removes it.
    parts = AddressParts();
    std::size_t start = 0;
    const std::size_t scheme = SchemeStart(address, u"sip:");
    if (scheme != std::u16string::npos) {
        if (scheme > 0) {
            std::size_t b = 0, e = scheme;
            while (b < e && IsOneOf(address[b], u" \"<")) ++b;
            while (e > b && IsOneOf(address[e - 1], u" \"<")) --e;
            parts.displayName = address.substr(b, e - b);
            // The word "unknown" stands for a missing name, in upper or lower case, and is not
            // shown as one.
            if (LowerAscii(parts.displayName) == u"unknown") parts.displayName.clear();
        }
        // Skips the four characters of "sip:". Without a scheme the start stays at 0 and the whole
        // text is read as an address without a display name.
        start = scheme + 4;
    }
    const std::size_t at = address.find(u'@', start);
    // Without an at sign everything goes into the host: a bare "100" has host "100" and no user.
    // IsIpv4Literal has to cope with such hosts when ChooseAccount asks about them.
    if (at != std::u16string::npos) {
        parts.user = address.substr(start, at - start);
        start = at + 1;
    }
    std::size_t end = address.find(u'?', start);
    if (end == std::u16string::npos) end = address.find(u';', start);
    if (end == std::u16string::npos) end = address.find(u'>', start);
    parts.host = address.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

std::u16string TextFromPjSipAddress(const pj_str_t &address)
{
    std::string_view bytes;
    if (address.ptr != nullptr && address.slen > 0)
        bytes = std::string_view(address.ptr, static_cast<std::size_t>(address.slen));
    // Cuts the text at the first zero byte; when there is none, find returns npos and the whole
    // view stays.
    bytes = bytes.substr(0, bytes.find('\0'));
    const auto text = [](std::string_view part) {
        const pj_str_t s = {const_cast<char *>(part.data()), static_cast<pj_ssize_t>(part.size())};
        return TextFromPjStr(s, true);
    };
    std::size_t scheme = SchemeStart(bytes, "sip:");
    if (scheme == std::string_view::npos) scheme = 0;
    // The name and the URI are converted separately, so a name that cannot be converted does not
    // cost the URI.
    const std::string_view name = bytes.substr(0, scheme);
    const std::u16string uri = text(bytes.substr(scheme));
    if (uri.empty()) return uri;
    std::u16string shown = text(name);
    // When the name is lost in the conversion, the bracket that ended it is put back, so the
    // closing bracket of the URI still has its partner.
    if (shown.empty() && !name.empty() && name.back() == '<') shown = u"<";
    return shown + uri;
}

AddressParts SplitPjSipAddress(const pj_str_t &address)
{
    AddressParts parts;
    const std::u16string text = TextFromPjSipAddress(address);
    // An address the stack could not print into its buffers comes as a
    // placeholder in angle brackets ("<-error: uri too long->"); no URI
    // starts with "-", and the placeholder names nobody in particular.
    const std::size_t first = text.find_first_not_of(u' ');
    if (first != std::u16string::npos && text.compare(first, 2, u"<-") == 0)
        return parts;
    SplitSipAddress(text, parts);
    return parts;
}

std::u16string HostWithoutPort(const std::u16string &host)
{
    return host.substr(0, host.find(u':'));
}

bool IsIpv4Literal(const std::u16string &text)
{
    std::string narrow;
    if (!platform::WideToMultiByte(platform::kAnsiCodePage, text.data(), text.size(), narrow)) return false;
    in_addr address;
    if (inet_aton(narrow.c_str(), &address) == 0) return false;
    if (address.s_addr == INADDR_NONE || address.s_addr == 0) return false;
    char canonical[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address, canonical, sizeof canonical) == nullptr) return false;
    // inet_aton also reads short forms: "100" becomes 0.0.0.100. Comparing with the canonical text
    // refuses these, so a dialled number is not taken for an IP address and sent to the local
    // account.
    return narrow == canonical;
}

std::u16string BuildSipUri(std::u16string number, bool omitTransport, bool localAccount)
{
    const int accountId = ActiveAccountId();
    // The lowercase copy serves only the search, so the number keeps its own spelling and an
    // existing "SIP:" gets no second scheme.
    if (LowerAscii(number).find(u"sip:") == std::u16string::npos) number = u"sip:" + number;
    // The domain is added only for an active account and only when the number names no host: 100
    // with domain pbx becomes sip:100@pbx.
    if (!localAccount && accountId != 0 && number.find(u'@') == std::u16string::npos)
        number += u"@" + ActiveDomain();

    std::u16string transport;
    // An address for the local account gets the parameter only while the active account number is
    // 0.
    if (!omitTransport && (!localAccount || accountId == 0)) {
        switch (accountTransportKind.load()) {
            case 1: transport = u";transport=tcp"; break;
            case 2: transport = u";transport=tls"; break;
            default: break;
        }
    }
    // In an address that already ends in a bracket the parameter goes inside it, where it belongs
    // to the URI: <sip:5@pbx> becomes <sip:5@pbx;transport=tcp>. After the bracket it would belong
    // to the header instead.
    if (!number.empty() && number.back() == u'>') {
        number.pop_back();
        return number + transport + u">";
    }
    return u"<" + number + transport + u">";
}

bool PickAccountForUri(std::u16string destination, int &accountId, pj_str_t &uri)
{
    bool isLocal = false;
    if (!ChooseAccount(destination, accountId, isLocal)) return false;
    // For the local account both flags are set, so neither domain nor transport is added. The
    // caller takes over the text behind uri, which is allocated by PjStrFromText; on a false
    // return uri is not touched.
    uri = PjStrFromText(BuildSipUri(destination, isLocal, isLocal));
    return true;
}

std::u16string DialStringToUri(std::u16string number)
{
    int accountId = -1;
    bool isLocal = false;
    // When no account is valid, the number is treated as one for the registered account.
    const bool local = ChooseAccount(number, accountId, isLocal) && isLocal;

    if (!local) {
        bool phoneNumber = true;
        // A leading plus marks a phone number whatever follows. Otherwise a single character
        // outside the set is enough to leave the text alone, so front.desk keeps its dot.
        if (number.empty() || number[0] != u'+') {
            for (char16_t c : number) {
                if (!((c >= u'0' && c <= u'9') || IsOneOf(c, u"*#.-() "))) {
                    phoneNumber = false;
                    break;
                }
            }
        }
        if (phoneNumber) {
            std::u16string cleaned;
            for (char16_t c : number)
                if (!IsOneOf(c, u".-() ")) cleaned.push_back(c);
            number = cleaned;
        }
    }
    // The transport is left out here in every case.
    return BuildSipUri(number, true, local);
}

std::u16string ActiveAccountUsername()
{
    return CurrentStackSettings()->username;
}

void SetAccountValidityCheck(AccountValidityCheck check)
{
    // Null brings back the library's own check, so ChooseAccount never loads a null pointer.
    accountValidityCheck.store(check ? check : &pjsua_acc_is_valid);
}
