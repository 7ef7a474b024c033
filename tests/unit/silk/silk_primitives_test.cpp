// Signal-processing building blocks of the SILK codec.
#include "codecs/silk_codec/silk_primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/silk_codec/silk_fixed.h"

namespace {

// Checks that the filter returns the input minus its prediction. Coefficients are Q12, so 2048 is
// 0.5: the first output is 100 with an empty history, the next ones 100 - 50. state holds past
// inputs, newest first, and is updated for the following call.
TEST(SilkPrimitives, LpcAnalysisFilterPredictsAndSaturates)
{
    // Predictor 0.5 * previous input.
    const int16_t b[2] = {2048, 0};
    int16_t state[2] = {0, 0};
    const int16_t in[3] = {100, 100, 100};
    int16_t out[3];
    silk_core_lpc_analysis(in, b, state, out, 3, 2);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 50);
    EXPECT_EQ(out[2], 50);
    EXPECT_EQ(state[0], 100);
    EXPECT_EQ(state[1], 100);

    // Full scale against a prediction of opposite sign saturates.
    const int16_t one[2] = {4096, 0};
    int16_t neg_state[2] = {-32768, 0};
    const int16_t loud = 32767;
    silk_core_lpc_analysis(&loud, one, neg_state, out, 1, 2);
    EXPECT_EQ(out[0], 32767);
    int16_t pos_state[2] = {32767, 0};
    const int16_t quiet = -32768;
    silk_core_lpc_analysis(&quiet, one, pos_state, out, 1, 2);
    EXPECT_EQ(out[0], -32768);
}

TEST(SilkPrimitives, AutocorrelationScaling)
{
    int32_t r[6];
    int32_t scale = 0;
    const int16_t zeros[10] = {};
    silk_core_autocorrelation(r, &scale, zeros, 10, 4);
    // The energy starts from 1, so silence still has something to normalise: 1 shifted left by 28.
    // A negative scale means a left shift. The extra 1 goes into lag 0 alone, so the other lags
    // stay 0.
    EXPECT_EQ(scale, -28);
    EXPECT_EQ(r[0], 1 << 28);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[3], 0);

    // More lags asked than samples: only n results.
    const int16_t three[3] = {1, 2, 3};
    // A marker value shows which entries the next call leaves untouched.
    for (int32_t& v : r) {
        v = 77;
    }
    silk_core_autocorrelation(r, &scale, three, 3, 6);
    // The shift keeps 35 leading zeros of the 64-bit energy: 60 - 35 = 25. Lag 1 is 1 * 2 + 2 * 3
    // = 8 and lag 2 is 1 * 3 = 3.
    EXPECT_EQ(scale, -25);  // 1 + 14 = 15 has 60 leading zeros
    EXPECT_EQ(r[0], 15 << 25);
    EXPECT_EQ(r[1], 8 << 25);
    EXPECT_EQ(r[2], 3 << 25);
    EXPECT_EQ(r[3], 77);

    // A loud signal is scaled down; results[0] lies in 2^28 .. 2^29 - 1.
    std::vector<int16_t> loud(100, 32767);
    silk_core_autocorrelation(r, &scale, loud.data(), 100, 3);
    // About 1.07e11, a 37-bit number with 27 leading zeros, which gives a right shift of 35 - 27 =
    // 8. Lag 1 has 99 products and no added 1.
    const int64_t e = 1 + 100LL * 32767 * 32767;
    EXPECT_GT(scale, 0);
    EXPECT_EQ(r[0], static_cast<int32_t>(e >> scale));
    EXPECT_GE(r[0], 1 << 28);
    EXPECT_LT(r[0], 1 << 29);
    EXPECT_EQ(r[1], static_cast<int32_t>((99LL * 32767 * 32767) >> scale));
}

TEST(SilkPrimitives, SineWindowRisesAndFalls)
{
    for (int32_t len = 16; len <= 120; len += 4) {
        // Full-scale input turns each output into the window weight itself, in units of 1 / 32767.
        // Type 1 rises and type 2 falls.
        std::vector<int16_t> in(len, 32767);
        std::vector<int16_t> rise(len);
        std::vector<int16_t> fall(len);
        silk_core_sine_window(rise.data(), in.data(), 1, len);
        silk_core_sine_window(fall.data(), in.data(), 2, len);
        // Monotonic over the first three quarters (the recursion may settle
        // just past its peak at the very end); never above 1.0.
        for (int32_t i = 1; i < len * 3 / 4; ++i) {
            EXPECT_GE(rise[i], rise[i - 1]) << len << " " << i;
            EXPECT_LE(fall[i], fall[i - 1]) << len << " " << i;
        }
        EXPECT_LT(rise[0], 32767 * 0.2);
        EXPECT_GT(rise[len - 1], 32767 * 0.95);
        EXPECT_GT(fall[0], 32767 * 0.95);
        EXPECT_LT(fall[len - 1], 32767 * 0.2);
        // Nearly a quarter sine: sum of weights about 2 / pi of the length.
        double sum = 0;
        for (int16_t v : rise) {
            sum += v / 32767.0;
        }
        EXPECT_NEAR(sum / len, 2 / M_PI, 0.05) << len;
    }
    // Length 16, type 1: the first weight is the mean of 0 and 12113 (Q16).
    const int16_t in[16] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767,
                            32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    int16_t out[16];
    silk_core_sine_window(out, in, 1, 16);
    // For full-scale input these are 3027 and 6056: weights of about 0.09 and 0.18.
    EXPECT_EQ(out[0], silk_mulw(12113 >> 1, 32767));
    EXPECT_EQ(out[1], silk_mulw(12113, 32767));
}

TEST(SilkPrimitives, SchurAndStepUp)
{
    // First-order correlations r1 / r0 = 0.5.
    const int32_t corr[2] = {1000, 500};
    int16_t rc15[1];
    const int32_t res = silk_core_schur(rc15, corr, 1);
    // The reflection coefficient is -r1 / r0, so a positive correlation gives a negative value:
    // -0.5 in Q15 here, and -32768 in Q16 from the 64-bit variant below.
    EXPECT_EQ(rc15[0], -16384);
    EXPECT_EQ(res, 786432000);  // 0.75 of the normalised zero lag (1000 << 20)

    int32_t rc16[1];
    const int32_t res64 = silk_core_schur64(rc16, corr, 1);
    EXPECT_NEAR(rc16[0], -32768, 1);
    // Unlike silk_core_schur, this residual stays on the scale of the input: 1000 * (1 - 0.25) =
    // 750.
    EXPECT_NEAR(res64, 750, 1);

    // Zero or negative zero lag.
    const int32_t none[4] = {0, 0, 0, 0};
    // Starting from 1 shows that the coefficients are cleared and not merely left alone when there
    // is no energy to divide by.
    int16_t z15[3] = {1, 1, 1};
    EXPECT_EQ(silk_core_schur(z15, none, 3), 0);
    EXPECT_EQ(z15[0], 0);
    EXPECT_EQ(z15[2], 0);
    const int32_t negative[4] = {-5, 3, 2, 1};
    int32_t z16[3] = {1, 1, 1};
    EXPECT_EQ(silk_core_schur64(z16, negative, 3), 0);
    EXPECT_EQ(z16[0], 0);
    EXPECT_EQ(z16[2], 0);

    // Step-up of reflection coefficients -0.5, 0.25 in both scales.
    const int16_t k15[2] = {-16384, 8192};
    const int32_t k16[2] = {-32768, 16384};
    int32_t a15[2];
    int32_t a16[2];
    silk_core_k_to_a(a15, k15, 2);
    silk_core_k_to_a_q16(a16, k16, 2);
    // The first step gives a predictor of 0.5, the negated coefficient. The second adds 0.5 * 0.25
    // to it, making 0.625, and appends -0.25. The values are exact in binary, so both input scales
    // must agree to the bit.
    EXPECT_EQ(a15[0], 10485760);  // 0.625 in Q24
    EXPECT_EQ(a15[1], -4194304);  // -0.25
    EXPECT_EQ(a16[0], a15[0]);
    EXPECT_EQ(a16[1], a15[1]);

    // Schur then step-up recovers an AR(2) predictor from its correlations.
    // x[n] = 1.2 x[n-1] - 0.5 x[n-2]: r1/r0 = 0.8, r2/r0 = 0.46.
    const int32_t ar2[3] = {1 << 24, static_cast<int32_t>(0.8 * (1 << 24)),
                            static_cast<int32_t>(0.46 * (1 << 24))};
    int32_t k[2];
    // The order matters: the correlations first become reflection coefficients, which the step-up
    // then turns into predictor taps in Q24.
    silk_core_schur64(k, ar2, 2);
    int32_t a[2];
    silk_core_k_to_a_q16(a, k, 2);
    EXPECT_NEAR(a[0] / 16777216.0, 1.2, 1e-3);
    EXPECT_NEAR(a[1] / 16777216.0, -0.5, 1e-3);
}

TEST(SilkPrimitives, SecondOrderFilter)
{
    // Output is y / 16384 rounded up.
    const int32_t b_zero[3] = {0, 0, 0};
    const int32_t a_zero[2] = {0, 0};
    const int16_t x0 = 0;
    int16_t y = 0;
    // Rounding up makes even the smallest positive state come out as 1, where rounding to nearest
    // would give 0. An exact multiple, such as -16384 below, isn't moved.
    int32_t state[2] = {1, 0};  // y = 4
    silk_core_biquad_alt(&x0, b_zero, a_zero, state, &y, 1);
    EXPECT_EQ(y, 1);
    int32_t neg_state[2] = {-4096, 0};  // y = -16384
    silk_core_biquad_alt(&x0, b_zero, a_zero, neg_state, &y, 1);
    EXPECT_EQ(y, -1);

    // Unit numerator passes the input through.
    const int32_t b_one[3] = {1 << 28, 0, 0};
    const int16_t in[4] = {100, -32768, 32767, 7};
    int16_t out[4];
    int32_t s[2] = {0, 0};
    silk_core_biquad_alt(in, b_one, a_zero, s, out, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], in[i]);
    }

    // One-pole low-pass y = 0.5 x + 0.5 y[-1] settles on a constant input,
    // also when fed in two calls.
    const int32_t b_lp[3] = {1 << 27, 0, 0};
    // These are denominator coefficients, subtracted in the recursion, so a feedback of +0.5 is
    // stored as -0.5.
    const int32_t a_lp[2] = {-(1 << 27), 0};
    std::vector<int16_t> dc(60, 1000);
    std::vector<int16_t> whole(60);
    std::vector<int16_t> parts(60);
    int32_t s1[2] = {0, 0};
    int32_t s2[2] = {0, 0};
    silk_core_biquad_alt(dc.data(), b_lp, a_lp, s1, whole.data(), 60);
    // s2 carries the filter memory from the first 25 samples to the remaining 35. With a cleared
    // state in between, the second part would start again from 500.
    silk_core_biquad_alt(dc.data(), b_lp, a_lp, s2, parts.data(), 25);
    silk_core_biquad_alt(dc.data() + 25, b_lp, a_lp, s2, parts.data() + 25, 35);
    EXPECT_EQ(whole, parts);
    EXPECT_EQ(whole[0], 500);
    EXPECT_NEAR(whole[59], 1000, 1);
}

// The partial sorts put the k best values first and report where each came from. Just those k
// places are compared, so nothing is asked of the order behind them.
TEST(SilkPrimitives, PartialSorts)
{
    struct Case {
        std::vector<int32_t> values;
        int32_t k;
        std::vector<int32_t> sorted;
        std::vector<int32_t> index;
    };
    const Case cases[] = {
        {{5, 3, 9, 3, 1, 7}, 3, {1, 3, 3}, {4, 1, 3}},
        {{5, 3, 9, 3, 1, 7}, 6, {1, 3, 3, 5, 7, 9}, {4, 1, 3, 0, 5, 2}},
        {{2, 2, 2}, 2, {2, 2}, {0, 1}},
        {{-1, INT32_MIN, INT32_MAX}, 1, {INT32_MIN}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> v = c.values;
        std::vector<int32_t> idx(c.k);
        silk_core_sort_partial(v.data(), idx.data(), static_cast<int32_t>(v.size()), c.k);
        EXPECT_EQ(std::vector<int32_t>(v.begin(), v.begin() + c.k), c.sorted);
        EXPECT_EQ(idx, c.index);
    }

    struct Case16 {
        std::vector<int16_t> values;
        int32_t k;
        std::vector<int16_t> sorted;
        std::vector<int32_t> index;
    };
    const Case16 cases16[] = {
        {{5, 3, 9, 3, 1, 7}, 2, {9, 7}, {2, 5}},
        {{5, 3, 9, 3, 1, 7}, 6, {9, 7, 5, 3, 3, 1}, {2, 5, 0, 1, 3, 4}},
        {{-32768, 32767, 0}, 1, {32767}, {1}},
    };
    for (const Case16& c : cases16) {
        std::vector<int16_t> v = c.values;
        std::vector<int32_t> idx(c.k);
        silk_core_sort_decreasing16(v.data(), idx.data(), static_cast<int32_t>(v.size()), c.k);
        EXPECT_EQ(std::vector<int16_t>(v.begin(), v.begin() + c.k), c.sorted);
        EXPECT_EQ(idx, c.index);
    }

    std::vector<int32_t> all = {3, -1, 2, 3, INT32_MIN, 0};
    silk_core_sort_increasing(all.data(), static_cast<int32_t>(all.size()));
    EXPECT_EQ(all, (std::vector<int32_t>{INT32_MIN, -1, 0, 2, 3, 3}));
}

// Coefficient i is multiplied by the factor to the power i + 1. With 32768, 0.5 in Q16, the 4096s
// become 2048 and 1024, and -4096 becomes -512. A factor of 65536 is 1.0 and must leave even
// full-scale values unchanged.
TEST(SilkPrimitives, BandwidthExpansion)
{
    int16_t a[3] = {4096, 4096, -4096};
    silk_core_bwexpand(a, 3, 32768);
    EXPECT_EQ(a[0], 2048);
    EXPECT_EQ(a[1], 1024);
    EXPECT_EQ(a[2], -512);
    int16_t same[2] = {-32768, 32767};
    silk_core_bwexpand(same, 2, 65536);
    EXPECT_EQ(same[0], -32768);
    EXPECT_EQ(same[1], 32767);

    int32_t b[3] = {1 << 24, 1 << 24, -(1 << 24)};
    silk_core_bwexpand32(b, 3, 32768);
    EXPECT_EQ(b[0], 1 << 23);
    EXPECT_EQ(b[1], 1 << 22);
    EXPECT_EQ(b[2], -(1 << 21));
}

// 1 / prediction gain from the step-down recursion, in floating point.
double inverse_gain(std::vector<double> a)
{
    double g = 1.0;
    // Each pass takes the last tap as the reflection coefficient and lowers the order by one, so a
    // has k + 1 entries here. For {1.2, -0.5} the first pass gives g = 0.75 and a remaining tap of
    // 0.6 / 0.75 = 0.8, the second g = 0.75 * 0.36 = 0.27. A magnitude of 1 or more means an
    // unstable filter and returns -1.
    for (size_t k = a.size(); k-- > 0;) {
        const double rc = a[k];
        if (std::fabs(rc) >= 1.0) {
            return -1.0;
        }
        g *= 1.0 - rc * rc;
        std::vector<double> next(k);
        for (size_t j = 0; j < k; ++j) {
            next[j] = (a[j] + rc * a[k - 1 - j]) / (1.0 - rc * rc);
        }
        a = next;
    }
    return g;
}

TEST(SilkPrimitives, InversePredictionGainAndStability)
{
    struct Case {
        std::vector<double> a;
        bool stable;
    };
    const Case cases[] = {
        {{0.0, 0.0}, true},
        {{0.5}, true},
        {{1.2, -0.5}, true},
        {{1.8, -0.81}, true},         // poles at radius 0.9
        {{1.7, -1.4, 0.61, -0.15}, true},  // two stable sections
        {{1.0}, false},
        {{2.02, -1.0201}, false},     // poles at radius 1.01
        {{0.3, 0.3, 0.3, 0.3, 0.3}, false},
    };
    for (const Case& c : cases) {
        const int32_t n = static_cast<int32_t>(c.a.size());
        std::vector<int16_t> q12(n);
        std::vector<int32_t> q24(n);
        for (int32_t i = 0; i < n; ++i) {
            q12[i] = static_cast<int16_t>(std::lround(c.a[i] * 4096));
            q24[i] = static_cast<int32_t>(std::lround(c.a[i] * 16777216));
        }
        int32_t g12 = 0;
        int32_t g24 = 0;
        const int32_t u12 = silk_core_inverse_pred_gain_q12(&g12, q12.data(), n);
        const int32_t u24 = silk_core_inverse_pred_gain_q24(&g24, q24.data(), n);
        EXPECT_EQ(u12, c.stable ? 0 : 1) << c.a[0];
        EXPECT_EQ(u24, c.stable ? 0 : 1) << c.a[0];
        // The gain is compared for stable filters alone, as an unstable one has none. Results are
        // Q30; the Q12 version gets a wider tolerance because its taps are rounded to steps of 1 /
        // 4096.
        if (c.stable) {
            const double truth = inverse_gain(c.a);
            EXPECT_NEAR(g24 / 1073741824.0, truth, 2e-3) << c.a[0];
            EXPECT_NEAR(g12 / 1073741824.0, truth, 5e-3) << c.a[0];
        }
    }
}

}  // namespace
