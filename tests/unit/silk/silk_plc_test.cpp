/*
 * Exercises the decoder's handling of lost frames and its comfort noise. Some tests send whole
 * payloads or losses through silk_core_decode_frame, by way of decode_one and lose_one; others
 * call the update, conceal and glue steps directly to watch single fields. The decoder state
 * carries everything between calls, so order matters: voiced parameters are learnt by an update
 * before a loss is concealed, and a concealed frame is glued before the good frame that follows
 * it. Tests that need a state start from fresh_decoder, so nothing leaks from one case into the
 * next.
 */
#include "codecs/silk_codec/silk_plc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "tests/unit/silk/silk_payload_synth.h"

namespace {

std::unique_ptr<silk_core_decoder_state> fresh_decoder()
{
    auto st = std::make_unique<silk_core_decoder_state>();
    silk_core_decoder_reset(st.get());
    return st;
}

// Codes f as a payload of its own and decodes it at once. The synthesiser writes frame 0 as a
// first frame, with an absolute gain index, so frames_decoded goes back to 0 to make the decoder
// read it the same way. Returns the decoder's status.
int32_t decode_one(silk_core_decoder_state* st, const silk_synth_frame& f, int32_t khz, int16_t* out)
{
    uint8_t buf[silk_rc_buffer_size];
    const int32_t n = silk_synth_payload(buf, sizeof buf, khz, &f, 1);
    int16_t count = 0;
    int32_t used = 0;
    st->frames_decoded = 0;
    return silk_core_decode_frame(st, out, &count, buf, n, 0, &used);
}

// Reports a loss: no payload, length 0 and the lost flag set to 1. State from earlier frames is
// kept, which is what concealment extrapolates from.
void lose_one(silk_core_decoder_state* st, int16_t* out)
{
    int16_t count = 0;
    int32_t used = 0;
    silk_core_decode_frame(st, out, &count, nullptr, 0, 1, &used);
}

// Parameters of a voiced frame (signal_type 0) with the same lag in all four subframes. Of the
// five LTP taps per subframe just the middle one, at 5 * k + 2, is set. The gain is 16.0 in Q16
// and the LTP scale 0.95 in Q14.
silk_core_frame_params voiced_params(int32_t centre_tap, int32_t lag)
{
    silk_core_frame_params p{};
    p.signal_type = 0;
    for (int k = 0; k < 4; ++k) {
        p.pitch_lags[k] = lag;
        p.ltp_coef_q14[5 * k + 2] = static_cast<int16_t>(centre_tap);
        p.gains_q16[k] = 1 << 20;
    }
    p.ltp_scale_q14 = 15565;
    return p;
}

// Root mean square over n samples, summed in double so that squares of 16-bit samples cannot
// overflow; n must be above 0.
double rms(const int16_t* x, int32_t n)
{
    double s = 0;
    for (int32_t i = 0; i < n; ++i) {
        s += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(s / n);
}

TEST(SilkConcealment, LossBeforeAnyGoodFrameIsSilence)
{
    auto st = fresh_decoder();
    int16_t out[silk_max_frame_length];
    lose_one(st.get(), out);
    // 480 samples are one 20 ms frame at 24 kHz. out has no initial values, so the check also
    // needs the decoder to write the whole frame.
    for (int i = 0; i < 480; ++i) {
        ASSERT_EQ(out[i], 1) << "silence plus the high-pass's rounding";
    }
    EXPECT_EQ(st->loss_count, 1);
}

TEST(SilkConcealment, UpdateLimitsTheTapToItsRange)
{
    struct tap_case {
        // In Q14 the range is about 0.7 to 0.95: 8192 (0.5) is raised to 11469, 16384 (1.0) is
        // lowered to 15565, and 13000 (0.79) lies inside and stays. The tolerance of 8 below
        // leaves room for fixed-point scaling.
        int32_t centre, expected;
    } cases[] = {{8192, 11469}, {16384, 15565}, {13000, 13000}};
    for (const auto& c : cases) {
        auto st = fresh_decoder();
        silk_core_frame_params p = voiced_params(c.centre, 200);
        silk_core_conceal_update(st.get(), &p);
        EXPECT_NEAR(st->conceal.conceal_ltp_q14[2], c.expected, 8) << c.centre;
        EXPECT_EQ(st->conceal.conceal_ltp_q14[1], 0);
        EXPECT_EQ(st->conceal.pitch_lag_q8, 200 << 8);
    }
}

TEST(SilkConcealment, LagGrowsAboutOnePercentPerSubframeUpTo18Ms)
{
    struct lag_case {
        int32_t khz, start_lag, frames, expected;
    } cases[] = {{16, 100, 1, 104}, {24, 420, 3, 432}, {8, 140, 2, 144}};
    for (const auto& c : cases) {
        auto st = fresh_decoder();
        silk_core_set_decoder_rate(st.get(), c.khz);
        silk_core_conceal_reset(st.get());
        silk_core_frame_params p = voiced_params(13000, c.start_lag);
        silk_core_conceal_update(st.get(), &p);
        silk_core_frame_params q{};
        int16_t out[silk_max_frame_length];
        for (int f = 0; f < c.frames; ++f) {
            silk_core_conceal(st.get(), &q, out, st->frame_length, 1);
        }
        EXPECT_EQ(q.pitch_lags[3], c.expected) << c.khz << " kHz from " << c.start_lag;
        EXPECT_LE(st->conceal.pitch_lag_q8, 18 * c.khz * 256);
    }
}

// The exact output of a run of lost frames after voiced ones, at each
// internal rate, for lags across the coded range: the concealed lag drifts a
// little with every subframe, and over several lost frames that drift moves
// it by whole samples.
TEST(SilkConcealment, OutputOfLostFramesAfterVoicedOnesIsBitExact)
{
    struct expected {
        int32_t khz;
        uint64_t hash;
    };
    const expected cases[] = {
        {8, 0x513c1a038a105d01ull},
        {12, 0xde9d325f4c9fbf8aull},
        {16, 0xd7c21b046fb2e165ull},
        {24, 0xb987236b558a02d3ull},
    };
    for (const expected& c : cases) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a, 64 bits
        // Lag indexes run over the coded range 0..16 * khz in steps of khz + 1; at 8 kHz that is
        // 1, 10, 19 up to 127. One hash covers all lags of a rate, so a single changed sample in
        // any of them shows.
        for (int32_t lag_index = 1; lag_index <= 16 * c.khz; lag_index += c.khz + 1) {
            auto st = fresh_decoder();
            silk_core_set_decoder_rate(st.get(), c.khz);
            uint32_t seed = 0x1A60u + static_cast<uint32_t>(lag_index);
            int16_t out[silk_max_frame_length];
            // Feeds the current frame into the hash, low byte of each sample first, so the result
            // doesn't depend on the host's byte order.
            auto add = [&] {
                for (int32_t i = 0; i < st->frame_length; ++i) {
                    for (int b = 0; b < 2; ++b) {
                        hash = (hash ^ ((static_cast<uint16_t>(out[i]) >> (8 * b)) & 0xFFu)) * 1099511628211ull;
                    }
                }
            };
            for (int f = 0; f < 3; ++f) {
                silk_synth_frame v = silk_synth_random(c.khz, 1, &seed, 30, 3);
                // Draws again until the frame is voiced, since an unvoiced one has no lag to set.
                while (v.ix.signal_type != 0) {
                    v = silk_synth_random(c.khz, 1, &seed, 30, 3);
                }
                v.ix.lag_index = lag_index;
                // The ltp_indices were drawn for the periodicity replaced here, so they stay valid
                // as long as codebook 2 is at least as large as the other two.
                v.ix.ltp_periodicity_index = 2;
                v.ix.gain_indices[0] = 30;
                // The voiced frames just build up history and are not hashed.
                ASSERT_EQ(decode_one(st.get(), v, c.khz, out), 0);
            }
            for (int f = 0; f < 5; ++f) {
                lose_one(st.get(), out);
                add();
            }
            ASSERT_EQ(decode_one(st.get(), silk_synth_random(c.khz, 1, &seed, 30, 3), c.khz, out), 0);
            add();  // faded in from the concealed level
        }
        EXPECT_EQ(hash, c.hash) << c.khz << " kHz gives 0x" << std::hex << hash;
    }
}

TEST(SilkConcealment, TapsAndNoiseDecayFasterAfterTheFirstLostFrame)
{
    auto st = fresh_decoder();
    silk_core_set_decoder_rate(st.get(), 16);
    silk_core_conceal_reset(st.get());
    silk_core_frame_params p = voiced_params(13000, 120);
    silk_core_conceal_update(st.get(), &p);
    // Marks the frame before the loss as voiced, so the voiced decay factors tested here apply.
    st->prev_signal_type = 0;

    silk_core_frame_params q{};
    int16_t out[silk_max_frame_length];
    double tap = 13000;
    // First frame: noise weight (1 - 13000/16384) scaled by the LTP scale.
    double noise = std::floor(((16384 - 13000) * 15565) / 16384.0);
    // Factors per subframe, for the first lost frame and for later ones: 0.99 then 0.95 for the
    // taps, 0.95 then 0.8 for the noise. Over four subframes the tap goes from 13000 to about
    // 12487, then about 10171.
    const double harmonic[2] = {32440 / 32768.0, 31130 / 32768.0};
    const double noise_att[2] = {31130 / 32768.0, 26214 / 32768.0};
    for (int f = 0; f < 3; ++f) {
        silk_core_conceal(st.get(), &q, out, st->frame_length, 1);
        const int i = f == 0 ? 0 : 1;
        tap *= std::pow(harmonic[i], 4);
        noise *= std::pow(noise_att[i], 4);
        // The tolerance grows by 4 per frame, one unit of rounding for each subframe, because
        // errors add up in the stored values.
        EXPECT_NEAR(st->conceal.conceal_ltp_q14[2], tap, 4 * (f + 1)) << "frame " << f;
        EXPECT_NEAR(st->conceal.noise_weight_q14, noise, 4 * (f + 1)) << "frame " << f;
    }
    // silk_core_conceal counts the losses itself; nothing else here touches loss_count.
    EXPECT_EQ(st->loss_count, 3);
}

TEST(SilkConcealment, GlueFadesALouderFrameInAndLeavesAQuieterOne)
{
    for (const int32_t good_level : {4000, 100}) {
        auto st = fresh_decoder();
        silk_core_set_decoder_rate(st.get(), 16);
        const int32_t L = 320;
        std::vector<int16_t> concealed(L, 500), good(L, static_cast<int16_t>(good_level));
        silk_core_frame_params p{};
        // A non-zero loss_count tells the glue step that this frame is concealed, so it records
        // the frame's level for comparison. The next call, with the count back at 0, compares the
        // good frame with it.
        st->loss_count = 1;
        silk_core_conceal_glue(st.get(), &p, concealed.data(), L);
        EXPECT_EQ(st->conceal.last_frame_lost, 1);
        st->loss_count = 0;
        silk_core_conceal_glue(st.get(), &p, good.data(), L);
        EXPECT_EQ(st->conceal.last_frame_lost, 0);
        if (good_level > 500) {
            EXPECT_NEAR(good[0], 500, 25) << "starts at the concealed level";
            EXPECT_NEAR(good[L - 1], good_level, good_level / 50) << "reaches the full level";
            for (int32_t i = 1; i < L; ++i) {
                ASSERT_GE(good[i], good[i - 1]);
            }
        } else {
            EXPECT_EQ(good, std::vector<int16_t>(L, static_cast<int16_t>(good_level)));
        }
    }
}

TEST(SilkComfortNoise, LearnsFromInactiveFramesAndFillsOnlyConcealedOnes)
{
    for (const int32_t vad : {0, 1}) {
        auto st = fresh_decoder();
        uint32_t seed = 17;
        silk_synth_frame f = silk_synth_silence(16, 24);
        for (int i = 0; i < 320; ++i) {
            f.pulses[i] = static_cast<int8_t>(silk_synth_uniform(&seed, -2, 2));
        }
        f.ix.nlsf_indices[0] = 3;
        f.ix.vad_flag = vad;
        int16_t out[silk_max_frame_length];
        // The same frame is repeated so that the learnt gain can settle to within 5 percent of the
        // frame's own gain.
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(decode_one(st.get(), f, 16, out), 0);
        }
        if (vad == 1) {
            EXPECT_EQ(st->comfort_noise.cn_gain_q16, 0) << "frames with voice activity teach nothing";
            continue;
        }
        // The gain that index 24 stands for, rebuilt from its logarithm. The later subframes use
        // delta index 4, no change, so it holds for the whole frame.
        const int32_t gain = silk_core_log2lin(2176 + silk_mulw(1774673, 24));
        EXPECT_NEAR(st->comfort_noise.cn_gain_q16, gain, gain / 20);

        // The same concealed frame with and without the learnt noise.
        auto quiet = std::make_unique<silk_core_decoder_state>(*st);
        quiet->comfort_noise.cn_gain_q16 = 0;
        int16_t with_noise[silk_max_frame_length], without[silk_max_frame_length];
        lose_one(st.get(), with_noise);
        lose_one(quiet.get(), without);
        std::vector<int16_t> diff(320);
        for (int i = 0; i < 320; ++i) {
            diff[i] = static_cast<int16_t>(with_noise[i] - without[i]);
        }
        EXPECT_GT(rms(diff.data(), 320), 1.0);

        // A good frame is left alone.
        auto other = std::make_unique<silk_core_decoder_state>(*st);
        other->comfort_noise.cn_gain_q16 = 0;
        int16_t a[silk_max_frame_length], b[silk_max_frame_length];
        decode_one(st.get(), f, 16, a);
        decode_one(other.get(), f, 16, b);
        EXPECT_EQ(std::vector<int16_t>(a, a + 320), std::vector<int16_t>(b, b + 320));
    }
}

TEST(SilkComfortNoise, ExcitationMaskFitsTheFrame)
{
    int32_t buffer[480];
    for (int i = 0; i < 480; ++i) {
        // For 160 samples the index mask has to be 127, the largest 2^n - 1 that fits. The first
        // 128 entries are 1.0 in Q10, so at unit gain (65536 in Q16) each output is 1 whichever
        // entry the random index picks.
        buffer[i] = i < 128 ? 1024 : 1 << 30;  // anything past 127 would be loud
    }
    int16_t out[160];
    int32_t seed = silk_cn_seed_reset;
    silk_core_comfort_noise_excitation(65536, out, buffer, 160, &seed);
    for (int16_t v : out) {
        ASSERT_EQ(v, 1);
    }
}

}  // namespace
