#include "app/stack/SipStack.h"

#include <pjmedia-codec/speex.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

#include "app/stack/AccountConfig.h"
#include "app/stack/ProductInfo.h"
#include "app/stack/SoundDevices.h"
#include "app/stack/SrtpStart.h"
#include "app/stack/StackWorker.h"
#include "app/stack/StackLog.h"
#include "app/stack/StunWatch.h"
#include "app/stack/TlsTrust.h"
#include "app/stack/AccountGlobals.h"
#include "app/text/PjText.h"

std::atomic<bool> sipStackRunning{false};

namespace {

// The stack's null sound device runs in place of a sound device (the stack
// tells when it opens and closes either; a real one it reports itself).
std::atomic<bool> nullSoundDeviceOpen{false};
// The handler the stack's configuration had before the watch took its place,
// which runs after it.
std::atomic<pj_status_t (*)(int)> soundDeviceHandler{nullptr};

pj_status_t OnSoundDeviceOperation(int operation)
{
    int capture = 0;
    int playback = 0;
    nullSoundDeviceOpen = operation != 0 && pjsua_get_snd_dev(&capture, &playback) == PJ_SUCCESS &&
                          capture == PJSUA_SND_NULL_DEV && playback == PJSUA_SND_NULL_DEV;
    pj_status_t (*const handler)(int) = soundDeviceHandler;
    return handler != nullptr ? handler(operation) : PJ_SUCCESS;
}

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
    if (CallLoggingFailure("The stack's codecs could not be listed",
                           [&] { return pjsua_enum_codecs(codecs, &count); }) != PJ_SUCCESS)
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

    // The TLS transport speaks TLS 1.2 and 1.3 only (1.0 and 1.1 are retired)
    // and checks the server's certificate and host name against the trusted
    // authorities.
    const TlsTrustSources trust = TlsTrustSourcesFromEnvironment();
    config.tls_setting.proto = PJ_SSL_SOCK_PROTO_TLS1_2 | PJ_SSL_SOCK_PROTO_TLS1_3;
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

// The end of a start, once the STUN server has answered or is left out.
void OpenTransportsAndLocalAccount(SipStackState &state, const AppSettings &settings)
{
    OpenTransportsAfterStun();
    OpenTransports(state, settings);
    AddLocalAccount(state, settings);
}

// The longest wait at exit for the registrar's answers to the un-REGISTERs.
constexpr auto kUnregisterWait = std::chrono::milliseconds(700);

// The accounts that have a registration with their registrar (one being
// made, held or ended, until the registrar's answer to its end).
std::vector<pjsua_acc_id> RegisteringAccounts()
{
    pjsua_acc_id ids[PJSUA_MAX_ACC];
    unsigned count = PJ_ARRAY_SIZE(ids);
    std::vector<pjsua_acc_id> registering;
    if (pjsua_enum_accs(ids, &count) != PJ_SUCCESS)
        return registering;
    for (unsigned i = 0; i < count; ++i) {
        pjsua_acc_info info;
        if (pjsua_acc_get_info(ids[i], &info) == PJ_SUCCESS && info.expires != PJSIP_EXPIRES_NOT_SPECIFIED)
            registering.push_back(ids[i]);
    }
    return registering;
}

bool RegistrationsPending()
{
    return !RegisteringAccounts().empty();
}

// Hangs up the calls and unregisters the accounts, then waits a short while
// for the registrar's answers, which the worker handles.
void EndStackSessions()
{
    pjsua_call_hangup_all();
    for (pjsua_acc_id id : RegisteringAccounts())
        pjsua_acc_set_registration(id, PJ_FALSE);
    const auto end = std::chrono::steady_clock::now() + kUnregisterWait;
    while (RegistrationsPending() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

bool StartSipStack(SipStackState &state, AppSettings &settings, const pjsua_callback &callbacks,
                   StunSettledNotice notice)
{
    state.ringPlayerId = -1;
    state.transportsPending = false;
    state.udpTransportId = state.localUdpTransportId = state.tcpTransportId = state.tlsTransportId = -1;

    // Everything the stack logs, from its first line on, goes to standard error.
    pj_log_set_log_func(&WriteStackLog);
    if (CallLoggingFailure("The SIP stack could not be created", [] { return pjsua_create(); }) != PJ_SUCCESS)
        return false;

    pjsua_config cfg;
    pjsua_config_default(&cfg);
    pjsua_media_config media;
    pjsua_media_config_default(&media);

    OwnedPjStr userAgent(UserAgentText(settings.userAgent));
    cfg.user_agent = userAgent.get();
    cfg.cb = callbacks;
    ConfigureSoundDeviceWatch(cfg);
    cfg.srtp_secure_signaling = 0;
    OwnedPjStr stunServer(settings.currentAccount.STUN);
    const bool stun = !settings.currentAccount.STUN.empty();
    if (stun) {
        cfg.stun_srv_cnt = 1;
        cfg.stun_srv[0] = stunServer.get();
        PrepareStunWatch(cfg, std::string(stunServer.get().ptr, static_cast<std::size_t>(stunServer.get().slen)),
                         notice);
    }

    media.clock_rate = 44100;
    // A mono bridge: with two channels the media library's resampling of a
    // mono 8 kHz call port reads past its receive buffer and brings the
    // program down on the first call.
    media.channel_count = 1;
    media.no_vad = settings.VAD ? PJ_FALSE : PJ_TRUE;
    media.ec_tail_len = settings.EC ? 200 : 0;
    media.enable_ice = PJ_FALSE;
    // The conference bridge resamples every call between its rate and the
    // 44.1 kHz bridge; at the default quality that is the resampler's largest
    // filter, most of a call's CPU. Quality 4 takes its small filter, still
    // far above telephone bandwidth. (The speex codec, which also reads this
    // quality, gets the default back below.)
    media.quality = 4;
    // The call's sound runs on the sound device's own threads, which ask for
    // real-time scheduling where the system grants it, rather than on a
    // timer thread of the media library that never gets it: on a busy
    // machine that timer woke late and sent what it owed in bursts, and the
    // other side's jitter buffer then cut frames out of the first seconds of
    // the call to bring its delay back down.
    media.snd_use_sw_clock = PJ_FALSE;

    // One worker that waits for the stack's events instead of polling them.
    ConfigureStackThreads(cfg, media);

    const pjsua_logging_config logging = StackLoggingConfig();
    if (CallLoggingFailure("The SIP stack could not be initialised",
                           [&] { return pjsua_init(&cfg, &logging, &media); }) != PJ_SUCCESS ||
        !StartStackWorker()) {
        EndStunWatch();
        StopStackWorker();
        pjsua_destroy();
        return false;
    }
    if (stun)
        ArmStunAnswerWait();
#if PJMEDIA_HAS_SPEEX_CODEC
    for (unsigned rate : {8000u, 16000u, 32000u})
        pjmedia_codec_speex_set_param(rate, PJSUA_DEFAULT_CODEC_QUALITY, -1);
#endif
    if (CallLoggingFailure("The SIP stack could not be started", [] { return pjsua_start(); }) != PJ_SUCCESS) {
        EndStunWatch();
        StopStackWorker();
        pjsua_destroy();
        return false;
    }
    sipStackRunning = true;

    ResolveSoundDevices(state, settings);
    // No sound device is opened here: a call or a sound opens one
    // (SelectSoundDevices), and the stack closes it a second after the last
    // use, so nothing ticks while the phone waits.
    state.nullSoundDevice = false;

    ApplyCodecPriorities(state, settings);
    registeredAccountId = -1;
    localAccountId = -1;

    // The transports take their public address from the STUN server's
    // answer; the caller that gave a notice goes on meanwhile.
    if (StunAnswerAwaited()) {
        if (notice != nullptr) {
            state.transportsPending = true;
            return true;
        }
        WaitForStunAnswer();
    }
    OpenTransportsAndLocalAccount(state, settings);
    return true;
}

bool FinishSipStackStart(SipStackState &state, const AppSettings &settings)
{
    if (!sipStackRunning || !state.transportsPending || StunAnswerAwaited())
        return false;
    state.transportsPending = false;
    OpenTransportsAndLocalAccount(state, settings);
    return true;
}

bool RegisterStackModule(pjsip_module &module)
{
    pjsip_endpoint *endpoint = pjsua_get_pjsip_endpt();
    if (endpoint == nullptr)
        return false;
    if (module.id != -1)
        return true;
    return pjsip_endpt_register_module(endpoint, &module) == PJ_SUCCESS;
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
    state.transportsPending = false;
    EndStunWatch();
    EndStackSessions();
    if (state.releaseStreamWatches)
        state.releaseStreamWatches();
    StopStackWorker();
    // The sessions are ended above; the stack need not wait for answers again.
    pjsua_destroy2(PJSUA_DESTROY_NO_RX_MSG);
    // Its null sound device went with it.
    state.nullSoundDevice = false;
}

namespace {

void ResolveNamedSoundDevices(SipStackState &state)
{
    const SoundDeviceIds ids = ResolveSoundDeviceIds(EnumerateStackSoundDevices(), state.deviceNames[0],
                                                     state.deviceNames[1], state.deviceNames[2]);
    state.captureDeviceId = ids.captureDeviceId;
    state.playbackDeviceId = ids.playbackDeviceId;
    state.ringDeviceId = ids.ringDeviceId;
}

} // namespace

void ResolveSoundDevices(SipStackState &state, const AppSettings &settings)
{
    state.deviceNames[0] = settings.audioInputDevice;
    state.deviceNames[1] = settings.audioOutputDevice;
    state.deviceNames[2] = settings.audioRingDevice;
    ResolveNamedSoundDevices(state);
}

void ConfigureSoundDeviceWatch(pjsua_config &config)
{
    nullSoundDeviceOpen = false;
    if (config.cb.on_snd_dev_operation != &OnSoundDeviceOperation)
        soundDeviceHandler = config.cb.on_snd_dev_operation;
    config.cb.on_snd_dev_operation = &OnSoundDeviceOperation;
}

bool SoundDeviceOpen()
{
    return pjsua_snd_is_active() != PJ_FALSE || nullSoundDeviceOpen;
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
    // A closed device stays closed: the next call or sound opens it.
    if (wasOpen)
        pjsua_set_null_snd_dev();
    pjmedia_aud_dev_refresh();
    ResolveSoundDevices(state, settings);
    if (wasOpen)
        SelectSoundDevices(state, ringDeviceInUse ? state.ringDeviceId : state.playbackDeviceId);
}

void SelectSoundDevices(SipStackState &state, int playbackDeviceId)
{
    int capture = 0;
    int playback = 0;
    const bool same = pjsua_get_snd_dev(&capture, &playback) == PJ_SUCCESS && capture == state.captureDeviceId &&
                      playback == playbackDeviceId;
    // Closed while idle: a call or a sound opens the devices again.
    if (same && SoundDeviceOpen())
        return;
    if (state.nullSoundDevice && !SoundDeviceOpen()) {
        // None opened last time: one may have appeared since.
        const bool ring = playbackDeviceId == state.ringDeviceId && playbackDeviceId != state.playbackDeviceId;
        pjmedia_aud_dev_refresh();
        ResolveNamedSoundDevices(state);
        playbackDeviceId = ring ? state.ringDeviceId : state.playbackDeviceId;
    }
    if (pjsua_set_snd_dev(state.captureDeviceId, playbackDeviceId) == PJ_SUCCESS) {
        state.nullSoundDevice = false;
        return;
    }
    // No device opens (no sound card, or the sound system refuses): the call
    // goes on over the null device, with signalling and RTP as usual.
    LogLine(1, "No sound device could be opened, using the null sound device");
    state.nullSoundDevice = pjsua_set_null_snd_dev() == PJ_SUCCESS;
}

void AddLocalAccount(const SipStackState &, const AppSettings &settings)
{
    if (settings.accountId != 0 || pjsua_acc_is_valid(localAccountId) != PJ_FALSE)
        return;
    pjsua_transport_info info;
    if (CallLoggingFailure("The local account has no SIP transport",
                           [&] { return pjsua_transport_get_info(0, &info); }) != PJ_SUCCESS)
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
    if (config.config.use_srtp != PJMEDIA_SRTP_DISABLED)
        StartSrtpLibrary();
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

bool ActiveAccountRegisters()
{
    pjsua_acc_info info;
    return pjsua_acc_is_valid(registeredAccountId) &&
           pjsua_acc_get_info(registeredAccountId, &info) == PJ_SUCCESS && info.has_registration;
}
