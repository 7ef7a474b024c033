// Bandwidth switching in a running stream: the internal rate follows the bit
// rate (down only after the shortfall has built up and a transition of 128
// frames has passed, and then in a pause; up at once, in a pause), and 24 kHz
// input that carries only wideband content is found out after about 15 s of
// speech and coded at 16 kHz. The decoder follows every switch without an
// error. Each test prints when its switches happened.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_interface.h"

namespace {

// Syllables of a harmonic voice (two a second, each of 375 ms and a pause of
// 125 ms), its harmonics below top_hz; optionally a steady noise floor over the
// whole band, which gives the input content above 8 kHz.
struct Talker {
    int32_t rate;
    double top_hz;
    double noise;
    double phase = 0;
    uint32_t seed = 7;
    int64_t n = 0;
    int16_t next()
    {
        const double t = static_cast<double>(n++) / rate;
        const double f0 = 120 + 30 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * f0 / rate;
        const double p = std::fmod(t, 0.5) / 0.375;
        const double syllable = p < 1 ? std::sqrt(std::sin(M_PI * p)) : 0.0;
        double v = 0;
        for (int h = 1; h * f0 < top_hz; ++h) {
            v += std::sin(h * phase) / h;
        }
        seed = seed * 1664525u + 1013904223u;
        const double white = static_cast<int32_t>(seed) / 2147483648.0;
        return static_cast<int16_t>(std::lround(5000 * syllable * v + noise * white));
    }
};

struct Switch {
    double at_s;   // time of the call that coded at the new rate first
    int32_t from;  // kHz
    int32_t to;
    bool in_pause;  // the frame before it had no voice activity
};

struct Stream {
    std::vector<Switch> switches;
    int decode_errors = 0;
    int rate_mismatches = 0;  // packets the decoder took at another rate than the encoder's
    double wb_detected_at_s = -1;
    double swb_detected_at_s = -1;
    int32_t speech_ms = 0;  // active speech the detector had counted by then
    double narrowing_at_s = -1;  // the last down-switch transition began
};

// Codes `seconds` of the talker in 20 ms packets at complexity 2, with the
// bit rate bit_rate(t), and decodes every packet.
Stream code_stream(int32_t api, int32_t max_internal, Talker talker, double seconds,
        const std::function<int32_t(double)>& bit_rate)
{
    int32_t size = 0;
    silk_core_encoder_size(&size);
    std::vector<uint64_t> enc_block(static_cast<size_t>(size) / 8 + 1);
    silk_core_decoder_size(&size);
    std::vector<uint64_t> dec_block(static_cast<size_t>(size) / 8 + 1);
    silk_core_encoder_control c{};
    silk_core_encoder_init(enc_block.data(), &c);
    silk_core_decoder_init(dec_block.data());
    c.api_sample_rate = api;
    c.max_internal_sample_rate = max_internal;
    c.packet_size = api / 50;
    c.complexity = 2;
    silk_core_decoder_control dc{};
    dc.api_sample_rate = api;
    const auto* enc = reinterpret_cast<const silk_core_encoder_state*>(enc_block.data());
    const auto* dec = reinterpret_cast<const silk_core_decoder_state*>(dec_block.data());

    Stream r;
    std::vector<int16_t> pcm(static_cast<size_t>(api / 50));
    const int calls = static_cast<int>(seconds * 50);
    for (int call = 0; call < calls; ++call) {
        const double t = call * 0.02;
        c.bit_rate = bit_rate(t);
        for (int16_t& x : pcm) {
            x = talker.next();
        }
        const int32_t khz_before = enc->internal_khz;
        const int32_t vad_before = enc->voice_activity;
        const int32_t transition_before = enc->transition_frames;
        uint8_t bytes[1024];
        int16_t count = sizeof bytes;
        EXPECT_EQ(silk_core_encode(enc_block.data(), &c, pcm.data(), static_cast<int32_t>(pcm.size()), bytes, &count),
                  0)
            << t;
        if (call > 0 && enc->internal_khz != khz_before) {
            r.switches.push_back({t, khz_before, enc->internal_khz, vad_before == 0});
        }
        if (enc->transition_mode == 0 && enc->transition_frames > 0 && transition_before == 0) {
            r.narrowing_at_s = t;
        }
        if (r.wb_detected_at_s < 0 && enc->swb_detector.wb_detected != 0) {
            r.wb_detected_at_s = t;
            r.speech_ms = enc->swb_detector.speech_ms;
            std::printf("  wideband content found at %.2f s, after %.2f s of active speech\n", t,
                        r.speech_ms / 1000.0);
        }
        if (r.swb_detected_at_s < 0 && enc->swb_detector.swb_detected != 0) {
            r.swb_detected_at_s = t;
            std::printf("  super-wideband content found at %.2f s\n", t);
        }
        if (count <= 0) {
            ++r.decode_errors;  // every 20 ms call must give its packet
            continue;
        }
        int16_t out[960];
        int16_t samples = 0;
        if (silk_core_decode(dec_block.data(), &dc, 0, bytes, count, out, &samples) != 0 ||
            samples != api / 50 || dc.more_internal_frames != 0) {
            ++r.decode_errors;
        }
        if (dec->internal_khz != enc->internal_khz) {
            ++r.rate_mismatches;
        }
    }
    for (const Switch& s : r.switches) {
        std::printf("  %d -> %d kHz at %.2f s%s\n", s.from, s.to, s.at_s, s.in_pause ? ", in a pause" : "");
    }
    return r;
}

TEST(SilkBandwidthSwitch, TheInternalRateFollowsTheBitRateDownAfterATransitionAndUpAtOnce)
{
    // 16 kHz at 20 kbit/s; from 2 s on 10 kbit/s, below the 14 kbit/s under
    // which 16 kHz builds up a shortfall (80 000 per 20 ms frame, 30 000 000
    // to begin the transition: 7.5 s); from 16 s on 20 kbit/s again, above
    // the 18 kbit/s at which 12 kHz may switch up.
    const double drop = 2.0;
    const double rise = 16.0;
    Talker talker{16000, 7000, 30};
    const Stream r = code_stream(16000, 16000, talker, 18.0, [&](double t) { return t >= drop && t < rise ? 10000 : 20000; });
    EXPECT_EQ(r.decode_errors, 0);
    EXPECT_EQ(r.rate_mismatches, 0);
    ASSERT_EQ(r.switches.size(), 2u);

    const Switch& down = r.switches[0];
    EXPECT_EQ(down.from, 16);
    EXPECT_EQ(down.to, 12);
    EXPECT_TRUE(down.in_pause);
    // The shortfall, then 128 frames (2.56 s) of narrowing, then the next pause.
    EXPECT_GE(down.at_s - drop, 7.5 + 2.56);
    EXPECT_LE(down.at_s - drop, 7.5 + 2.56 + 1.0);
    std::printf("  down-switch %.2f s after the bit rate dropped (the narrowing began after %.2f s)\n",
                down.at_s - drop, r.narrowing_at_s - drop);

    const Switch& up = r.switches[1];
    EXPECT_EQ(up.from, 12);
    EXPECT_EQ(up.to, 16);
    EXPECT_TRUE(up.in_pause);
    // In the first pause after the rise (a pause every 0.5 s).
    EXPECT_GE(up.at_s, rise);
    EXPECT_LE(up.at_s - rise, 0.5);
    std::printf("  up-switch %.2f s after the bit rate rose\n", up.at_s - rise);
}

TEST(SilkBandwidthSwitch, WidebandContentAt24kHzIsFoundAndCodedAt16kHz)
{
    // Harmonics below 7 kHz and nothing above: after 15 s of active speech
    // (somewhat more in time, with the pauses) the detector decides, and
    // the rate goes down after the 128-frame transition, in a pause, and
    // stays down although the bit rate would allow 24 kHz.
    Talker wideband{24000, 7000, 0};
    const Stream wb = code_stream(24000, 24000, wideband, 26.0, [](double) { return 32000; });
    EXPECT_EQ(wb.decode_errors, 0);
    EXPECT_EQ(wb.rate_mismatches, 0);
    EXPECT_LT(wb.swb_detected_at_s, 0);
    ASSERT_GT(wb.wb_detected_at_s, 15.0);
    ASSERT_EQ(wb.switches.size(), 1u);
    EXPECT_EQ(wb.switches[0].from, 24);
    EXPECT_EQ(wb.switches[0].to, 16);
    EXPECT_TRUE(wb.switches[0].in_pause);
    EXPECT_GE(wb.switches[0].at_s - wb.wb_detected_at_s, 2.56);
    EXPECT_LE(wb.switches[0].at_s - wb.wb_detected_at_s, 2.56 + 1.0);

    // The same voice over a noise floor that reaches 12 kHz: super-wideband
    // content, found within the first second; the rate stays at 24 kHz.
    Talker full_band{24000, 11500, 300};
    const Stream swb = code_stream(24000, 24000, full_band, 26.0, [](double) { return 32000; });
    EXPECT_EQ(swb.decode_errors, 0);
    EXPECT_EQ(swb.rate_mismatches, 0);
    EXPECT_GE(swb.swb_detected_at_s, 0);
    EXPECT_LT(swb.swb_detected_at_s, 1.0);
    EXPECT_LT(swb.wb_detected_at_s, 0);
    EXPECT_TRUE(swb.switches.empty());
}

}  // namespace
