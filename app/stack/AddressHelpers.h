#pragma once
// Splitting and completing SIP addresses and choosing the stack account for a
// destination. They read the active account of the published settings
// snapshot and the account globals; they keep no state and may run on any
// thread.

#include <cstddef>
#include <string>

#include <pj/types.h>

// A SIP address in three parts, all empty after construction.
struct AddressParts {
    std::u16string user;  // between "sip:" and "@"
    std::u16string host;  // with the port when the address has one
    std::u16string displayName;  // before "sip:", without blanks, quotes and "<"
};

void SplitSipAddress(std::u16string address, AddressParts &parts);

// The text of an address as the stack gives it (UTF-8 bytes: a display name
// before "sip:", or a bare URI). The display name and the rest are converted
// apart: a display name that is not UTF-8 is left out (its "<" kept) without
// costing the URI; a URI that is not UTF-8 gives an empty text.
std::u16string TextFromPjSipAddress(const pj_str_t &address);

// SplitSipAddress of TextFromPjSipAddress: no user and host when the URI is
// not UTF-8 or the stack gave its placeholder for an address too long for
// it, no display name when the name is not UTF-8.
AddressParts SplitPjSipAddress(const pj_str_t &address);

// The text before the first ":" (the whole text when it has none).
std::u16string HostWithoutPort(const std::u16string &host);

// True for a dotted IPv4 address in its canonical form, other than 0.0.0.0 and
// 255.255.255.255.
bool IsIpv4Literal(const std::u16string &text);

// A bracketed SIP URI of a number or address, completed with the active
// account's domain and transport parameter as the flags allow.
std::u16string BuildSipUri(std::u16string number, bool omitTransport, bool localAccount);

// Chooses the stack account for a destination: the registered account, or the
// local one for a bare IPv4 address or localhost (or when it is the only one).
// On success uri holds a new UTF-8 buffer (free its ptr with free).
bool PickAccountForUri(std::u16string destination, int &accountId, pj_str_t &uri);

// The URI to call for a typed number: phone numbers lose their separators;
// never with a transport parameter.
std::u16string DialStringToUri(std::u16string number);

// The longest SIP address, in UTF-8 bytes, that the stack can carry: its own
// address buffers (call information, contacts) hold PJSIP_MAX_URL_SIZE bytes
// with the terminator.
constexpr std::size_t kMaxSipUriBytes = 255;

// Whether the stack accepts a text as a SIP or SIPS address (bare or in angle
// brackets, optionally with a display name): PJ_SUCCESS, else
// PJSIP_EINVALIDURI, also for a text longer than kMaxSipUriBytes, which is
// refused before any parsing. Safe at any length and content; needs a running
// stack (PJ_EINVALIDOP otherwise). Any thread known to the stack.
pj_status_t VerifySipUri(const char *uri);
pj_status_t VerifySipUri(const std::u16string &uri);

// A copy of the active account's user name.
std::u16string ActiveAccountUsername();

// The stack's account validity test, replaceable so that account choice can
// be exercised without a running stack. Null restores the stack's own.
using AccountValidityCheck = pj_bool_t (*)(int accountId);
void SetAccountValidityCheck(AccountValidityCheck check);
