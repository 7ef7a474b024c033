// The SILK encoder's noise shaping analysis and prefilter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "tests/unit/silk/silk_enc_support.h"

namespace {

using namespace silk_enc_test;

// Exercises noise shaping analysis and the prefilter in two ways. Whole frames go through
// analyse_frame on a wide set of signals, built by the helper declared here, and the resulting
// control record is checked for ranges and for how it follows the level. The fixed-point kernels
// are instead called directly and compared with plain one-sample-at-a-time models or known filter
// identities. Prefilter tests mostly start from a neutral control record and change a few fields,
// so that an expected output can be worked out by hand. State persists from frame to frame, so
// cases that must not influence each other begin with a new one.
std::vector<std::vector<int16_t>> test_signals(int32_t khz, int32_t frames)
{
    // Frames are 20 ms, so 8 frames at 16 kHz are 20 * 16 * 8 = 2560 samples.
    const int32_t n = 20 * khz * frames;
    // The extremes matter most here: digital silence, faint and full-scale noise, pitch periods of
    // 4.3 and 16.7 ms, a full-scale square wave, and noise with a sharp resonance (pole radius
    // sqrt(0.9), about 0.95).
    std::vector<std::vector<int16_t>> s = {
        std::vector<int16_t>(n, 0),
        white_noise(20, n, 1),
        white_noise(32767, n, 2),
        vowel(khz, 4.3 * khz, 20000, n),
        vowel(khz, 16.7 * khz, 3000, n),
        tone(khz, 1000, 30000, n),
        square(khz, 180, n),
        ar_noise({1.6, -0.9}, 2000, n, 3),
    };
    std::vector<int16_t> sp = speech(khz);
    // Speech is empty when its tools are missing; the synthetic signals are still tested then. Its
    // length need not be a whole number of frames.
    if (!sp.empty()) {
        s.push_back(sp);
    }
    return s;
}

// What the prefilter and the quantisers take from the analysis.
void expect_in_range(const silk_core_frame_control& fc, const char* what)
{
    for (int32_t k = 0; k < 4; ++k) {
        // analyse_frame divides by these gains, so zero or a negative value would break the later
        // stages.
        EXPECT_GT(fc.gains_q16[k], 0) << what;
        EXPECT_GT(fc.gains_pre_q14[k], 0) << what;
        // The bound is 2.0 in Q14, which also keeps the pre-gain inside a signed 16-bit value.
        EXPECT_LT(fc.gains_pre_q14[k], 32768) << what;
        EXPECT_GE(fc.harm_boost_q14[k], 0) << what;
        // In Q14, 16384 is 1.0; the limits on the other Q14 fields below use the same unit.
        EXPECT_LE(fc.harm_boost_q14[k], 16384) << what;
        EXPECT_GE(fc.harm_shape_gain_q14[k], 0) << what;
        EXPECT_LE(fc.harm_shape_gain_q14[k], 16384) << what;
        EXPECT_LE(fc.tilt_q14[k], 0) << what;
        EXPECT_GE(fc.tilt_q14[k], -16384) << what;
        // Both low-frequency coefficients are below 1.0 in magnitude.
        EXPECT_LT(std::abs(silk_hi16(fc.lf_shaping_q14[k])), 16384) << what;
        // Two Q14 coefficients share one 32-bit word, one in each half, so they have to be split
        // before their sizes can be checked.
        EXPECT_LT(std::abs(silk_lo16(fc.lf_shaping_q14[k])), 16384) << what;
    }
    EXPECT_GE(fc.coding_quality_q14, 0) << what;
    EXPECT_LE(fc.coding_quality_q14, 16384) << what;
    EXPECT_GE(fc.input_quality_q14, 0) << what;
    EXPECT_LE(fc.input_quality_q14, 16384) << what;
    EXPECT_GE(fc.sparseness_q8, 0) << what;
    EXPECT_LE(fc.sparseness_q8, 255) << what;
    EXPECT_TRUE(fc.quant_offset_type == 0 || fc.quant_offset_type == 1) << what;
    // Type 0 is voiced: analyse_frame runs the long-term prediction for this type alone. Such
    // frames must leave the sparseness measure and the offset choice at 0.
    if (fc.signal_type == 0) {
        EXPECT_EQ(fc.quant_offset_type, 0) << what;
        EXPECT_EQ(fc.sparseness_q8, 0) << what;
    }
}

TEST(SilkShaping, GainsAndFiltersStayInRangeOnEveryTestSignal)
{
    for (int32_t khz : kRates) {
        for (int32_t complexity = 0; complexity < 3; ++complexity) {
            for (const std::vector<int16_t>& x : test_signals(khz, 8)) {
                auto st = new_state(khz, complexity);
                const int32_t n = 20 * khz;
                FrameResult r;
                // A last piece shorter than a frame is dropped, which can happen with the speech
                // signal.
                for (size_t f = 0; f + n <= x.size(); f += n) {
                    analyse_frame(st.get(), x.data() + f, &r);
                    expect_in_range(r.fc, (std::to_string(khz) + " kHz, complexity " +
                                           std::to_string(complexity))
                                              .c_str());
                    // EXPECT does not stop a test, and a broken state would go on to fail in the
                    // frames after it. Leaving at the first bad frame keeps the report to the one
                    // that matters.
                    if (HasFailure()) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(SilkShaping, GainsFollowTheSignalLevel)
{
    // Noise 20 dB louder gets gains about 20 dB higher.
    for (int32_t khz : kRates) {
        for (int32_t complexity = 0; complexity < 3; ++complexity) {
            const int32_t n = 20 * khz;
            double level[2];
            for (int32_t i = 0; i < 2; ++i) {
                auto st = new_state(khz, complexity);
                // Both passes use seed 8, so the louder signal is the same noise times ten, apart
                // from rounding to integers.
                const std::vector<int16_t> x = ar_noise({0.5}, i == 0 ? 300 : 3000, 10 * n, 8);
                FrameResult r;
                double sum = 0;
                for (int32_t f = 0; f < 10; ++f) {
                    analyse_frame(st.get(), x.data() + f * n, &r);
                    // The first five frames let the smoothed values and the sample history settle.
                    // The other five give 5 * 4 = 20 gains.
                    if (f >= 5) {
                        for (int32_t k = 0; k < 4; ++k) {
                            sum += std::log10(r.fc.gains_q16[k] / 65536.0);
                        }
                    }
                }
                // The first 20 turns log10 into dB and the second divides by the number of gains
                // summed. Ten times the gain adds 1 to each logarithm, hence 20 dB to the level.
                level[i] = 20 * sum / 20;
            }
            EXPECT_NEAR(level[1] - level[0], 20.0, 3.0) << khz << " kHz, complexity " << complexity;
        }
    }
}

TEST(SilkShaping, DeEssingOnlyForWidebandUnvoicedFrames)
{
    for (int32_t khz : kRates) {
        const int32_t n = 20 * khz;
        // The buffer holds one past frame, 5 ms of lookahead and one new frame: 20 + 5 + 20 = 45
        // ms, or 720 samples at 16 kHz.
        const std::vector<int16_t> x = white_noise(3000, 45 * khz, 4);  // the whole analysis buffer
        int32_t pre[2] = {0, 0};
        // The two passes differ in the input tilt alone, so a change in the pre-gain can come from
        // nothing else.
        for (int32_t i = 0; i < 2; ++i) {
            auto st = new_state(khz, 1);
            std::copy(x.begin(), x.end(), st->analysis_buffer);
            // Voice activity detection and pitch search do not run here, so the values they would
            // supply are set by hand. Type 1 is unvoiced, and -30000 in Q15 is a tilt of about
            // -0.92.
            st->speech_activity_q8 = 200;
            silk_core_frame_control fc{};
            fc.signal_type = 1;
            fc.input_tilt_q15 = i == 0 ? 0 : -30000;
            fc.input_quality_bands_q15[0] = fc.input_quality_bands_q15[1] = 20000;
            int16_t residual[silk_enc_pitch_residual_length] = {};
            // The frame starts n samples into the buffer, which leaves a frame of history in front
            // of it.
            silk_core_noise_shaping_analysis(st.get(), &fc, residual, st->analysis_buffer + n);
            pre[i] = fc.gains_pre_q14[0];
        }
        if (khz >= 16) {
            EXPECT_LT(pre[1], pre[0]) << khz;
        } else {
            // Below 16 kHz the tilt must have no effect at all, so the comparison is exact.
            EXPECT_EQ(pre[1], pre[0]) << khz;
        }
    }
}

TEST(SilkShaping, WarpedAutocorrelationWithoutWarpingIsThePlainOne)
{
    const std::vector<int16_t> x = ar_noise({0.9, -0.3}, 3000, 200, 6);
    int32_t warped[17];
    int32_t plain[17];
    int32_t ws = 0;
    int32_t ps = 0;
    // With a warping of 0 each all-pass section is a one-sample delay, so section i gives the
    // correlation at lag i. This call takes the order, 16, while the plain one takes the number of
    // lags, 17.
    silk_core_warped_autocorrelation(warped, &ws, x.data(), 0, 200, 16);
    silk_core_autocorrelation(plain, &ps, x.data(), 200, 17);
    for (int32_t i = 0; i <= 16; ++i) {
        // The two routines may choose different scales, so both results are brought back to real
        // units first. The tolerance is a thousandth of the energy at lag 0.
        const double a = std::ldexp(static_cast<double>(warped[i]), ws);
        const double b = std::ldexp(static_cast<double>(plain[i]), ps);
        EXPECT_NEAR(a, b, 1e-3 * std::ldexp(static_cast<double>(plain[0]), ps)) << i;
    }
}

// The warped correlations as the all-pass chain defines them, one sample and
// one section at a time, summed in 64 bits.
void warped_reference(int32_t* corr, int32_t* scale, const int16_t* in, int32_t w, int32_t n, int32_t order)
{
    // s[i] holds the previous input of section i and s[i + 1] its previous output, which is also
    // the previous input of the next section. An order of 16 therefore needs 17 entries.
    int64_t c[17] = {};
    int32_t s[17] = {};
    for (int32_t t = 0; t < n; ++t) {
        const int64_t x = in[t];
        int32_t u = silk_lshift32(in[t], 14);
        for (int32_t i = 0; i < order; ++i) {
            // s[i + 1] must still be the value from the previous sample here; the next pass
            // overwrites it, so the loop has to run upwards. With w = 0 this is just s[i], a pure
            // delay.
            const int32_t next = silk_mlaw(s[i], silk_sub32(s[i + 1], u), w);
            s[i] = u;
            // The section value is in Q14, and the shift by 4 leaves the sums in Q10. That is the
            // 10 in the scale below.
            c[i] += (u * x) >> 4;
            u = next;
        }
        s[order] = u;
        c[order] += (u * x) >> 4;
    }
    // The shift aims at 35 leading zeros in c[0], so that it fits 32 bits with headroom. For c[0]
    // = 2^20 there are 43, so lsh is 8, the result 2^28 and the scale -18; 2^28 * 2^-18 = 2^10 is
    // the Q10 sum in real units.
    const int32_t lsh = silk_limit32(silk_core_clz64(c[0]) - 35, -22, 20);
    *scale = -(10 + lsh);
    for (int32_t i = 0; i <= order; ++i) {
        // All lags take the shift chosen from lag 0, which keeps their ratios.
        corr[i] = static_cast<int32_t>(lsh >= 0 ? silk_lshift64(c[i], lsh) : (c[i] >> -lsh));
    }
}

TEST(SilkShaping, WarpedAutocorrelationIsTheAllPassChain)
{
    // Every even order and window length in use, warpings across the 16-bit
    // range, on noise, quiet noise and full-scale square waves (the largest
    // section values and products).
    Lcg r(99);
    std::vector<int16_t> x(360);
    for (int32_t run = 0; run < 600; ++run) {
        // Gives the even orders 2 to 16. Order, length and warping step with different moduli, so
        // their pairing changes from run to run.
        const int32_t order = 2 + 2 * (run % 8);
        const int32_t n = std::vector<int32_t>{1, 17, 130, 160, 240, 360}[run % 6];
        // 70000 does not fit 16 bits. The routine must use its low half, 70000 - 65536 = 4464, and
        // the reference is handed that half explicitly. 15728 is 983 * 16, the warping setup_state
        // uses at 16 kHz.
        const int32_t w = std::vector<int32_t>{0, 1, 15728, 24247, 32767, -20000, 70000}[run % 7];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t kind = run % 3;
            // The square wave changes sign every 1 + run % 5 samples, so at its fastest it
            // alternates on each sample.
            x[i] = kind == 0   ? static_cast<int16_t>(32767 * r.next())
                   : kind == 1 ? static_cast<int16_t>(40 * r.next())
                               : (((i / (1 + run % 5)) & 1) != 0 ? -32768 : 32767);
        }
        int32_t got[17];
        int32_t want[17];
        int32_t gs = 0;
        int32_t ws = 0;
        silk_core_warped_autocorrelation(got, &gs, x.data(), w, n, order);
        warped_reference(want, &ws, x.data(), silk_lo16(w), n, order);
        // The values can be compared bit for bit only if the scales agree, so a mismatch here ends
        // the test.
        ASSERT_EQ(gs, ws) << run;
        for (int32_t i = 0; i <= order; ++i) {
            ASSERT_EQ(got[i], want[i]) << run << " " << i;
        }
    }
}

TEST(SilkPrefilter, WarpedAnalysisFilterIsTheAllPassChain)
{
    // The filter against its sections run one sample at a time, over runs of
    // blocks that carry the state on: every even order, block lengths from
    // one sample to a 24 kHz subframe, warpings across the 16-bit range, noise
    // and full-scale square waves with extreme coefficients.
    Lcg r(5);
    for (int32_t run = 0; run < 300; ++run) {
        const int32_t order = 2 + 2 * (run % 8);
        const int32_t w = std::vector<int32_t>{0, 15728, 24247, 32767, -9000}[run % 5];
        int16_t c[16];
        for (int32_t i = 0; i < 16; ++i) {
            // In every fourth run the coefficients alternate between the 16-bit limits. Otherwise
            // they stay within 12000 / 8192, about 1.46 in Q13.
            c[i] = run % 4 == 3 ? (i % 2 == 0 ? -32768 : 32767) : static_cast<int16_t>(12000 * r.next());
        }
        // Filter and model keep separate states that start at rest and are not cleared between
        // blocks, so a wrong state at the end of one block also shows in the next.
        int32_t got_state[17] = {};
        int32_t want_state[17] = {};
        for (int32_t block = 0; block < 4; ++block) {
            const int32_t n = std::vector<int32_t>{1, 2, 40, 80, 120, 7}[(run + block) % 6];
            std::vector<int16_t> x(n);
            for (int32_t i = 0; i < n; ++i) {
                x[i] = run % 3 == 2 ? (((i / 3) & 1) != 0 ? -32768 : 32767) : static_cast<int16_t>(32767 * r.next());
            }
            std::vector<int16_t> got(n);
            std::vector<int16_t> want(n);
            silk_core_warped_analysis_filter(got_state, got.data(), c, x.data(), w, n, order);
            const int32_t lw = silk_lo16(w);
            int32_t* st = want_state;
            for (int32_t t = 0; t < n; ++t) {
                // Section 1 takes no part of the current input sample.
                int32_t u = silk_lshift32(x[t], 14);
                int32_t acc = 0;
                for (int32_t i = 0; i < order; ++i) {
                    // The old st[i + 1] is read before the next pass replaces it, as in the
                    // correlation model. Leaving u out of the first section makes the prediction
                    // depend on earlier samples alone.
                    const int32_t next = silk_mlaw(st[i], silk_sub32(st[i + 1], i == 0 ? 0 : u), lw);
                    st[i] = u;
                    u = next;
                    // Q14 times Q13, less the 16 bits dropped by the multiply, is Q11. A section
                    // value of 1000 (16384000) with a coefficient of 8192 adds 2048000, and the
                    // shift by 11 below turns that back into 1000.
                    acc = silk_mlaw(acc, u, c[i]);
                }
                st[order] = u;
                want[t] = silk_sat16(silk_sub32(x[t], silk_rshift_round(acc, 11)));
            }
            ASSERT_EQ(got, want) << run << " " << block;
            for (int32_t i = 0; i <= order; ++i) {
                ASSERT_EQ(got_state[i], want_state[i]) << run << " " << block << " " << i;
            }
        }
    }
}

TEST(SilkShaping, LimitingKeepsWarpedFiltersBelowFour)
{
    // Coefficients far beyond the limit are expanded until both filters are
    // at most 3.999 (Q24), with and without warping.
    for (int32_t w : {0, 983 * 16}) {
        int32_t syn[16];
        int32_t ana[16];
        for (int32_t i = 0; i < 16; ++i) {
            // Gives 6.0, -3.0, -2.0, 1.5 and so on in Q24. The largest is well over the limit of
            // 3.999, and 6 << 24 still fits 32 bits.
            syn[i] = (i % 3 == 0 ? 1 : -1) * (6 << 24) / (i + 1);
            ana[i] = syn[i] / 2;
        }
        // Both filters are changed in place. 67092087 is 3.999 * 2^24.
        silk_core_limit_warped_coefs(syn, ana, w, 67092087, 16);
        int32_t largest = 0;
        for (int32_t i = 0; i < 16; ++i) {
            largest = std::max({largest, std::abs(syn[i]), std::abs(ana[i])});
        }
        EXPECT_LE(largest, 67092087 * 1.05) << w;
    }
}

TEST(SilkShaping, WarpedSectionsDependOnlyOnTheLowerOnes)
{
    // The first 15 warped correlations of order 16 are those of order 14; a
    // filter of order 16 whose last two coefficients are 0 is the filter of
    // order 14 (the orders in use and any other even order agree).
    const std::vector<int16_t> x = white_noise(20000, 240, 13);
    for (int32_t w : {0, 15728, 24247}) {
        int32_t c16[17];
        int32_t c14[17];
        int32_t s16 = 0;
        int32_t s14 = 0;
        silk_core_warped_autocorrelation(c16, &s16, x.data(), w, 240, 16);
        silk_core_warped_autocorrelation(c14, &s14, x.data(), w, 240, 14);
        // The scale follows from the lag 0 sum, which does not depend on the order. Equal scales
        // let the correlations be compared directly.
        EXPECT_EQ(s16, s14);
        for (int32_t i = 0; i <= 14; ++i) {
            EXPECT_EQ(c16[i], c14[i]) << w << " " << i;
        }
        int16_t coef[16];
        for (int32_t i = 0; i < 16; ++i) {
            // Runs from 4000 down to -2500 at i = 13, then two zeros, so sections 15 and 16 are
            // computed but add nothing to the output.
            coef[i] = static_cast<int16_t>(i < 14 ? 4000 - 500 * i : 0);
        }
        int32_t st16[17] = {};
        int32_t st14[17] = {};
        int16_t r16[240];
        int16_t r14[240];
        silk_core_warped_analysis_filter(st16, r16, coef, x.data(), w, 240, 16);
        silk_core_warped_analysis_filter(st14, r14, coef, x.data(), w, 240, 14);
        EXPECT_TRUE(std::equal(r16, r16 + 240, r14)) << w;
    }
}

// ---------------------------------------------------------------------------
// Prefilter
// ---------------------------------------------------------------------------

TEST(SilkPrefilter, UnwarpedAnalysisFilterIsTheFirFilter)
{
    const std::vector<int16_t> x = white_noise(10000, 120, 7);
    int16_t c[16];
    for (int32_t i = 0; i < 16; ++i) {
        c[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * 3000 / (i + 1));
    }
    int32_t state[17] = {};
    int16_t out[120];
    silk_core_warped_analysis_filter(state, out, c, x.data(), 0, 120, 16);
    for (int32_t t = 0; t < 120; ++t) {
        double p = 0;
        // The state starts at rest, so samples before the block count as zero and the sum has at
        // most t terms. At t = 0 the output is the input itself.
        for (int32_t i = 0; i < 16 && i < t; ++i) {
            p += c[i] / 8192.0 * x[t - 1 - i];
        }
        EXPECT_NEAR(out[t], std::max(-32768.0, std::min(32767.0, x[t] - p)), 2.0) << t;
    }
}

// A frame control record with neutral shaping: no short-term filter, no
// tilt, no low-frequency shaping, no comb, unit pre-gain.
silk_core_frame_control neutral()
{
    silk_core_frame_control fc{};
    fc.signal_type = 1;
    for (int32_t k = 0; k < 4; ++k) {
        fc.gains_pre_q14[k] = 16384;
        // A boost of 1.0 turns the comb off, so a test that wants an echo has to lower it as well
        // as set a harmonic gain.
        fc.harm_boost_q14[k] = 16384;
    }
    return fc;
}

TEST(SilkPrefilter, NeutralShapingLeavesTheFirstOrderFilter)
{
    // Only b1's constant part remains: out = e - 0.05 e[-1] (Q12 rounding).
    for (int32_t khz : kRates) {
        auto st = new_state(khz, 0);
        const int32_t n = 20 * khz;
        const std::vector<int16_t> x = white_noise(8000, n, 8);
        silk_core_frame_control fc = neutral();
        int16_t out[silk_enc_max_frame];
        silk_core_prefilter(st.get(), &fc, out, x.data());
        // Sample 0 has no predecessor in x and is left out. The loop crosses the subframe borders,
        // so it also checks that the filter's memory carries over them.
        for (int32_t t = 1; t < n; ++t) {
            EXPECT_NEAR(out[t], x[t] - 0.05 * x[t - 1], 1.5) << khz << " " << t;
        }
    }
}

TEST(SilkPrefilter, CombEchoesOnePitchPeriodBackAtTheLongestLag)
{
    // An impulse, then silence: with harmonic shaping the output carries
    // the three-tap echo (1/4, 1/2, 1/4 of the gain) one lag later; with the
    // boost at 1.0 there is no comb. Lags up to 18 * 24 + 9 = 441 samples.
    for (int32_t lag : {24, 300, 441}) {
        for (bool comb : {true, false}) {
            auto st = new_state(24, 0);
            silk_core_frame_control fc = neutral();
            // Marked as voiced, so that the prefilter takes the lags set below.
            fc.signal_type = 0;
            for (int32_t k = 0; k < 4; ++k) {
                fc.pitch_lags[k] = lag;
                fc.harm_boost_q14[k] = comb ? 0 : 16384;
                fc.harm_shape_gain_q14[k] = 8192;  // 0.5
            }
            std::vector<int16_t> x(3 * 480, 0);
            x[0] = 16000;
            std::vector<int16_t> out(3 * 480);
            for (int32_t f = 0; f < 3; ++f) {
                silk_core_prefilter(st.get(), &fc, out.data() + 480 * f, x.data() + 480 * f);
            }
            EXPECT_NEAR(out[0], 16000, 2);
            // The shaped impulse is 16000 then -800 (the first-order filter).
            const double h = comb ? 0.5 : 0.0;
            EXPECT_NEAR(out[lag - 1], -h * 0.25 * 16000, 8) << lag;
            EXPECT_NEAR(out[lag], -h * (0.5 * 16000 - 0.25 * 800), 8) << lag;
            EXPECT_NEAR(out[lag + 1], -h * (0.25 * 16000 - 0.5 * 800), 8) << lag;
            EXPECT_EQ(st->prefilter.previous_lag, lag);
        }
    }
}

TEST(SilkPrefilter, UnvoicedFramesKeepThePreviousLag)
{
    auto st = new_state(16, 1);
    // Replaces the 100 from setup_state, so an echo at 150 can come from this value alone; the
    // lags in the control record are 0.
    st->prefilter.previous_lag = 150;
    silk_core_frame_control fc = neutral();
    for (int32_t k = 0; k < 4; ++k) {
        fc.harm_boost_q14[k] = 0;
        fc.harm_shape_gain_q14[k] = 8192;
    }
    std::vector<int16_t> x(320, 0);
    x[0] = 10000;
    int16_t out[320];
    silk_core_prefilter(st.get(), &fc, out, x.data());
    // The impulse is 10000 followed by -500, so the echo is -0.5 * (5000 - 125) = -2437.5.
    EXPECT_NEAR(out[150], -0.5 * (0.5 * 10000 - 0.25 * 500), 8);
    // An unvoiced frame's lags are 0: the next frame has no comb.
    EXPECT_EQ(st->prefilter.previous_lag, 0);
}

TEST(SilkPrefilter, SectionsAboveALowerOrderRestartFromRest)
{
    // A frame at order 16, then one at order 8 (a complexity change): the
    // sections 9 .. 16 are left cleared for a later return to order 16.
    auto st = new_state(16, 2);
    silk_core_frame_control fc = neutral();
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < 16; ++i) {
            // Falls from 800 to -700 over the sixteen coefficients. Complexity 2 gives the shaping
            // order of 16 that uses them.
            fc.analysis_shaping_q13[k][i] = static_cast<int16_t>(800 - 100 * i);
        }
    }
    const std::vector<int16_t> x = white_noise(9000, 320, 5);
    int16_t out[320];
    silk_core_prefilter(st.get(), &fc, out, x.data());
    // Shows that the top section really held something, without which the check for zeros below
    // would prove nothing.
    EXPECT_NE(st->prefilter.warped_state[16], 0);
    st->shaping_order = 8;
    silk_core_prefilter(st.get(), &fc, out, x.data());
    // An order of 8 uses state entries 0 to 8, so clearing starts at 9.
    for (int32_t i = 9; i <= 16; ++i) {
        EXPECT_EQ(st->prefilter.warped_state[i], 0) << i;
    }
}

}  // namespace
