#pragma once
// One SIP account as stored in a section "Account%d" of the settings file.

#include <string>

// Built-in default hosts of a record read from a section that lacks them.
// The server default never resolves, so a hand-written section without a
// server sends no traffic anywhere.
#ifndef PARLEVOX_DEFAULT_SERVER_HOST
#define PARLEVOX_DEFAULT_SERVER_HOST u"sip.parlevox.invalid"
#endif
#ifndef PARLEVOX_DEFAULT_PROXY_HOST
#define PARLEVOX_DEFAULT_PROXY_HOST u""
#endif

inline constexpr char16_t kDefaultServerHost[] = PARLEVOX_DEFAULT_SERVER_HOST;
inline constexpr char16_t kDefaultProxyHost[] = PARLEVOX_DEFAULT_PROXY_HOST;

struct AccountRecord {
    std::u16string label;       // name in the account menu and the window title
    std::u16string server;      // registrar host; empty = no registration
    std::u16string proxy;       // outbound proxy host; empty = none
    std::u16string username;    // SIP user name
    std::u16string domain;      // domain of the account's addresses
    std::u16string authID;      // authentication user name; empty = username
    std::u16string password;    // clear text in memory, stored enciphered
    int rememberDetails = 0;    // 0: user name and password are not stored
    std::u16string displayName; // put in front of the account's address
    std::u16string SRTP;        // "optional", "mandatory" or empty (off)
    std::u16string transport;   // "udp", "tcp" or "tls"
    std::u16string publicAddr;  // public address for the stack; never stored
    int publish = 0;            // presence publication
    std::u16string STUN;        // STUN server
    int ICE = 0;                // ICE for media
    int allowRewrite = 0;       // let the stack rewrite addresses behind NAT
};
