// A small phone for end-to-end codec tests: pjsua with our codec
// registration, the null sound device, UDP on 127.0.0.1. It offers one codec,
// plays a WAV file into the call and records what it receives. Without
// --call it answers the first incoming call; with --duration 0 it then stays
// in the call until the peer hangs up.
//
// codec_call_harness --port N --rtp-port N --codec ID [--call URI]
//                    [--play in.wav] [--record out.wav] [--duration S]
//                    [--timeout S] [--log file] [--dtmf DIGITS]
// With --dtmf it sends the digits as RFC 2833 events a second into the call;
// every digit received that way is printed as "received DTMF <digit>", and
// "media active" once the call's audio flows.
// Exits 0 when a call was confirmed with active media and lasted the
// duration (with 0: until the peer hung up); 1 otherwise.
#include <pjsua-lib/pjsua.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Zero ports and an empty codec mean "not given", and parse refuses them. Each of the other
// strings, left empty, switches its feature off.
struct Options {
    unsigned port = 0;
    unsigned rtp_port = 0;
    std::string codec;
    std::string call;
    std::string play;
    std::string record;
    std::string log;
    std::string dtmf;
    unsigned duration = 5;
    unsigned timeout = 30;
};

// The callbacks below set these from the threads pjsua runs them on, while run polls them; hence
// the atomics. None is reset, so the process handles one call and then ends.
std::atomic<int> g_call{PJSUA_INVALID_ID};
std::atomic<bool> g_confirmed{false};
std::atomic<bool> g_media{false};
std::atomic<bool> g_disconnected{false};
pjsua_player_id g_player = PJSUA_INVALID_ID;
pjsua_recorder_id g_recorder = PJSUA_INVALID_ID;

// The result points into s and copies nothing, so s must stay alive and unchanged for as long as
// the library uses it.
pj_str_t str(const std::string &s)
{
    return pj_str(const_cast<char *>(s.c_str()));
}

void on_incoming_call(pjsua_acc_id, pjsua_call_id call_id, pjsip_rx_data *)
{
    // The exchange succeeds only while g_call is still invalid, so the first call claims the
    // harness in one step. Any later call gets 486 (busy), even once the first has ended, because
    // g_call keeps its id.
    int none = PJSUA_INVALID_ID;
    if (!g_call.compare_exchange_strong(none, call_id)) {
        pjsua_call_answer(call_id, 486, nullptr, nullptr);
        return;
    }
    pjsua_call_answer(call_id, 200, nullptr, nullptr);
}

void on_call_state(pjsua_call_id call_id, pjsip_event *)
{
    pjsua_call_info info;
    // A call refused as busy reports its states here too. Comparing with g_call keeps its
    // disconnection from ending the run.
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS || call_id != g_call.load())
        return;
    if (info.state == PJSIP_INV_STATE_CONFIRMED)
        g_confirmed = true;
    if (info.state == PJSIP_INV_STATE_DISCONNECTED)
        g_disconnected = true;
}

// Wires the call's audio into the conference bridge. Each connection is one-way: player to call,
// and call to recorder, so the recording holds only what the peer sent. The callback can run again
// when media is renegotiated; the connections are then made again for the current slot.
void on_call_media_state(pjsua_call_id call_id)
{
    pjsua_call_info info;
    if (pjsua_call_get_info(call_id, &info) != PJ_SUCCESS)
        return;
    for (unsigned i = 0; i < info.media_cnt; ++i) {
        if (info.media[i].type != PJMEDIA_TYPE_AUDIO || info.media[i].status != PJSUA_CALL_MEDIA_ACTIVE)
            continue;
        const pjsua_conf_port_id port = info.media[i].stream.aud.conf_slot;
        if (g_player != PJSUA_INVALID_ID)
            pjsua_conf_connect(pjsua_player_get_conf_port(g_player), port);
        if (g_recorder != PJSUA_INVALID_ID)
            pjsua_conf_connect(port, pjsua_recorder_get_conf_port(g_recorder));
        // exchange returns the old value, so the line is printed once however often the media
        // state changes.
        if (!g_media.exchange(true)) {
            std::printf("media active\n");
            // Output to a pipe is buffered in blocks; without the flush, a process waiting for
            // this line would not see it until much later.
            std::fflush(stdout);
        }
    }
}

void on_dtmf_digit2(pjsua_call_id, const pjsua_dtmf_info *info)
{
    if (info != nullptr && info->method == PJSUA_DTMF_METHOD_RFC2833) {
        std::printf("received DTMF %c\n", static_cast<char>(info->digit));
        std::fflush(stdout);
    }
}

bool parse(int argc, char **argv, Options &o)
{
    // Options come in name and value pairs, and the bound ensures that argv[i + 1] exists.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--port")
            o.port = static_cast<unsigned>(std::atoi(v.c_str()));
        else if (k == "--rtp-port")
            o.rtp_port = static_cast<unsigned>(std::atoi(v.c_str()));
        else if (k == "--codec")
            o.codec = v;
        else if (k == "--call")
            o.call = v;
        else if (k == "--play")
            o.play = v;
        else if (k == "--record")
            o.record = v;
        else if (k == "--log")
            o.log = v;
        else if (k == "--duration")
            o.duration = static_cast<unsigned>(std::atoi(v.c_str()));
        else if (k == "--timeout")
            o.timeout = static_cast<unsigned>(std::atoi(v.c_str()));
        else if (k == "--dtmf")
            o.dtmf = v;
        else
            return false;
    }
    // atoi gives 0 for text that is not a number, so such a port is refused like one left out.
    return o.port && o.rtp_port && !o.codec.empty();
}

// Returns true on failure, so that a setup step reads "if it failed, return 1"; success prints
// nothing.
bool fail(const char *what, pj_status_t status)
{
    if (status == PJ_SUCCESS)
        return false;
    char msg[PJ_ERR_MSG_SIZE];
    pj_strerror(status, msg, sizeof(msg));
    std::fprintf(stderr, "harness: %s: %s\n", what, msg);
    return true;
}

// Only the chosen codecs (a comma-separated list, first preferred) keep a
// priority.
bool offer_only(const std::string &list)
{
    pjsua_codec_info codecs[64];
    // Goes in as the capacity of the array and comes back as the number of entries filled.
    unsigned count = PJ_ARRAY_SIZE(codecs);
    if (pjsua_enum_codecs(codecs, &count) != PJ_SUCCESS)
        return false;
    std::vector<std::string> chosen;
    // Splits at commas. For "a,b" the first comma is at 1, giving "a" and start 2; the next search
    // finds none and is capped at the size 3, giving "b" and start 4, which ends the loop. An
    // empty list yields one empty name, which no codec matches.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        chosen.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    unsigned found = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::string id(codecs[i].codec_id.ptr, codecs[i].codec_id.slen);
        const auto at = std::find(chosen.begin(), chosen.end(), id);
        const bool wanted = at != chosen.end();
        found += wanted ? 1 : 0;
        // The position in the list sets the rank: the first name gets the highest priority, the
        // second one less. Priority 0 disables a codec, which keeps it out of the offer.
        pjsua_codec_set_priority(&codecs[i].codec_id,
                                 wanted ? static_cast<pj_uint8_t>(PJMEDIA_CODEC_PRIO_HIGHEST - (at - chosen.begin()))
                                        : 0);
    }
    // Names are compared exactly with the registered ids, so a misspelt or unregistered one leaves
    // found short and stops the run instead of testing another codec.
    return found == chosen.size();
}

int run(const Options &o)
{
    pj_log_set_level(2);
    if (fail("create", pjsua_create()))
        return 1;
    pjsua_config cfg;
    pjsua_config_default(&cfg);
    cfg.cb.on_incoming_call = &on_incoming_call;
    cfg.cb.on_call_state = &on_call_state;
    cfg.cb.on_call_media_state = &on_call_media_state;
    cfg.cb.on_dtmf_digit2 = &on_dtmf_digit2;
    cfg.max_calls = 4;
    pjsua_logging_config log_cfg;
    pjsua_logging_config_default(&log_cfg);
    log_cfg.console_level = 2;
    if (!o.log.empty()) {
        log_cfg.level = 5;
        log_cfg.log_filename = str(o.log);
    }
    pjsua_media_config media_cfg;
    pjsua_media_config_default(&media_cfg);
    // A tail of 0 turns echo cancellation off.
    media_cfg.ec_tail_len = 0;
    if (fail("init", pjsua_init(&cfg, &log_cfg, &media_cfg)))
        return 1;

    pjsua_transport_config tcfg;
    pjsua_transport_config_default(&tcfg);
    tcfg.port = o.port;
    tcfg.bound_addr = pj_str(const_cast<char *>("127.0.0.1"));
    pjsua_transport_id tid = PJSUA_INVALID_ID;
    if (fail("transport", pjsua_transport_create(PJSIP_TRANSPORT_UDP, &tcfg, &tid)))
        return 1;
    if (fail("start", pjsua_start()))
        return 1;
    // The null device drives the conference bridge without sound hardware, so the player and
    // recorder work on a machine that has none.
    if (fail("null sound device", pjsua_set_null_snd_dev()))
        return 1;
    // This has to come after pjsua_init, which sets up the codecs, and before the call is made,
    // since its offer is built from these priorities.
    if (!offer_only(o.codec)) {
        std::fprintf(stderr, "harness: codec %s not registered\n", o.codec.c_str());
        return 1;
    }

    const std::string id = "<sip:harness@127.0.0.1:" + std::to_string(o.port) + ">";
    pjsua_acc_config acc;
    pjsua_acc_config_default(&acc);
    acc.id = str(id);
    // Ties the account to the loopback transport created above.
    acc.transport_id = tid;
    acc.rtp_cfg.port = o.rtp_port;
    acc.rtp_cfg.port_range = 8;
    acc.rtp_cfg.bound_addr = pj_str(const_cast<char *>("127.0.0.1"));
    pjsua_acc_id acc_id = PJSUA_INVALID_ID;
    if (fail("account", pjsua_acc_add(&acc, PJ_TRUE, &acc_id)))
        return 1;

    // The player and recorder are created before the outgoing call, so on_call_media_state finds
    // their ids when its audio starts.
    if (!o.play.empty()) {
        pj_str_t f = str(o.play);
        if (fail("player", pjsua_player_create(&f, PJMEDIA_FILE_NO_LOOP, &g_player)))
            return 1;
    }
    if (!o.record.empty()) {
        pj_str_t f = str(o.record);
        if (fail("recorder", pjsua_recorder_create(&f, 0, nullptr, -1, 0, &g_recorder)))
            return 1;
    }
    if (!o.call.empty()) {
        pj_str_t uri = str(o.call);
        pjsua_call_id call_id = PJSUA_INVALID_ID;
        if (fail("call", pjsua_call_make_call(acc_id, &uri, nullptr, nullptr, nullptr, &call_id)))
            return 1;
        g_call = call_id;
    }

    // Wait for the call, keep it for the duration, then hang up.
    const unsigned step_ms = 50;
    // Both counters add up sleep steps in milliseconds rather than reading a clock. The timeout
    // covers the whole run, call included, so it must exceed the duration plus the setup time.
    // With the defaults the loop runs at most 600 steps and leaves after 100 steps of active call.
    unsigned waited = 0, in_call = 0;
    // With no digits to send, the step counts as done from the start.
    bool dtmf_sent = o.dtmf.empty();
    while (waited < o.timeout * 1000 && !g_disconnected) {
        pj_thread_sleep(step_ms);
        waited += step_ms;
        if (g_confirmed && g_media)
            in_call += step_ms;
        if (!dtmf_sent && in_call >= 1000) {
            pj_str_t digits = str(o.dtmf);
            // A failed attempt leaves the flag false, so the digits are tried again at the next
            // step.
            dtmf_sent = !fail("dtmf", pjsua_call_dial_dtmf(g_call.load(), &digits));
        }
        if (o.duration && in_call >= o.duration * 1000)
            break;
    }
    // Judged before hanging up: our own hangup also sets g_disconnected, which with duration 0
    // would look as if the peer had ended the call.
    const bool ok = g_confirmed && g_media &&
                    (o.duration ? in_call >= o.duration * 1000 : g_disconnected.load());
    pjsua_call_hangup_all();
    // Gives the hangup up to 2 seconds (40 steps of 50 ms) to complete before the stack is torn
    // down; without a call there is nothing to wait for.
    for (unsigned i = 0; i < 40 && !g_disconnected && g_call.load() != PJSUA_INVALID_ID; ++i)
        pj_thread_sleep(step_ms);
    // Destroying the recorder closes its file; this must happen while pjsua is still running.
    if (g_recorder != PJSUA_INVALID_ID)
        pjsua_recorder_destroy(g_recorder);
    if (g_player != PJSUA_INVALID_ID)
        pjsua_player_destroy(g_player);
    pjsua_destroy();
    if (!ok)
        std::fprintf(stderr, "harness: confirmed=%d media=%d in_call_ms=%u\n", g_confirmed.load(),
                     g_media.load(), in_call);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: %s --port N --rtp-port N --codec ID [--call URI] [--play in.wav] "
                             "[--record out.wav] [--duration S] [--timeout S] [--log file] [--dtmf D]\n",
                     argv[0]);
        // Differs from the 1 of a failed call, so a script can tell wrong arguments from a failed
        // test.
        return 2;
    }
    return run(o);
}
