#include "app/stack/SipStack.h"

#include <cstdlib>
#include <string>

#include "app/stack/AccountConfig.h"
#include "app/stack/ProductInfo.h"
#include "app/stack/SoundDevices.h"
#include "app/stack/StackLog.h"
#include "app/stack/TlsTrust.h"
#include "app/stack/AccountGlobals.h"
#include "app/text/PjText.h"

std::atomic<bool> sipStackRunning{false};

namespace {

// A UTF-8 stack string that frees itself.
class OwnedPjStr {
public:
    explicit OwnedPjStr(const std::u16string &text) : value_(PjStrFromText(text)) {}
    ~OwnedPjStr() { std::free(value_.ptr); }
    OwnedPjStr(const OwnedPjStr &) = delete;
    OwnedPjStr &operator=(const OwnedPjStr &) = delete;
    const pj_str_t &get() const { return value_; }

private:
    pj_str_t value_;
};

void ApplyCodecPriorities(SipStackState &state, AppSettings &settings)
{
    if (settings.audioCodecs.empty())
        settings.audioCodecs = kDefaultAudioCodecs;

    pjsua_codec_info codecs[64];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    if (pjsua_enum_codecs(codecs, &count) != PJ_SUCCESS)
        count = 0;
    std::vector<std::u16string> stackIds;
    for (unsigned i = 0; i < count; ++i)
        stackIds.push_back(TextFromPjStr(codecs[i].codec_id, false));

    auto hasParameters = [](const std::u16string &id) {
        OwnedPjStr codecId(id);
        pjmedia_codec_param param;
        return pjsua_codec_get_param(&codecId.get(), &param) == PJ_SUCCESS;
    };
    const CodecPlan plan = ReconcileCodecs(state.codecCatalog, stackIds, hasParameters,
                                           settings.audioCodecs);
    for (const CodecPriorityCall &call : plan.priorityCalls) {
        OwnedPjStr codecId(call.codecId);
        pjsua_codec_set_priority(&codecId.get(), static_cast<pj_uint8_t>(call.priority));
    }
}

void OpenTransports(SipStackState &state, const AppSettings &settings)
{
    pjsua_transport_config config;
    pjsua_transport_config_default(&config);
    OwnedPjStr publicAddress(settings.currentAccount.publicAddr);
    config.public_addr = publicAddress.get();

    // The TLS transport checks the server's certificate and host name against
    // the trusted authorities.
    const TlsTrustSources trust = TlsTrustSourcesFromEnvironment();
    config.tls_setting.verify_server = PJ_TRUE;
    config.tls_setting.ca_list_file = pj_str(const_cast<char *>(trust.caFile.c_str()));
    config.tls_setting.ca_list_path = pj_str(const_cast<char *>(trust.caDirectory.c_str()));

    auto create = [&config](SipTransportKind kind, int port) {
        pjsip_transport_type_e type = kind == SipTransportKind::Udp   ? PJSIP_TRANSPORT_UDP
                                      : kind == SipTransportKind::Tcp ? PJSIP_TRANSPORT_TCP
                                                                      : PJSIP_TRANSPORT_TLS;
        config.port = static_cast<unsigned>(port);
        pjsua_transport_id id = PJSUA_INVALID_ID;
        if (pjsua_transport_create(type, &config, &id) != PJ_SUCCESS)
            return -1;
        return static_cast<int>(id);
    };
    const TransportIds ids = CreateTransports(settings.sourcePort, settings.accountId != 0, create);
    state.udpTransportId = ids.udpTransportId;
    state.localUdpTransportId = ids.localUdpTransportId;
    state.tcpTransportId = ids.tcpTransportId;
    state.tlsTransportId = ids.tlsTransportId;

    // A busy "sourcePort" falls back to a free port; say so in plain words
    // (the stack itself only logs the failed bind).
    pjsua_transport_info udp;
    if (settings.sourcePort != 0 && ids.udpTransportId != -1 &&
        pjsua_transport_get_info(ids.udpTransportId, &udp) == PJ_SUCCESS &&
        udp.local_name.port != settings.sourcePort)
        LogLine(1, "The SIP port %d (\"sourcePort\") is in use by another program or cannot be opened; "
                   "using the free port %d instead",
                settings.sourcePort, static_cast<int>(udp.local_name.port));
}

} // namespace

bool StartSipStack(SipStackState &state, AppSettings &settings, const pjsua_callback &callbacks)
{
    state.ringPlayerId = -1;

    // Everything the stack logs, from its first line on, goes to standard error.
    pj_log_set_log_func(&WriteStackLog);
    if (pjsua_create() != PJ_SUCCESS)
        return false;

    pjsua_config cfg;
    pjsua_config_default(&cfg);
    pjsua_media_config media;
    pjsua_media_config_default(&media);

    OwnedPjStr userAgent(UserAgentText(settings.userAgent));
    cfg.user_agent = userAgent.get();
    cfg.cb = callbacks;
    cfg.srtp_secure_signaling = 0;
    OwnedPjStr stunServer(settings.currentAccount.STUN);
    if (!settings.currentAccount.STUN.empty()) {
        cfg.stun_srv_cnt = 1;
        cfg.stun_srv[0] = stunServer.get();
    }

    media.clock_rate = 44100;
    // A mono bridge: with two channels the media library's resampling of a
    // mono 8 kHz call port reads past its receive buffer and brings the
    // program down on the first call.
    media.channel_count = 1;
    media.no_vad = settings.VAD ? PJ_FALSE : PJ_TRUE;
    media.ec_tail_len = settings.EC ? 200 : 0;
    media.enable_ice = PJ_FALSE;

    const pjsua_logging_config logging = StackLoggingConfig();
    if (pjsua_init(&cfg, &logging, &media) != PJ_SUCCESS) {
        pjsua_destroy();
        return false;
    }
    if (pjsua_start() != PJ_SUCCESS) {
        pjsua_destroy();
        return false;
    }
    sipStackRunning = true;

    ResolveSoundDevices(state, settings);
    // Without any sound device the bridge runs on the stack's null device, so
    // the program works on a machine without sound.
    state.nullSoundDevice = pjmedia_aud_dev_count() == 0;
    if (state.nullSoundDevice) {
        LogLine(3, "No sound device found, using the null sound device");
        pjsua_set_null_snd_dev();
    }

    ApplyCodecPriorities(state, settings);
    OpenTransports(state, settings);

    registeredAccountId = -1;
    localAccountId = -1;
    AddLocalAccount(state, settings);
    return true;
}

void StopSipStack(SipStackState &state)
{
    if (!sipStackRunning)
        return;
    if (state.releaseLocalTones)
        state.releaseLocalTones();
    state.ringbackCalls.clear();
    if (state.ringPlayerId != -1) {
        pjsua_conf_disconnect(pjsua_player_get_conf_port(state.ringPlayerId), 0);
        if (pjsua_player_destroy(state.ringPlayerId) == PJ_SUCCESS)
            state.ringPlayerId = -1;
    }
    sipStackRunning = false;
    pjsua_destroy();
}

void ResolveSoundDevices(SipStackState &state, const AppSettings &settings)
{
    const SoundDeviceIds ids = ResolveSoundDeviceIds(
        EnumerateStackSoundDevices(), settings.audioInputDevice,
        settings.audioOutputDevice, settings.audioRingDevice);
    state.captureDeviceId = ids.captureDeviceId;
    state.playbackDeviceId = ids.playbackDeviceId;
    state.ringDeviceId = ids.ringDeviceId;
}

void RefreshSoundDevices(SipStackState &state, const AppSettings &settings)
{
    if (!sipStackRunning) {
        LogLine(3, "Cancel refresh devices");
        return;
    }
    LogLine(3, "Execute refresh devices");
    const bool wasOpen = pjsua_snd_is_active() != PJ_FALSE;
    bool ringDeviceInUse = false;
    if (wasOpen) {
        int capture = 0;
        int playback = 0;
        ringDeviceInUse = pjsua_get_snd_dev(&capture, &playback) == PJ_SUCCESS &&
                          playback == state.ringDeviceId;
    }
    pjsua_set_null_snd_dev();
    pjmedia_aud_dev_refresh();
    ResolveSoundDevices(state, settings);
    if (wasOpen)
        pjsua_set_snd_dev(state.captureDeviceId, ringDeviceInUse ? state.ringDeviceId : state.playbackDeviceId);
}

void SelectSoundDevices(const SipStackState &state, int playbackDeviceId)
{
    if (state.nullSoundDevice)
        return;
    int capture = 0;
    int playback = 0;
    if (pjsua_get_snd_dev(&capture, &playback) != PJ_SUCCESS ||
        capture != state.captureDeviceId || playback != playbackDeviceId)
        pjsua_set_snd_dev(state.captureDeviceId, playbackDeviceId);
}

void AddLocalAccount(const SipStackState &, const AppSettings &settings)
{
    if (settings.accountId != 0 || pjsua_acc_is_valid(localAccountId) != PJ_FALSE)
        return;
    pjsua_transport_info info;
    if (pjsua_transport_get_info(0, &info) != PJ_SUCCESS)
        return;
    AccountConfig account;
    BuildLocalAccountConfig(std::string(info.local_name.host.ptr,
                                        static_cast<std::size_t>(info.local_name.host.slen)),
                            account);
    pjsua_acc_id id = PJSUA_INVALID_ID;
    if (pjsua_acc_add(&account.config, PJ_TRUE, &id) == PJ_SUCCESS)
        localAccountId = id;
}

RegisterResult RegisterAccount(const SipStackState &state, const AppSettings &settings)
{
    RegisterResult result;
    if (settings.accountId == 0)
        return result;
    const AccountRecord &account = settings.currentAccount;
    if (account.username.empty()) {
        result.outcome = RegisterResult::Outcome::NeedsAccount;
        return result;
    }
    result.windowTitle = RegisteredWindowTitle(account);
    result.hasServer = !account.server.empty();

    AccountConfig config;
    BuildAccountConfig(account, state.Transports(), config);
    pjsua_acc_id id = PJSUA_INVALID_ID;
    result.status = pjsua_acc_add(&config.config, PJ_TRUE, &id);
    if (result.status == PJ_SUCCESS) {
        registeredAccountId = id;
        result.outcome = RegisterResult::Outcome::Added;
    } else {
        result.outcome = RegisterResult::Outcome::AddFailed;
    }
    return result;
}

void UnregisterAccount()
{
    if (pjsua_acc_is_valid(registeredAccountId)) {
        pjsua_acc_del(registeredAccountId);
        registeredAccountId = -1;
    }
}
