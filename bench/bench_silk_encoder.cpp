// Encoder speed of our SILK codec against libopus's encoder in its SILK-only
// mode, on 16 kHz speech (16-bit raw, or a speech-like signal made here).
//
//   bench_silk_encoder [--speech FILE]               time each encoder, print figures
//   bench_silk_encoder --callgrind [--speech FILE]   run each encoder and decoder once,
//                                                    one callgrind dump per run
// Runs: ours at complexity 0, 1 and 2 (20 kbit/s, 20 ms packets), libopus
// (voice, wideband, 20 kbit/s, SILK only) at complexity 0 and 10, and each
// side's decoder over its complexity-2 / complexity-10 stream. Every run's
// name and its seconds of audio are printed as "run NAME SECONDS".
#include <opus.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_interface.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

using Pcm = std::vector<int16_t>;
using Packets = std::vector<std::vector<uint8_t>>;

// 15 s of a gliding harmonic voice with syllables.
Pcm made_speech()
{
    Pcm pcm(16000 * 15);
    double phase = 0;
    for (size_t n = 0; n < pcm.size(); ++n) {
        const double t = n / 16000.0;
        // The pitch glides between 70 and 150 Hz. Adding up the phase, rather than computing it
        // from t, keeps the wave continuous while the pitch moves.
        phase += 2 * M_PI * (110 + 40 * std::sin(2 * M_PI * 0.7 * t)) / 16000;
        double v = 0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h;
        // The envelope is the positive half of a 2.5 Hz sine: 0.2 s of voice, then 0.2 s of
        // silence. v cannot exceed the sum of 1/h up to 12, about 3.10, so the peak stays below
        // 18700 and fits 16 bits.
        pcm[n] = static_cast<int16_t>(6000 * std::fmax(0.0, std::sin(2 * M_PI * 2.5 * t)) * v);
    }
    return pcm;
}

// Returns one packet per whole frame of 320 samples; a shorter tail is not coded. The encoder is
// set up on each call, so its set-up falls inside the time that main measures.
Packets encode_ours(const Pcm& in, int32_t complexity)
{
    int32_t size = 0;
    silk_core_encoder_size(&size);
    std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1);
    silk_core_encoder_control c;
    silk_core_encoder_init(enc.data(), &c);
    // Assigned after the init call, which is handed c as well, so these are the values the first
    // encode call sees. Only complexity differs between runs.
    c = {16000, 16000, 320, 20000, 0, complexity, 0, 0};
    Packets out;
    for (size_t p = 0; p + 320 <= in.size(); p += 320) {
        uint8_t packet[1024];
        int16_t count = sizeof packet;
        silk_core_encode(enc.data(), &c, &in[p], 320, packet, &count);
        out.emplace_back(packet, packet + count);
    }
    return out;
}

Packets encode_opus(const Pcm& in, int complexity)
{
    int err = 0;
    OpusEncoder* e = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(e, OPUS_SET_BITRATE(20000));
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(e, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    // opus.h has no macro for this request, so it goes in as a bare request number with its value.
    const int force_mode_request = 11002, silk_only = 1000;
    opus_encoder_ctl(e, force_mode_request, silk_only);
    Packets out;
    for (size_t p = 0; p + 320 <= in.size(); p += 320) {
        unsigned char packet[1500];
        const int n = opus_encode(e, &in[p], 320, packet, sizeof packet);
        // A failed frame becomes an empty packet, which keeps one entry per 20 ms. decode_opus
        // passes a null pointer for it, and libopus then conceals the gap.
        out.emplace_back(packet, packet + (n > 0 ? n : 0));
    }
    opus_encoder_destroy(e);
    return out;
}

int64_t decode_ours(const Packets& packets)
{
    int32_t size = 0;
    silk_core_decoder_size(&size);
    std::vector<uint64_t> dec(static_cast<size_t>(size) / 8 + 1);
    silk_core_decoder_init(dec.data());
    silk_core_decoder_control dc{};
    dc.api_sample_rate = 16000;
    int64_t sum = 0;
    for (const auto& p : packets) {
        int16_t out[320];
        int16_t n = 0;
        // An empty packet is flagged as lost, the counterpart of the null pointer in decode_opus.
        silk_core_decode(dec.data(), &dc, p.empty(), p.data(), static_cast<int32_t>(p.size()), out, &n);
        sum += out[0];
    }
    return sum;
}

int64_t decode_opus(const Packets& packets)
{
    int err = 0;
    OpusDecoder* d = opus_decoder_create(16000, 1, &err);
    int64_t sum = 0;
    for (const auto& p : packets) {
        int16_t out[320];
        const int n = opus_decode(d, p.empty() ? nullptr : p.data(), static_cast<int32_t>(p.size()), out, 320, 0);
        sum += n > 0 ? out[0] : 0;
    }
    opus_decoder_destroy(d);
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    bool callgrind = false;
    Pcm speech;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--callgrind")
            callgrind = true;
        else if (a == "--speech" && i + 1 < argc)
            speech = silk_read_raw(argv[++i]);
    }
    // A file that gave no samples, or --speech without a name, leads to the made signal.
    if (speech.empty())
        speech = made_speech();
    const double seconds = speech.size() / 16000.0;

    struct Run {
        const char* name;
        int kind;  // 0 ours, 1 libopus
        int complexity;
    };
    const Run runs[] = {{"enc_ours_c0", 0, 0}, {"enc_ours_c1", 0, 1}, {"enc_ours_c2", 0, 2},
                        {"enc_opus_c0", 1, 0}, {"enc_opus_c10", 1, 10}};
    Packets ours2, opus10;
    for (const Run& r : runs) {
        // Zeroing just before and dumping just after limits the dump to this one encoder run.
        if (callgrind)
            CALLGRIND_ZERO_STATS;
        const auto t0 = std::chrono::steady_clock::now();
        Packets p = r.kind == 0 ? encode_ours(speech, r.complexity) : encode_opus(speech, r.complexity);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (callgrind)
            CALLGRIND_DUMP_STATS_AT(r.name);
        size_t bytes = 0;
        for (const auto& q : p)
            bytes += q.size();
        // Printed in both modes, while the speed line is left out under callgrind, which slows the
        // program. There, 37500 bytes over 15 s would show as 20.0 kbit/s.
        std::printf("run %s %.2f\n", r.name, seconds);
        if (!callgrind)
            std::printf("  %-13s %6.1f x real time, %.1f kbit/s\n", r.name, seconds / t, bytes * 8 / seconds / 1000);
        // The move empties p, so it has to follow the byte count. The two streams kept are the
        // input of the decoder runs below: without the c2 or c10 entry in the table, that decoder
        // would get no packets.
        if (r.kind == 0 && r.complexity == 2)
            ours2 = std::move(p);
        if (r.kind == 1 && r.complexity == 10)
            opus10 = std::move(p);
    }
    for (int k = 0; k < 2; ++k) {
        const char* name = k == 0 ? "dec_ours" : "dec_opus";
        if (callgrind)
            CALLGRIND_ZERO_STATS;
        const auto t0 = std::chrono::steady_clock::now();
        // The sum of samples gives the decoded output a use, and it is printed as the check value.
        const int64_t check = k == 0 ? decode_ours(ours2) : decode_opus(opus10);
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (callgrind)
            CALLGRIND_DUMP_STATS_AT(name);
        std::printf("run %s %.2f\n", name, seconds);
        if (!callgrind)
            std::printf("  %-13s %6.1f x real time (check %lld)\n", name, seconds / t, static_cast<long long>(check));
    }
    return 0;
}
