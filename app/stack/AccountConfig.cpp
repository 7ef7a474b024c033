/*
 * Translates an account record into the configuration that pjsua takes when an account is added.
 * BuildAccountConfig settles the transport first, because the proxy, the account's own address and
 * the registrar address all carry it. The strings in the configuration point into memory owned by
 * the AccountConfig, which must therefore outlive the call that adds the account.
 */
#include "app/stack/AccountConfig.h"

#include <cstdlib>
#include <cstring>

#include "app/stack/ProductInfo.h"
#include "app/stack/AccountGlobals.h"
#include "app/stack/AddressHelpers.h"
#include "app/text/PjText.h"

AccountConfig::AccountConfig()
{
    // The build functions set only the fields they care about; the rest rely on these defaults.
    pjsua_acc_config_default(&config);
}

AccountConfig::~AccountConfig()
{
    // Each pointer in texts_ is released with free, so only memory from malloc may be put there.
    for (char *text : texts_)
        std::free(text);
}

pj_str_t AccountConfig::Keep(const std::u16string &text)
{
    pj_str_t s = PjStrFromText(text);
    if (s.ptr)
        texts_.push_back(s.ptr);
    return s;
}

pj_str_t AccountConfig::Keep(const std::string &bytes)
{
    char *copy = static_cast<char *>(std::malloc(bytes.size() + 1));
    // The copy includes the terminating zero but the length does not: "Digest" takes 7 bytes and
    // has length 6.
    if (!copy)
        return pj_str_t{nullptr, 0};
    std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
    texts_.push_back(copy);
    return pj_str_t{copy, static_cast<pj_ssize_t>(bytes.size())};
}

std::u16string TransportParameter(int transportKind)
{
    switch (transportKind) {
    case 1: return u";transport=tcp";
    case 2: return u";transport=tls";
    default: return u"";
    }
}

int AccountTransportKind(const AccountRecord &account, const TransportIds &transports)
{
    if (account.transport == u"udp" && transports.udpTransportId != -1)
        return 0;
    if (account.transport == u"tcp" && transports.tcpTransportId != -1)
        return 1;
    if (account.transport == u"tls" && transports.tlsTransportId != -1)
        return 2;
    return 0;
}

void BuildAccountConfig(const AccountRecord &account, const TransportIds &transports,
                        AccountConfig &out)
{
    pjsua_acc_config &cfg = out.config;

    if (account.SRTP == u"optional")
        cfg.use_srtp = PJMEDIA_SRTP_OPTIONAL;
    else if (account.SRTP == u"mandatory")
        cfg.use_srtp = PJMEDIA_SRTP_MANDATORY;
    else
        cfg.use_srtp = PJMEDIA_SRTP_DISABLED;
    // With the custom setting the stack uses this account's ice_cfg instead of the general media
    // settings.
    cfg.ice_cfg_use = PJSUA_ICE_CONFIG_USE_CUSTOM;
    cfg.ice_cfg.enable_ice = account.ICE ? PJ_TRUE : PJ_FALSE;
    cfg.rtp_cfg.public_addr = out.Keep(account.publicAddr);

    cfg.allow_contact_rewrite = account.allowRewrite ? 2 : 0;
    cfg.allow_via_rewrite = account.allowRewrite ? PJ_TRUE : PJ_FALSE;
    cfg.allow_sdp_nat_rewrite = account.allowRewrite ? PJ_TRUE : PJ_FALSE;
    cfg.publish_enabled = account.publish ? PJ_TRUE : PJ_FALSE;

    const int transportKind = AccountTransportKind(account, transports);
    // This must be stored before BuildSipUri runs below, as that function reads the global;
    // otherwise the account's address would name the transport of the previous account.
    accountTransportKind = transportKind;
    // Only UDP ties the account to a transport id. TCP and TLS are chosen through the parameter in
    // the addresses.
    if (account.transport == u"udp" && transports.udpTransportId != -1)
        cfg.transport_id = transports.udpTransportId;
    const std::u16string parameter = TransportParameter(transportKind);

    if (!account.proxy.empty()) {
        cfg.proxy_cnt = 1;
        cfg.proxy[0] = out.Keep(u"sip:" + account.proxy + parameter);
    }

    std::u16string id;
    if (!account.displayName.empty())
        id = u"\"" + account.displayName + u"\" ";
    // BuildSipUri takes the account number and domain from the published snapshot, not from the
    // record, so the snapshot must already describe this account. Display name Ann, user 100,
    // domain pbx and TLS give "Ann" <sip:100@pbx;transport=tls>.
    id += BuildSipUri(account.username, false, false);
    cfg.id = out.Keep(id);

    cfg.cred_count = 1;
    pjsip_cred_info &cred = cfg.cred_info[0];
    // The asterisk lets the credentials answer a challenge from any realm.
    cred.realm = out.Keep(std::string("*"));
    cred.scheme = out.Keep(std::string("Digest"));
    cred.username = out.Keep(account.authID.empty() ? account.username : account.authID);
    cred.data_type = PJSIP_CRED_DATA_PLAIN_PASSWD;
    cred.data = out.Keep(account.password);

    // Without a registrar the account is added but sends no registration.
    if (account.server.empty())
        cfg.register_on_acc_add = PJ_FALSE;
    else
        cfg.reg_uri = out.Keep(u"sip:" + account.server + parameter);
}

void BuildLocalAccountConfig(const std::string &transportHost, AccountConfig &out)
{
    // This is below the default priority of 0, so the stack ranks the local account behind the
    // others.
    out.config.priority = -1;
    out.config.id = out.Keep("<sip:" + transportHost + ">");
}

std::u16string RegisteredWindowTitle(const AccountRecord &account)
{
    // All three choices are strings of the record, so the reference binds to one of them without a
    // copy. When all are empty the title ends after the dash.
    const std::u16string &name = !account.label.empty()         ? account.label
                                 : !account.displayName.empty() ? account.displayName
                                                                : account.username;
    return std::u16string(kProductNameText) + u" - " + name;
}
