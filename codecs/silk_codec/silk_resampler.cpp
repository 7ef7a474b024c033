// Sample-rate converter of the SILK codec.
#include "codecs/silk_codec/silk_resampler.h"

#include <cstring>

#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#endif

namespace {

// Down-FIR tables: the all-pole pair A0, A1 (Q14), then fir_phases rows of 6 taps.
const int16_t kDown3of4[2 + 3 * 6] = {
    -18249, -12532,
    -97, 284, -495, 309, 10268, 20317,
    -94, 156, -48, -720, 5984, 18278,
    -45, -4, 237, -847, 2540, 14662,
};
// The two rows split one symmetric 12-tap filter. For a constant input the taps of either phase
// sum to 24596 + 16218 = 40814, about 2.491 in Q14, while the all-pole pair scales by 1 / (1 +
// 0.726 + 0.762), about 0.402, so the chain passes it at a gain near 1. Poles and taps are matched
// and can't be changed separately.
const int16_t kDown2of3[2 + 2 * 6] = {
    -11891, -12486,
    20, 211, -657, 688, 8423, 15911,
    -44, 197, -152, -653, 3855, 13015,
};
// One row suffices because the filter is its own mirror image. The table serves the ratio 1/4 as
// well, after a 2x stage has halved the input.
const int16_t kDown1of2[2 + 6] = {
    2415, -13101,
    158, -295, -400, 1265, 4832, 7968,
};
const int16_t kDown3of8[2 + 3 * 6] = {
    13270, -13738,
    -294, -123, 747, 2043, 3339, 3995,
    -151, -311, 414, 1583, 2947, 3877,
    -33, -389, 143, 1141, 2503, 3653,
};
// Serves both 1/3 and, behind the 2x stage, 1/6.
const int16_t kDown1of3[2 + 6] = {
    16643, -14000,
    -331, 19, 581, 1421, 2290, 2845,
};

// Pole-zero section coefficients c0..c6 for the conversions from 44100 Hz.
const int16_t kArma80of441[7] = {13248, -23849, 24126, -9486, 26806, -14286, 1065};
// c0 and c1 weight the previous input of two cascaded second-order sections, c2, c3 and c4, c5 are
// their feedback (all Q14), and c6 is the output gain in Q16. Here the sections amplify a constant
// input about 27.4 times and 2370 / 65536 = 0.036 brings it back to about 0.99.
const int16_t kArma120of441[7] = {19311, -15569, 19489, -6950, 21441, -13559, 2370};
const int16_t kArma160of441[7] = {23492, -6457, 14358, -4856, 14654, -13008, 4456};
const int16_t kArma240of441[7] = {28721, 11254, 3189, -2546, -1495, -12618, 11562};
const int16_t kArma320of441[7] = {31454, 24746, -9706, -3386, -17911, -13243, 24797};

// Interpolation filter of the IIR-FIR kernel (Q15): row t holds the first
// half of the 6-tap low-pass for fractional position t / 144; row 143 - t,
// read backwards, holds its second half. Every phase sums to 32744..32750
// and passes the band below a quarter of the doubled rate within 0.4 dB.
const int16_t kInterpolation[144][3] = {
    {-647, 1884, 30078}, {-625, 1736, 30044}, {-603, 1590, 29991}, {-581, 1446, 29942},
    {-560, 1305, 29889}, {-538, 1166, 29833}, {-517, 1029, 29774}, {-496, 894, 29713},
    {-475, 762, 29647}, {-454, 632, 29578}, {-433, 504, 29506}, {-413, 378, 29432},
    {-392, 255, 29353}, {-372, 134, 29272}, {-352, 15, 29188}, {-332, -101, 29099},
    {-313, -216, 29008}, {-293, -328, 28914}, {-274, -438, 28817}, {-255, -545, 28715},
    {-237, -651, 28612}, {-218, -754, 28505}, {-200, -855, 28395}, {-182, -954, 28281},
    {-164, -1050, 28164}, {-146, -1145, 28043}, {-129, -1237, 27920}, {-112, -1327, 27794},
    {-95, -1415, 27664}, {-79, -1501, 27531}, {-62, -1584, 27395}, {-47, -1666, 27256},
    {-31, -1745, 27113}, {-15, -1822, 26967}, {0, -1897, 26818}, {14, -1970, 26667},
    {29, -2041, 26507}, {43, -2110, 26351}, {57, -2176, 26189}, {71, -2241, 26024},
    {84, -2303, 25856}, {97, -2363, 25685}, {110, -2422, 25511}, {122, -2478, 25335},
    {134, -2532, 25155}, {146, -2584, 24972}, {157, -2634, 24787}, {168, -2683, 24600},
    {179, -2729, 24409}, {190, -2773, 24216}, {200, -2816, 24021}, {210, -2856, 23822},
    {220, -2895, 23623}, {229, -2931, 23420}, {238, -2966, 23215}, {247, -2999, 23008},
    {255, -3030, 22798}, {263, -3059, 22587}, {271, -3087, 22373}, {279, -3112, 22157},
    {286, -3136, 21940}, {293, -3158, 21720}, {300, -3178, 21498}, {306, -3197, 21275},
    {312, -3213, 21050}, {318, -3228, 20824}, {323, -3242, 20596}, {328, -3253, 20365},
    {333, -3263, 20133}, {338, -3271, 19900}, {342, -3278, 19666}, {346, -3283, 19429},
    {350, -3286, 19194}, {353, -3288, 18955}, {357, -3288, 18714}, {359, -3286, 18474},
    {362, -3283, 18231}, {364, -3279, 17988}, {366, -3273, 17743}, {368, -3265, 17498},
    {370, -3256, 17252}, {371, -3246, 17005}, {372, -3234, 16757}, {372, -3221, 16509},
    {373, -3207, 16260}, {373, -3191, 16011}, {373, -3174, 15760}, {373, -3155, 15509},
    {372, -3136, 15258}, {371, -3115, 15007}, {370, -3093, 14755}, {369, -3070, 14503},
    {368, -3046, 14252}, {366, -3020, 13999}, {364, -2994, 13747}, {362, -2966, 13495},
    {359, -2938, 13244}, {357, -2908, 12991}, {354, -2878, 12740}, {351, -2846, 12488},
    {348, -2814, 12237}, {344, -2780, 11987}, {341, -2746, 11736}, {337, -2711, 11487},
    {333, -2675, 11238}, {329, -2638, 10989}, {324, -2600, 10742}, {320, -2562, 10497},
    {315, -2523, 10247}, {310, -2483, 10002}, {305, -2443, 9758}, {300, -2402, 9515},
    {294, -2360, 9273}, {289, -2317, 9029}, {283, -2274, 8790}, {277, -2231, 8550},
    {271, -2186, 8310}, {265, -2142, 8073}, {259, -2096, 7835}, {252, -2050, 7598},
    {246, -2004, 7363}, {239, -1957, 7128}, {232, -1910, 6895}, {225, -1862, 6663},
    {218, -1814, 6431}, {211, -1766, 6200}, {204, -1717, 5970}, {197, -1668, 5742},
    {189, -1619, 5514}, {182, -1569, 5286}, {174, -1519, 5061}, {167, -1468, 4835},
    {159, -1418, 4612}, {152, -1367, 4388}, {144, -1316, 4166}, {136, -1265, 3945},
    {128, -1213, 3724}, {121, -1162, 3505}, {113, -1110, 3286}, {105, -1059, 3070},
    {97, -1007, 2853}, {89, -955, 2638}, {81, -903, 2417}, {73, -851, 2207},
};

constexpr int32_t kInterpolationPhases = 144;

// Euclid's algorithm. With a < b the first round merely swaps the two: gcd(11025, 16000) goes on
// with (16000, 11025) and ends at 25.
int32_t gcd(int32_t a, int32_t b)
{
    while (b != 0) {
        const int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// First-order all-pass step of the 2x filters: X = v - s scaled by coef (a
// coefficient at or above 0.5 is given as 1 + coef, negative).
inline int32_t allpass_small(int32_t v, int32_t s, int32_t coef)
{
    return silk_mulw(silk_sub32(v, s), coef);
}

// Adds the difference once more because a factor of 0.5 or above does not fit a signed 16-bit Q16
// value: -28753 stands for 65536 - 28753 = 36783, about 0.561.
inline int32_t allpass_large(int32_t v, int32_t s, int32_t coef)
{
    const int32_t d = silk_sub32(v, s);
    return silk_mlaw(d, d, coef);
}

// Adapts the stage to the main-kernel signature. The filter is purely recursive and uses all six
// words of iir_state, so it needs neither batches nor interpolation history.
void up2_hq_main(silk_core_resampler_state* state, int16_t* out, const int16_t* in, int32_t count)
{
    silk_core_resample_up2_hq(state->iir_state, out, in, count);
}

// Interpolation of the down-FIR kernel with one symmetric phase: one output
// per step of the Q16 position through the filtered samples in buf.
int16_t* silk_core_down_fir_symmetric(int16_t* out, const int32_t* buf, const int16_t* c,
                                      int32_t end, int32_t step)
{
    // The position starts at 0 on every call, so a fraction left over at the end is not carried
    // into the next batch.
    for (int32_t index = 0; index < end; index += step) {
        // Twelve samples are read from here. With n new samples behind 12 of history, the last
        // position reaches at most buf[n + 10], inside the filled part.
        const int32_t* p = buf + (index >> 16);
        int32_t acc = 0;
        for (int j = 0; j < 6; ++j) {
            acc = silk_mlaw(acc, silk_add32(p[j], p[11 - j]), c[j]);
        }
        *out++ = silk_sat16(silk_rshift_round(acc, 6));
    }
    return out;
}

// The same with several phases: the fraction of the position picks the row
// for the first half and its mirror for the second.
int16_t* silk_core_down_fir_polyphase(int16_t* out, const int32_t* buf, const int16_t* rows,
                                      int32_t phases, int32_t end, int32_t step)
{
    for (int32_t index = 0; index < end; index += step) {
        const int32_t* p = buf + (index >> 16);
        // Scales the fraction to a row number. For 3/4 the step is 87382: positions have the
        // fractions 0, 21846 and 43692, giving phases 0, 1 and 2. A step of 87381 would give 21845
        // * 3 = 65535 and fall back to phase 0, which is why the step is rounded up.
        const int32_t phase = silk_mulw(index & 0xFFFF, phases);
        const int16_t* c = rows + 6 * phase;
        // Row 0 pairs with the last row, and with three phases row 1 pairs with itself.
        const int16_t* m = rows + 6 * (phases - 1 - phase);
        int32_t acc = 0;
        for (int j = 0; j < 6; ++j) {
            acc = silk_mlaw(acc, p[j], c[j]);
        }
        for (int j = 0; j < 6; ++j) {
            acc = silk_mlaw(acc, p[11 - j], m[j]);
        }
        *out++ = silk_sat16(silk_rshift_round(acc, 6));
    }
    return out;
}

// Interpolation of the IIR-FIR kernel: the 6-tap filter of the phase nearest
// to the position's fraction (144 phases).
int16_t* silk_core_iir_fir_interpolate(int16_t* out, const int16_t* buf, int32_t end, int32_t step)
{
    for (int32_t index = 0; index < end; index += step) {
        const int16_t* p = buf + (index >> 16);
        // The shift rounds down: a fraction of 0x8000 gives row 72 and 0xFFFF gives 143, so t and
        // its mirror 143 - t both stay inside the table.
        const int32_t t = ((index & 0xFFFF) * kInterpolationPhases) >> 16;
        const int16_t* lo = kInterpolation[t];
        const int16_t* hi = kInterpolation[kInterpolationPhases - 1 - t];
        // Each product of two 16-bit values fits 32 bits; the sum is kept unsigned, where
        // wrap-around is defined. The result still needs saturation, since negative taps let it
        // overshoot: around the middle phase the magnitudes add up to about 1.45 times full scale.
        uint32_t acc = static_cast<uint32_t>(p[0] * lo[0]);
        acc += static_cast<uint32_t>(p[1] * lo[1]);
        acc += static_cast<uint32_t>(p[2] * lo[2]);
        acc += static_cast<uint32_t>(p[3] * hi[2]);
        acc += static_cast<uint32_t>(p[4] * hi[1]);
        acc += static_cast<uint32_t>(p[5] * hi[0]);
        *out++ = silk_sat16(silk_rshift_round(static_cast<int32_t>(acc), 15));
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stages and sections
// ---------------------------------------------------------------------------

void silk_core_resample_up2(int32_t* s, int16_t* out, const int16_t* in, int32_t count)
{
    // Both outputs come from the same input through different all-pass sections, s[0] for the even
    // and s[1] for the odd one. out must not overlap in, because pair k is written before in[k +
    // 1] is read.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v = silk_lshift32(in[k], 10);
        int32_t x = allpass_small(v, s[0], 8102);
        int32_t y = silk_add32(s[0], x);
        s[0] = silk_add32(v, x);
        out[2 * k] = silk_sat16(silk_rshift_round(y, 10));
        x = allpass_large(v, s[1], -28753);
        y = silk_add32(s[1], x);
        s[1] = silk_add32(v, x);
        out[2 * k + 1] = silk_sat16(silk_rshift_round(y, 10));
    }
}

// Only the first doubling is filtered; the second repeats each sample. The state is therefore the
// same two words as for the 2x stage.
void silk_core_resample_up4(int32_t* s, int16_t* out, const int16_t* in, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        int16_t pair[2];
        // One sample at a time, so two local values are enough and the filter state advances in s
        // between calls.
        silk_core_resample_up2(s, pair, in + k, 1);
        out[4 * k] = pair[0];
        out[4 * k + 1] = pair[0];
        out[4 * k + 2] = pair[1];
        out[4 * k + 3] = pair[1];
    }
}

// State use: s[0] and s[1] belong to the even branch, s[2] and s[3] to the odd one, and s[4] and
// s[5] are the notch, shared by both and updated alternately.
void silk_core_resample_up2_hq(int32_t* s, int16_t* out, const int16_t* in, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t v = silk_lshift32(in[k], 10);

        // Even output: two all-pass sections, then the notch.
        int32_t x = allpass_small(v, s[0], 4280);
        int32_t y1 = silk_add32(s[0], x);
        s[0] = silk_add32(v, x);
        x = allpass_large(y1, s[1], -31809);
        int32_t y2 = silk_add32(s[1], x);
        s[1] = silk_add32(y1, x);
        // Must read s[5] before the next line replaces it; s[4] still holds the value left by the
        // previous odd output.
        y2 = silk_add32(y2, silk_add32(silk_mulw(s[5], 13107), silk_mulw(s[4], -3604)));
        s[5] = silk_sub32(y2, s[5]);
        y1 = silk_add32(y2, silk_mulw(s[4], 7864));
        // Removes the Q10 scale and the notch's gain in one step. A constant input leaves the
        // notch about 1.143 times larger, and 28508 / 65536 with a shift of 9 instead of 10 is a
        // factor of 0.87, so the overall gain is about 0.994.
        out[2 * k] = silk_sat16(silk_add32(silk_mulw(y1, 28508), 256) >> 9);

        // Odd output: the other pair of all-pass sections; the notch's states
        // swap roles.
        x = allpass_small(v, s[2], 16295);
        y1 = silk_add32(s[2], x);
        s[2] = silk_add32(v, x);
        x = allpass_large(y1, s[3], -11521);
        y2 = silk_add32(s[3], x);
        s[3] = silk_add32(y1, x);
        // Uses the s[5] just written for the even output, so the two halves of the loop can't be
        // reordered or run separately.
        y2 = silk_add32(y2, silk_add32(silk_mulw(s[4], 13107), silk_mulw(s[5], -3604)));
        s[4] = silk_sub32(y2, s[4]);
        y1 = silk_add32(y2, silk_mulw(s[5], 7864));
        out[2 * k + 1] = silk_sat16(silk_add32(silk_mulw(y1, 28508), 256) >> 9);
    }
}

namespace {

// The sum of both branches, before its rounding.
inline int32_t down2_sum(int32_t* s, int32_t v0, int32_t v1)
{
    // The first sample of a pair goes through one all-pass section and the second through the
    // other. Each passes a constant unchanged, so the sum is twice the input in Q10, and callers
    // shift by 11 to get the average.
    int32_t x = allpass_large(v0, s[0], -25727);
    int32_t y = silk_add32(s[0], x);
    s[0] = silk_add32(v0, x);
    x = allpass_small(v1, s[1], 9872);
    y = silk_add32(y, silk_add32(s[1], x));
    s[1] = silk_add32(v1, x);
    return y;
}

inline int16_t down2_step(int32_t* s, int32_t v0, int32_t v1)
{
    return silk_sat16(silk_rshift_round(down2_sum(s, v0, v1), 11));
}

// Outputs per block, which bounds the stack array of unrounded sums.
constexpr int32_t down2_block = 128;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_DOWN2_VECTOR 1
// down2_sum for n outputs with both branches side by side: branch 0 in the
// low word of the first 64-bit lane, branch 1 in that of the second, so that
// one signed 32 x 32 multiply makes both products (the higher words carry
// nothing that is used). silk_mulw(d, c) is bits 16 .. 47 of the product;
// the large section adds d itself.
__attribute__((target("avx2"))) void down2_sums_vector(int32_t* s, int32_t* y, const int16_t* in, int32_t n)
{
    const __m128i coef = _mm_set_epi32(0, 9872, 0, -25727);
    const __m128i first = _mm_set_epi32(0, 0, 0, -1);
    // Only words 0 and 2 carry state; the same layout is read back after the loop.
    __m128i st = _mm_set_epi32(0, s[1], 0, s[0]);
    for (int32_t k = 0; k < n; ++k) {
        int32_t pair;
        // Loads two samples as one 32-bit word without requiring alignment; the first lands in the
        // low half and so in branch 0.
        std::memcpy(&pair, in + 2 * k, sizeof pair);
        const __m128i v = _mm_slli_epi32(_mm_cvtepi16_epi64(_mm_cvtsi32_si128(pair)), 10);
        const __m128i d = _mm_sub_epi32(v, st);
        // The 64-bit shift brings bits 16 .. 47 of each product into the low word. The mask adds d
        // in branch 0 alone, matching allpass_large there and allpass_small in branch 1.
        const __m128i x = _mm_add_epi32(_mm_srli_epi64(_mm_mul_epi32(d, coef), 16), _mm_and_si128(d, first));
        const __m128i t = _mm_add_epi32(st, x);
        st = _mm_add_epi32(v, x);
        // The shuffle moves word 2 down to word 0, so the addition sums the two branches.
        y[k] = _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0x02)));
    }
    s[0] = _mm_cvtsi128_si32(st);
    s[1] = _mm_extract_epi32(st, 2);
}
#endif

}  // namespace

void silk_core_resample_down2(int32_t* s, int16_t* out, const int16_t* in, int32_t count)
{
    // The recursion sample by sample, the rounding a block at a time.
#if defined(SILK_DOWN2_VECTOR)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    // The state is worked on in a local copy and written back once after the last block; both
    // paths leave the same two words in it.
    int32_t s0[2] = {s[0], s[1]};
    for (int32_t k0 = 0; k0 < count / 2; k0 += down2_block) {
        // 960 input samples make 480 outputs, in blocks of 128, 128, 128 and 96.
        const int32_t n = silk_min32(down2_block, count / 2 - k0);
        int32_t y[down2_block];
        const int16_t* x = in + 2 * k0;
#if defined(SILK_DOWN2_VECTOR)
        if (avx2) {
            down2_sums_vector(s0, y, x, n);
        } else
#endif
        {
            for (int32_t k = 0; k < n; ++k) {
                y[k] = down2_sum(s0, silk_lshift32(x[2 * k], 10), silk_lshift32(x[2 * k + 1], 10));
            }
        }
        silk_core_round_to16(out + k0, y, 11, n);
    }
    s[0] = s0[0];
    s[1] = s0[1];
}

void silk_core_resample_down4(int32_t* s, int16_t* out, const int16_t* in, int32_t count)
{
    for (int32_t k = 0; k < count / 4; ++k) {
        const int16_t* x = in + 4 * k;
        // Averages neighbouring samples as the first halving: the sum shifted by 9 equals the mean
        // shifted by 10, so the 2x step sees its usual Q10 scale. The sum is formed in int and
        // can't overflow.
        out[k] = down2_step(s, silk_lshift32(x[0] + x[1], 9), silk_lshift32(x[2] + x[3], 9));
    }
}

// Computes y[k] = in[k] + a0 * y[k-1] + a1 * y[k-2], with s[0] holding the finished feedback for
// the next sample and s[1] the part for the one after. The output stays 32-bit Q8 so that rounding
// to 16 bits happens just once, after the FIR.
void silk_core_resample_ar2(int32_t* s, int32_t* out_q8, const int16_t* in, const int16_t* a_q14,
                            int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t y = silk_add32(s[0], silk_lshift32(in[k], 8));
        out_q8[k] = y;
        // Two extra bits turn the Q14 coefficient into Q16, which silk_mulw removes.
        const int32_t y4 = silk_lshift32(y, 2);
        // Takes the old s[1], so it has to come before the line that overwrites it.
        s[0] = silk_add32(s[1], silk_mulw(y4, a_q14[0]));
        s[1] = silk_mulw(y4, a_q14[1]);
    }
}

// Two cascaded second-order sections: o1 is the output of the first and the input of the second.
// The states are kept at a quarter of the signal scale, hence the shifts by 2 on the way in and
// out.
void silk_core_resample_arma4(int32_t* s, int16_t* out, const int16_t* in, const int16_t* c,
                              int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t u = silk_lshift32(in[k], 8);
        const int32_t o1 = silk_add32(u, silk_lshift32(s[0], 2));
        const int32_t o2 = silk_add32(o1, silk_lshift32(s[2], 2));
        s[0] = silk_add32(s[1], silk_add32(silk_mulw(u, c[0]), silk_mulw(o1, c[2])));
        s[2] = silk_add32(s[3], silk_add32(silk_mulw(o1, c[1]), silk_mulw(o2, c[4])));
        // The input from two samples back enters with weight exactly 1, so no coefficient is
        // stored for it. s[1] is written after s[0] has used its old value.
        s[1] = silk_add32(u >> 2, silk_mulw(o1, c[3]));
        s[3] = silk_add32(o1 >> 2, silk_mulw(o2, c[5]));
        out[k] = silk_sat16(silk_add32(128, silk_mulw(o2, c[6])) >> 8);
    }
}

// ---------------------------------------------------------------------------
// Main kernels
// ---------------------------------------------------------------------------

void silk_core_resample_copy(silk_core_resampler_state*, int16_t* out, const int16_t* in,
                             int32_t count)
{
    // memmove allows overlapping buffers; identical pointers or an empty block need no work.
    if (count > 0 && out != in) {
        std::memmove(out, in, static_cast<size_t>(count) * sizeof(int16_t));
    }
}

// Each batch is optionally halved, run through the all-pole section into buf behind 12 words of
// history, and then interpolated at the output positions.
void silk_core_resample_down_fir(silk_core_resampler_state* st, int16_t* out, const int16_t* in,
                                 int32_t count)
{
    constexpr int kHistory = 12;
    int32_t buf[kHistory + silk_resampler_max_batch];
    int16_t half[silk_resampler_max_batch / 2];
    std::memcpy(buf, st->fir_state, kHistory * sizeof(int32_t));
    const int16_t* rows = st->coef_table + 2;
    const int32_t step = st->inv_ratio_q16;
    int32_t n = 0;
    for (;;) {
        // An empty block passes through with n = 0 and puts the history back unchanged.
        n = silk_min32(count, st->batch_size);
        const int16_t* src = in;
        if (st->double_input) {
            silk_core_resample_down2(st->down2_state, half, in, n);
            src = half;
            n >>= 1;
        }
        silk_core_resample_ar2(st->iir_state, buf + kHistory, src, st->coef_table, n);
        const int32_t end = n << 16;
        if (st->fir_phases == 1) {
            out = silk_core_down_fir_symmetric(out, buf, rows, end, step);
        } else {
            out = silk_core_down_fir_polyphase(out, buf, rows, st->fir_phases, end, step);
        }
        in += n << st->double_input;
        // n was halved together with the input, so shifting it back gives the samples really
        // taken.
        count -= n << st->double_input;
        // With the 2x stage a single remaining sample can't form a pair, so the loop continues
        // only when at least two are left.
        if (count > st->double_input) {
            // Source and destination overlap when a batch has fewer than 12 filtered samples, so
            // memcpy would not do.
            std::memmove(buf, buf + n, kHistory * sizeof(int32_t));
        } else {
            break;
        }
    }
    std::memcpy(st->fir_state, buf + n, kHistory * sizeof(int32_t));
}

// The new samples come either from a 2x upsampler or, at the original rate, from the pole-zero
// low-pass; both write 16-bit samples behind six of history, which the interpolator then reads.
void silk_core_resample_iir_fir(silk_core_resampler_state* st, int16_t* out, const int16_t* in,
                                int32_t count)
{
    constexpr int kHistory = 6;
    int16_t buf[kHistory + 2 * silk_resampler_max_batch];
    for (int i = 0; i < kHistory; ++i) {
        buf[i] = static_cast<int16_t>(st->fir_state[i]);
    }
    const int32_t step = st->inv_ratio_q16;
    int32_t written = 0;
    for (;;) {
        const int32_t n = silk_min32(count, st->batch_size);
        if (st->double_input) {
            st->up2_kernel(st->iir_state, buf + kHistory, in, n);
        } else {
            silk_core_resample_arma4(st->iir_state, buf + kHistory, in, st->coef_table, n);
        }
        // The end is counted in samples after doubling, the unit in which the step is measured
        // too.
        out = silk_core_iir_fir_interpolate(out, buf, n << (16 + st->double_input), step);
        in += n;
        count -= n;
        written = n << st->double_input;
        if (count > 0) {
            std::memmove(buf, buf + written, kHistory * sizeof(int16_t));
        } else {
            break;
        }
    }
    // Saves the last six samples of buf, one per word, as the start of the next call.
    for (int i = 0; i < kHistory; ++i) {
        st->fir_state[i] = buf[written + i];
    }
}

// ---------------------------------------------------------------------------
// Set-up and run
// ---------------------------------------------------------------------------

int32_t silk_core_resampler_init(silk_core_resampler_state* st, int32_t in, int32_t out)
{
    std::memset(st, 0, sizeof(*st));
    // Set explicitly because the language does not promise that all-zero bytes are a null pointer.
    st->kernel = nullptr;
    st->up2_kernel = nullptr;
    st->coef_table = nullptr;
    st->pre_down_kernel = nullptr;
    st->post_up_kernel = nullptr;
    // Returns with check_value still 0, so a later run on this state is refused.
    if (in < 8000 || in > 192000 || out < 8000 || out > 192000) {
        return -1;
    }

    // The pre-stage brings the input to at most 48000 Hz, which keeps 10 ms within the 480-sample
    // buffers.
    if (in > 96000) {
        st->n_pre_down = 2;
        st->pre_down_kernel = silk_core_resample_down4;
    } else if (in > 48000) {
        st->n_pre_down = 1;
        st->pre_down_kernel = silk_core_resample_down2;
    }
    if (out > 96000) {
        st->n_post_up = 2;
        st->post_up_kernel = silk_core_resample_up4;
    } else if (out > 48000) {
        st->n_post_up = 1;
        st->post_up_kernel = silk_core_resample_up2;
    }
    if (st->pre_down_kernel != nullptr || st->post_up_kernel != nullptr) {
        // Shifting by 13 first and 3 later keeps 192000 << 13 below 2^31. The loop then raises the
        // ratio until it no longer falls short: 96000 to 16000 gives 10920, raised to 10923, so
        // that 960 samples yield 160 and not 159.
        st->ratio_q16 = ((out << 13) / in) << 3;
        while (silk_mulww(st->ratio_q16, in) < out) {
            ++st->ratio_q16;
        }
        // Taken before the rates are scaled down, since it counts the caller's samples.
        st->batch_size_pre_post = in / 100;
        in >>= st->n_pre_down;
        out >>= st->n_post_up;
    }

    st->batch_size = in / 100;
    // When 10 ms is not a whole number of samples, the batch covers whole ratio cycles instead, so
    // positions can restart at 0. 11025 to 16000 repeats every 441 inputs, and one such cycle
    // fits. If none fits, the batch is 480.
    if (in % 100 != 0) {
        const int32_t cycle = in / gcd(in, out);
        const int32_t cycles = silk_resampler_max_batch / cycle;
        st->batch_size = cycles > 0 ? cycles * cycle : silk_resampler_max_batch;
    }

    int32_t up2 = 0;
    int32_t down2 = 0;
    // General path for a ratio without its own table: double the rate, then interpolate. Above
    // 24000 Hz the shorter 2x filter is used.
    auto choose_iir_fir_up2 = [&]() {
        st->kernel = silk_core_resample_iir_fir;
        up2 = 1;
        st->up2_kernel = in > 24000 ? silk_core_resample_up2 : silk_core_resample_up2_hq;
    };
    if (out > in) {
        if (out == 2 * in) {
            st->kernel = up2_hq_main;
        } else {
            choose_iir_fir_up2();
        }
    } else if (out < in) {
        struct DownChoice {
            int32_t out_part;
            int32_t in_part;
            int32_t phases;
            int32_t down2;
            const int16_t* table;
            bool pole_zero;
        };
        static const DownChoice kChoices[] = {
            {3, 4, 3, 0, kDown3of4, false},
            {2, 3, 2, 0, kDown2of3, false},
            {1, 2, 1, 0, kDown1of2, false},
            {3, 8, 3, 0, kDown3of8, false},
            {1, 3, 1, 0, kDown1of3, false},
            {1, 4, 1, 1, kDown1of2, false},
            {1, 6, 1, 1, kDown1of3, false},
            {80, 441, 0, 0, kArma80of441, true},
            {120, 441, 0, 0, kArma120of441, true},
            {160, 441, 0, 0, kArma160of441, true},
            {240, 441, 0, 0, kArma240of441, true},
            {320, 441, 0, 0, kArma320of441, true},
        };
        const DownChoice* found = nullptr;
        for (const DownChoice& c : kChoices) {
            // Cross-multiplication tests the ratio exactly, without rounding: 441 * 16000 equals
            // 160 * 44100. The rates compared are those left after the pre- and post-stages.
            if (static_cast<int64_t>(c.in_part) * out == static_cast<int64_t>(c.out_part) * in) {
                found = &c;
                break;
            }
        }
        if (found == nullptr) {
            choose_iir_fir_up2();
        } else if (found->pole_zero) {
            // up2 stays 0 here, which makes the kernel run the pole-zero section instead of a 2x
            // stage.
            st->kernel = silk_core_resample_iir_fir;
            st->coef_table = found->table;
        } else {
            st->kernel = silk_core_resample_down_fir;
            st->fir_phases = found->phases;
            down2 = found->down2;
            st->coef_table = found->table;
        }
    } else {
        st->kernel = silk_core_resample_copy;
    }

    // At most one of the two is set, so a single flag serves both kernels.
    st->double_input = up2 | down2;
    // The step is measured at the rate the interpolator sees, hence the doubling or halving.
    // Rounding it up also fixes the output count: for 16000 to 12000, 120 steps of 87382 just pass
    // the end of 160 samples, while 87381 would allow a 121st output.
    st->inv_ratio_q16 = ((in << (14 + up2 - down2)) / out) << 2;
    while (silk_mulww(st->inv_ratio_q16, out << down2) < (in << up2)) {
        ++st->inv_ratio_q16;
    }
    // Written last, so it marks a completed set-up.
    st->check_value = silk_resampler_check_value;
    return 0;
}

int32_t silk_core_resample(silk_core_resampler_state* st, int16_t* out, const int16_t* in,
                           int32_t count)
{
    if (st->check_value != silk_resampler_check_value) {
        return -1;
    }
    if (st->pre_down_kernel == nullptr && st->post_up_kernel == nullptr) {
        // Without outer stages the kernel gets the whole block and splits it into batches where it
        // needs to.
        st->kernel(st, out, in, count);
        return 0;
    }
    int16_t work_in[silk_resampler_max_batch];
    int16_t work_out[silk_resampler_max_batch];
    while (count > 0) {
        const int32_t n = silk_min32(count, st->batch_size_pre_post);
        // Output samples at the caller's rate; shifted by n_post_up it is the number the main
        // kernel delivers to the last stage. From 16000 to 96000, 160 inputs give 960, and the
        // kernel makes 480 of them.
        const int32_t n_out = silk_mulw(st->ratio_q16, n);
        if (st->pre_down_kernel != nullptr) {
            st->pre_down_kernel(st->pre_down_state, work_in, in, n);
            if (st->post_up_kernel != nullptr) {
                st->kernel(st, work_out, work_in, n >> st->n_pre_down);
                st->post_up_kernel(st->post_up_state, out, work_out, n_out >> st->n_post_up);
            } else {
                st->kernel(st, out, work_in, n >> st->n_pre_down);
            }
        } else {
            st->kernel(st, work_out, in, n);
            st->post_up_kernel(st->post_up_state, out, work_out, n_out >> st->n_post_up);
        }
        in += n;
        out += n_out;
        count -= n;
    }
    return 0;
}
