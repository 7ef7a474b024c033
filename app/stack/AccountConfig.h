#pragma once
// The stack account made from an account record: the active account with its
// registrar, proxy, credentials, transport, media security and NAT options,
// and the serverless local account.

#include <pjsua-lib/pjsua.h>

#include <string>
#include <vector>

#include "app/settings/AccountRecord.h"
#include "app/stack/TransportPlan.h"

// A pjsua_acc_config together with the texts it points to; the stack copies
// what it keeps when the account is added.
class AccountConfig {
public:
    AccountConfig();
    ~AccountConfig();
    AccountConfig(const AccountConfig &) = delete;
    AccountConfig &operator=(const AccountConfig &) = delete;

    pjsua_acc_config config;

    // A stack string over a UTF-8 copy of text that lives as long as this.
    pj_str_t Keep(const std::u16string &text);
    pj_str_t Keep(const std::string &bytes);

private:
    std::vector<char *> texts_;
};

// ";transport=tcp", ";transport=tls" or nothing for the transport kind
// (0 UDP, 1 TCP, 2 TLS).
std::u16string TransportParameter(int transportKind);

// The transport kind the account's addresses name: 1 for "tcp" and 2 for
// "tls" when that transport exists, else 0.
int AccountTransportKind(const AccountRecord &account, const TransportIds &transports);

// Fills out for the account and sets the global accountTransportKind, which
// the account's own address (BuildSipUri) and later calls read.
void BuildAccountConfig(const AccountRecord &account, const TransportIds &transports,
                        AccountConfig &out);

// The serverless local account on the host of the stack's first transport.
void BuildLocalAccountConfig(const std::string &transportHost, AccountConfig &out);

// "Parlevox - " and the first non-empty of label, display name and user name.
std::u16string RegisteredWindowTitle(const AccountRecord &account);
