// Signal-processing building blocks of the SILK codec.
#include "codecs/silk_codec/silk_primitives.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#endif

#include "codecs/silk_codec/silk_fixed.h"

namespace {

// Step of the sine recursion per window length 16 + 4k: round(65536 * pi / (L + 1)).
const int16_t kSineWindowStepQ16[27] = {
    12111, 9804, 8235, 7100, 6239, 5565, 5022, 4575, 4202, 3885, 3612, 3375, 3167, 2984,
    2820,  2674, 2542, 2422, 2313, 2214, 2123, 2038, 1961, 1889, 1822, 1760, 1702,
};

// The largest predictor coefficient (Q16) a stable filter may have: 0.99975.
constexpr int32_t kMaxStableCoefQ16 = 65520;

// The magnitude is taken in 64 bits because the negation of the smallest 32-bit value does not fit
// 32.
bool beyond_stable(int32_t a_q16)
{
    const int64_t m = a_q16 < 0 ? -static_cast<int64_t>(a_q16) : a_q16;
    return m > kMaxStableCoefQ16;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
// The target attribute lets these functions be built without enabling AVX2 for the whole file, so
// each call must sit behind the run-time check silk_cpu_has_avx2.
#define SILK_PRIMITIVES_AVX2 1
// floor(a · b / 2^32) in each lane: the even lanes' 64-bit products shifted
// down to the low words, blended with the odd lanes' high words.
__attribute__((target("avx2"))) inline __m256i mulhi8(__m256i a, __m256i b)
{
    // The logical shift is enough, as only the low word of each lane survives the blend. The odd
    // products already have their high words in the odd positions.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), b);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// The recursion below, sixteen lanes at a time, for n <= 16: the rows sit
// 16 words into buffers with 16 zero words before them, so the reversed
// reads a[k - 1 - j] of lanes past k stay inside; those lanes' results are
// never read. With |a[k]| <= 65520, m1 is at least about 2^19, so m2 stays
// below 2^27 and its shift 16 - h is 2 or more.
__attribute__((target("avx2"))) int32_t inverse_pred_gain_avx2(int32_t* inv_gain_q30, const int32_t* coefs,
                                                               int32_t n)
{
    alignas(32) int32_t padded[2][32] = {};
    std::memcpy(padded[0] + 16, coefs, static_cast<size_t>(n) * sizeof(int32_t));
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int32_t g = 1 << 30;
    int row = 0;
    // Step-down recursion: each pass removes the highest coefficient and leaves the predictor of
    // one order less, while g collects the product of 1 - rc * rc in Q30.
    for (int32_t k = n - 1; k > 0; --k) {
        const int32_t* a = padded[row] + 16;
        if (beyond_stable(a[k])) {
            *inv_gain_q30 = g;
            return 1;
        }
        // Q16 to Q31 with the sign turned, which gives the reflection coefficient. The stability
        // check before it keeps the shift from overflowing.
        const int32_t rc = silk_neg32(silk_lshift32(a[k], 15));
        const int32_t m1 = ((1 << 30) - 1) - silk_mulhi(rc, rc);
        int32_t m2 = silk_core_inverse_varq(m1, 46);
        g = silk_lshift32(silk_mulhi(g, m1), 2);
        // Normalises the reciprocal so that mulhi keeps as many bits as possible; the shift of 16
        // - h brings the result back to Q16. For a coefficient of 0.5, m1 is about 0.75, m2 about
        // 87381 (4/3 in Q16), h is 14 and the final shift 2.
        const int h = silk_clz32(m2) - 1;
        m2 = silk_lshift32(m2, h);
        int32_t* next = padded[row ^ 1] + 16;
        const __m256i rcv = _mm256_set1_epi32(rc);
        const __m256i m2v = _mm256_set1_epi32(m2);
        const __m128i shift = _mm_cvtsi32_si128(16 - h);
        for (int32_t j = 0; j < k; j += 8) {
            const __m256i aj = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j));
            const __m256i back = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k - 8 - j)), reverse);
            const __m256i v = _mm256_sub_epi32(aj, _mm256_slli_epi32(mulhi8(back, rcv), 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(next + j), _mm256_sll_epi32(mulhi8(v, m2v), shift));
        }
        row ^= 1;
    }
    // At order one there is nothing left to step down, so only the check and the last factor of
    // the gain remain.
    const int32_t a0 = padded[row][16];
    if (beyond_stable(a0)) {
        *inv_gain_q30 = g;
        return 1;
    }
    const int32_t rc = silk_neg32(silk_lshift32(a0, 15));
    g = silk_lshift32(silk_mulhi(g, ((1 << 30) - 1) - silk_mulhi(rc, rc)), 2);
    *inv_gain_q30 = g;
    return 0;
}
#endif

// Shared part of both inverse prediction gains; rows[n & 1] holds the
// coefficients in Q16.
int32_t inverse_pred_gain_q16(int32_t* inv_gain_q30, int32_t rows[2][silk_max_order], int32_t n)
{
    // Returns 0 for a stable filter and 1 as soon as a coefficient exceeds the limit; in that case
    // the gain collected so far is stored. An empty filter counts as stable with a gain of 1.0 in
    // Q30.
    int32_t g = 1 << 30;
    if (n <= 0) {
        *inv_gain_q30 = g;
        return 0;
    }
    int row = n & 1;
#if defined(SILK_PRIMITIVES_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    // The vector version's padded rows have room for 16 coefficients; longer filters take the
    // scalar loop.
    if (avx2 && n <= 16) {
        return inverse_pred_gain_avx2(inv_gain_q30, rows[row], n);
    }
#endif
    for (int32_t k = n - 1; k > 0; --k) {
        const int32_t* a = rows[row];
        if (beyond_stable(a[k])) {
            *inv_gain_q30 = g;
            return 1;
        }
        const int32_t rc = silk_neg32(silk_lshift32(a[k], 15));
        const int32_t m1 = ((1 << 30) - 1) - silk_mulhi(rc, rc);
        int32_t m2 = silk_core_inverse_varq(m1, 46);
        g = silk_lshift32(silk_mulhi(g, m1), 2);
        const int h = silk_clz32(m2) - 1;
        m2 = silk_lshift32(m2, h);
        // The new row needs a[j] and a[k - 1 - j] of the old one, so writing in place would
        // destroy values still to be read. The two rows swap roles after each pass.
        int32_t* next = rows[row ^ 1];
        for (int32_t j = 0; j < k; ++j) {
            // The product of Q16 and Q31 is Q15 after mulhi, so it is doubled before the
            // subtraction in Q16.
            const int32_t v = silk_sub32(a[j], silk_lshift32(silk_mulhi(a[k - 1 - j], rc), 1));
            next[j] = silk_lshift32(silk_mulhi(v, m2), 16 - h);
        }
        row ^= 1;
    }
    const int32_t* a = rows[row];
    if (beyond_stable(a[0])) {
        *inv_gain_q30 = g;
        return 1;
    }
    const int32_t rc = silk_neg32(silk_lshift32(a[0], 15));
    g = silk_lshift32(silk_mulhi(g, ((1 << 30) - 1) - silk_mulhi(rc, rc)), 2);
    *inv_gain_q30 = g;
    return 0;
}

}  // namespace

// Subtracts the short-term prediction from each sample. state holds the last inputs newest first
// and is updated for the next call, so a signal may be passed in pieces. Since each input is read
// before its output is stored, in and out may be the same array.
void silk_core_lpc_analysis(const int16_t* in, const int16_t* b_q12, int16_t* state, int16_t* out,
                            int32_t len, int32_t order)
{
    // A work buffer holds the state (oldest first) followed by the input, in
    // blocks; the predictions of a block are computed together.
    constexpr int32_t block = 256;
    int16_t buf[silk_max_order + block];
    int32_t pred[block];
    for (int32_t j = 0; j < order; ++j) {
        buf[j] = state[order - 1 - j];
    }
    for (int32_t start = 0; start < len; start += block) {
        const int32_t n = len - start < block ? len - start : block;
        for (int32_t k = 0; k < n; ++k) {
            buf[order + k] = in[start + k];
        }
        silk_core_fir_wrap(pred, buf + order, b_q12, order, n);
        for (int32_t k = 0; k < n; ++k) {
            // The sample is raised to Q12 to match the prediction; the difference saturates
            // instead of wrapping.
            const int32_t d = silk_sub_sat(in[start + k] * 4096, pred[k]);
            out[start + k] = silk_sat16(silk_rshift_round(d, 12));
        }
        // Keeps the last order inputs as history of the next block. Copying upwards is right even
        // when n is smaller than order and the ranges overlap, because each source lies ahead of
        // its destination.
        for (int32_t j = 0; j < order; ++j) {
            buf[j] = buf[n + j];
        }
    }
    for (int32_t j = 0; j < order; ++j) {
        state[j] = buf[order - 1 - j];
    }
}

// Computes min(n, count) lags and leaves further entries of results untouched. All lags share one
// shift, reported in scale: positive means the values were shifted right, negative left.
void silk_core_autocorrelation(int32_t* results, int32_t* scale, const int16_t* in, int32_t n,
                               int32_t count)
{
    const int32_t lags = n < count ? n : count;
    // The added 1 keeps the energy above zero, so silence needs no special case: e = 1 gives a
    // shift of -28, results[0] = 2^28 and zeros for the other lags.
    const int64_t e = 1 + silk_core_inner_product64(in, in, n);
    // Leaves lag 0 with 29 significant bits. No other lag is larger in magnitude than the energy,
    // so the same shift fits them all.
    const int shift = 35 - silk_core_clz64(e);
    *scale = shift;
    if (lags <= 0) {
        return;
    }
    if (shift > 0) {
        results[0] = static_cast<int32_t>(e >> shift);
        for (int32_t i = 1; i < lags; ++i) {
            results[i] = static_cast<int32_t>(silk_core_inner_product64(in, in + i, n - i) >> shift);
        }
    } else {
        // A shift of zero or less means the energy has at most 29 bits, so 32-bit inner products
        // cannot overflow here.
        results[0] = silk_lshift32(static_cast<int32_t>(static_cast<uint32_t>(e)), -shift);
        for (int32_t i = 1; i < lags; ++i) {
            results[i] = silk_lshift32(silk_core_inner_product(in, in + i, n - i), -shift);
        }
    }
}

namespace {

// The window's weights (Q16) for one type and length, from the recursion.
void sine_weights(int32_t* w, int32_t type, int32_t len)
{
    // Lengths are multiples of 4 from 16 to 120, which map to entries 0 to 26.
    const int32_t f = kSineWindowStepQ16[(len >> 2) - 4];
    // c is minus the squared step. The recursion next = 2 * s - previous + c * s follows sin and
    // cos because 2 * cos(f) is about 2 - f * f.
    const int32_t c = silk_mulw(f, -f);
    int32_t s0;
    int32_t s1;
    // Type 1 rises from 0 as a sine, the other type falls from 1.0 as a cosine with cos(f) taken
    // as 1 - f * f / 2. Both cover about a quarter period over the window.
    if (type == 1) {
        s0 = 0;
        s1 = f + (len >> 3);
    } else {
        s0 = 65536;
        s1 = 65536 + (c >> 1) + (len >> 4);
    }
    for (int32_t k = 0; k < len; k += 4) {
        // The recursion advances once per two samples; the samples between are averages of its
        // neighbouring values.
        w[k] = (s0 + s1) >> 1;
        w[k + 1] = s1;
        s0 = silk_mulw(s1, c) + 2 * s1 - s0 + 1;
        // Rounding could carry the recursion past 1.0 near the peak, so it is held at 65536.
        s0 = silk_min32(s0, 65536);
        w[k + 2] = (s0 + s1) >> 1;
        w[k + 3] = s0;
        s1 = silk_mulw(s0, c) + 2 * s0 - s1;
        s1 = silk_min32(s1, 65536);
    }
}

constexpr int32_t sine_lengths = sizeof kSineWindowStepQ16 / sizeof kSineWindowStepQ16[0];
constexpr int32_t sine_max_length = 4 * (sine_lengths + 3);

// Every type and length once, at first use.
struct sine_table {
    // First index 0 is type 1 and 1 is type 2; the second is len / 4 - 4. Shorter windows fill
    // only the start of their row.
    int32_t w[2][sine_lengths][sine_max_length];
    bool within_q16 = true;  // every weight in 0 .. 2^16
    sine_table()
    {
        for (int32_t t = 0; t < 2; ++t) {
            for (int32_t i = 0; i < sine_lengths; ++i) {
                sine_weights(w[t][i], t + 1, 4 * (i + 4));
                for (int32_t k = 0; k < 4 * (i + 4); ++k) {
                    within_q16 = within_q16 && w[t][i][k] >= 0 && w[t][i][k] <= 65536;
                }
            }
        }
    }
};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_SINE_AVX2 1
// out = lo16(silk_mulw(w, x)) eight at a time: for a weight in 0 .. 2^16,
// w * x fits 32 bits and (w * x) >> 16 fits 16 (the pack never saturates).
__attribute__((target("avx2"))) void sine_apply_avx2(int16_t* out, const int16_t* in, const int32_t* w,
                                                     int32_t len)
{
    int32_t k = 0;
    for (; k + 8 <= len; k += 8) {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + k));
        // The extreme product, 65536 * -32768 = -2^31, still fits a 32-bit lane. This is why the
        // caller checks within_q16 first.
        const __m256i p = _mm256_srai_epi32(_mm256_mullo_epi32(v, x), 16);
        // The 256-bit pack works within each half and would interleave the samples; packing the
        // two halves as 128-bit vectors keeps their order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packs_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1)));
    }
    for (; k < len; ++k) {
        out[k] = static_cast<int16_t>(static_cast<uint16_t>(silk_mulw(w[k], in[k])));
    }
}
#endif

}  // namespace

void silk_core_sine_window(int16_t* out, const int16_t* in, int32_t type, int32_t len)
{
    // Built on the first call; C++ guarantees that concurrent first calls initialise a local
    // static once.
    static const sine_table table;
    const int32_t* w = table.w[type == 1 ? 0 : 1][(len >> 2) - 4];
#if defined(SILK_SINE_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && table.within_q16) {
        sine_apply_avx2(out, in, w, len);
        return;
    }
#endif
    for (int32_t k = 0; k < len; ++k) {
        out[k] = static_cast<int16_t>(static_cast<uint16_t>(silk_mulw(w[k], in[k])));
    }
}

// Reflection coefficients in Q15 from order + 1 correlations by the Schur recursion. The return
// value is the remaining prediction error energy, on the normalised scale set up below and not on
// that of the input.
int32_t silk_core_schur(int16_t* rc_q15, const int32_t* correlations, int32_t order)
{
    int32_t col[silk_max_order + 1][2];
    // Scales the correlations so that lag 0 has exactly two leading zeros, which leaves headroom
    // for the doubling in the recursion.
    const int lz = silk_clz32(correlations[0]);
    for (int32_t i = 0; i <= order; ++i) {
        int32_t v = correlations[i];
        if (lz < 2) {
            v >>= 1;
        } else if (lz > 2) {
            v = silk_lshift32(v, lz - 2);
        }
        col[i][0] = v;
        col[i][1] = v;
    }
    for (int32_t k = 0; k < order; ++k) {
        // Dividing by the energy shifted down by 15 yields Q15 directly; the lower bound of 1
        // prevents a division by zero. With correlations 2^29 and 2^28, div is 2^14, rc is -16384
        // (-0.5) and the energy drops to 0.75 * 2^29.
        const int32_t div = silk_max32(col[0][1] >> 15, 1);
        const int64_t q = -static_cast<int64_t>(col[k + 1][0] / div);
        const int32_t rc = static_cast<int32_t>(q > 32767 ? 32767 : (q < -32768 ? -32768 : q));
        rc_q15[k] = static_cast<int16_t>(rc);
        for (int32_t n = 0; n < order - k; ++n) {
            // Both old values are saved first because each column's update uses the other column
            // before its change.
            const int32_t t1 = col[n + k + 1][0];
            const int32_t t2 = col[n][1];
            col[n + k + 1][0] = silk_add32(t1, silk_mulw(silk_lshift32(t2, 1), rc));
            col[n][1] = silk_add32(t2, silk_mulw(silk_lshift32(t1, 1), rc));
        }
    }
    return col[0][1];
}

namespace {

#if defined(SILK_PRIMITIVES_AVX2)
#define SILK_SCHUR_AVX2 1
// One step of the recursion below for n = 0 .. count - 1, eight at a time;
// the lanes past count change only entries no later step reads (the arrays
// have room for them).
__attribute__((target("avx2"))) void schur_step_avx2(int32_t* a, int32_t* b, int32_t rc31, int32_t count)
{
    const __m256i r = _mm256_set1_epi32(rc31);
    for (int32_t n = 0; n < count; n += 8) {
        // Both loads precede both stores, as each column is updated from the other's old values.
        const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + n));
        const __m256i t2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + n));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + n),
                            _mm256_add_epi32(t1, mulhi8(_mm256_slli_epi32(t2, 1), r)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + n),
                            _mm256_add_epi32(t2, mulhi8(_mm256_slli_epi32(t1, 1), r)));
    }
}
#endif

}  // namespace

// The same recursion with Q31 coefficients inside and Q16 results. The correlations are used as
// they come and are doubled in the loop, so they must stay below 2^30, which the 29 bits left by
// silk_core_autocorrelation satisfy.
int32_t silk_core_schur64(int32_t* rc_q16, const int32_t* correlations, int32_t order)
{
    // Without energy there is nothing to predict: all coefficients become zero, which also avoids
    // a division by zero.
    if (correlations[0] <= 0) {
        for (int32_t k = 0; k < order; ++k) {
            rc_q16[k] = 0;
        }
        return 0;
    }
    // The two columns of the recursion, with room for a vector's overhang.
    int32_t a[silk_max_order + 1 + 8] = {};
    int32_t b[silk_max_order + 1 + 8] = {};
    for (int32_t i = 0; i <= order; ++i) {
        a[i] = correlations[i];
        b[i] = correlations[i];
    }
#if defined(SILK_SCHUR_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    for (int32_t k = 0; k < order; ++k) {
        const int32_t rc31 = silk_core_div_varq(silk_neg32(a[k + 1]), b[0], 31);
        rc_q16[k] = silk_rshift_round(rc31, 15);
#if defined(SILK_SCHUR_AVX2)
        if (avx2) {
            schur_step_avx2(a + k + 1, b, rc31, order - k);
            continue;
        }
#endif
        for (int32_t n = 0; n < order - k; ++n) {
            const int32_t t1 = a[n + k + 1];
            const int32_t t2 = b[n];
            a[n + k + 1] = silk_add32(t1, silk_mulhi(silk_lshift32(t2, 1), rc31));
            b[n] = silk_add32(t2, silk_mulhi(silk_lshift32(t1, 1), rc31));
        }
    }
    return b[0];
}

void silk_core_k_to_a(int32_t* a_q24, const int16_t* rc_q15, int32_t order)
{
    int32_t t[silk_max_order];
    for (int32_t k = 0; k < order; ++k) {
        // A copy is needed because the update reads the old coefficients in reverse order while
        // overwriting them.
        for (int32_t n = 0; n < k; ++n) {
            t[n] = a_q24[n];
        }
        for (int32_t n = 0; n < k; ++n) {
            a_q24[n] = silk_add32(a_q24[n], silk_mulw(silk_lshift32(t[k - 1 - n], 1), rc_q15[k]));
        }
        a_q24[k] = -512 * rc_q15[k];
    }
}

#if defined(SILK_SCHUR_AVX2)
namespace {

// The recursion below, eight coefficients at a time: silk_mulww in eight
// lanes is the even lanes' products shifted down and the odd lanes' shifted
// up into place. t keeps eight zeros ahead of the copy, so the reversed
// loads stay inside it; the lanes past k change entries set afterwards or
// never copied out.
__attribute__((target("avx2"))) void k_to_a_q16_avx2(int32_t* a_q24, const int32_t* rc_q16, int32_t order)
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int32_t a[silk_max_order + 8] = {};
    int32_t t[8 + silk_max_order] = {};
    for (int32_t k = 0; k < order; ++k) {
        const __m256i r = _mm256_set1_epi32(rc_q16[k]);
        for (int32_t n = 0; n < k; ++n) {
            t[8 + n] = a[n];
        }
        for (int32_t n = 0; n < k; n += 8) {
            // Lane j holds t[k - 1 - n - j].
            const __m256i x = _mm256_permutevar8x32_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + k - n)), reverse);
            const __m256i pe = _mm256_mul_epi32(x, r);
            const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), r);
            const __m256i p = _mm256_blend_epi32(_mm256_srli_epi64(pe, 16), _mm256_slli_epi64(po, 16), 0xAA);
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + n));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + n), _mm256_add_epi32(v, p));
        }
        // Set after the vector loop, whose lanes past k also store to this entry.
        a[k] = silk_mul32(-256, rc_q16[k]);
    }
    // The vector stores may run past order, so they go to a padded local array and only order
    // values reach the caller.
    for (int32_t n = 0; n < order; ++n) {
        a_q24[n] = a[n];
    }
}

}  // namespace
#endif

void silk_core_k_to_a_q16(int32_t* a_q24, const int32_t* rc_q16, int32_t order)
{
#if defined(SILK_SCHUR_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    // The vector version's local arrays are sized for silk_max_order.
    if (avx2 && order <= silk_max_order) {
        k_to_a_q16_avx2(a_q24, rc_q16, order);
        return;
    }
#endif
    int32_t t[silk_max_order];
    for (int32_t k = 0; k < order; ++k) {
        for (int32_t n = 0; n < k; ++n) {
            t[n] = a_q24[n];
        }
        for (int32_t n = 0; n < k; ++n) {
            a_q24[n] = silk_add32(a_q24[n], silk_mulww(t[k - 1 - n], rc_q16[k]));
        }
        a_q24[k] = silk_mul32(-256, rc_q16[k]);
    }
}

namespace {

constexpr int32_t biquad_block = 64;

// The input's terms silk_mulw(b[j], x[k]) for the three taps.
void biquad_taps(int32_t (*t)[biquad_block], const int16_t* x, const int32_t* b_q28, int32_t n)
{
    for (int32_t k = 0; k < n; ++k) {
        for (int32_t j = 0; j < 3; ++j) {
            t[j][k] = silk_mulw(b_q28[j], x[k]);
        }
    }
}

// out[k] = sat16(sat32((y[k] + 16383) >> 14)), taken in 64 bits.
void biquad_output(int16_t* out, const int32_t* y, int32_t n)
{
    // Adding 16383 before the shift rounds up: y = 1 gives 1, while y = 0 and y = -1 give 0. The
    // 64-bit sum cannot overflow for y near the 32-bit maximum.
    for (int32_t k = 0; k < n; ++k) {
        out[k] = silk_sat16(silk_sat32((static_cast<int64_t>(y[k]) + 16383) >> 14));
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_BIQUAD_AVX2 1
// Eight at a time. With b = hi * 2^16 + lo (0 <= lo < 2^16) and a 16-bit x,
// (b * x) >> 16 = hi * x + ((lo * x) >> 16), both products within 32 bits.
__attribute__((target("avx2"))) void biquad_taps_avx2(int32_t (*t)[biquad_block], const int16_t* x,
                                                      const int32_t* b_q28, int32_t n)
{
    __m256i hi[3];
    __m256i lo[3];
    for (int32_t j = 0; j < 3; ++j) {
        hi[j] = _mm256_set1_epi32(b_q28[j] >> 16);
        lo[j] = _mm256_set1_epi32(b_q28[j] & 0xFFFF);
    }
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)));
        for (int32_t j = 0; j < 3; ++j) {
            const __m256i p = _mm256_add_epi32(_mm256_mullo_epi32(hi[j], v),
                                               _mm256_srai_epi32(_mm256_mullo_epi32(lo[j], v), 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t[j] + k), p);
        }
    }
    for (; k < n; ++k) {
        for (int32_t j = 0; j < 3; ++j) {
            t[j][k] = silk_mulw(b_q28[j], x[k]);
        }
    }
}

// (y + 16383) >> 14 in 64 bits is (y >> 14) plus one where the low 14 bits
// are not all zero; that fits 32 bits, and the pack saturates to 16.
__attribute__((target("avx2"))) void biquad_output_avx2(int16_t* out, const int32_t* y, int32_t n)
{
    const __m256i low_bits = _mm256_set1_epi32(16383);
    const __m256i zero = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + k));
        // The comparison yields -1 where low bits are set, so subtracting it adds the one. Masked
        // values are never negative, which makes the signed comparison valid.
        const __m256i up = _mm256_cmpgt_epi32(_mm256_and_si256(v, low_bits), zero);
        const __m256i r = _mm256_sub_epi32(_mm256_srai_epi32(v, 14), up);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
    biquad_output(out + k, y + k, n - k);
}
#endif

}  // namespace

// Second-order filter in transposed form; s0 and s1 carry the delayed sums from sample to sample
// and, through state, from call to call. Each block reads its input before writing its output, so
// in and out may be the same array.
void silk_core_biquad_alt(const int16_t* in, const int32_t* b_q28, const int32_t* a_q28,
                          int32_t* state, int16_t* out, int32_t len)
{
    // The negated feedback coefficients are split into 14 low bits and an upper part, because the
    // multiplier takes 16 bits on one side. The upper part fits when the negated coefficient lies
    // in [-2, 2): 1.5 in Q28 gives 24576 and no low bits.
    const int32_t al0 = silk_neg32(a_q28[0]) & 0x3FFF;
    const int32_t au0 = silk_lo16(silk_neg32(a_q28[0]) >> 14);
    const int32_t al1 = silk_neg32(a_q28[1]) & 0x3FFF;
    const int32_t au1 = silk_lo16(silk_neg32(a_q28[1]) >> 14);
#if defined(SILK_BIQUAD_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    int32_t s0 = state[0];
    int32_t s1 = state[1];
    // In blocks: the input's terms first, then the recursion, then the output
    // rounding (only the recursion is sample by sample).
    for (int32_t k0 = 0; k0 < len; k0 += biquad_block) {
        const int32_t n = silk_min32(biquad_block, len - k0);
        int32_t taps[3][biquad_block];
        int32_t y[biquad_block];
#if defined(SILK_BIQUAD_AVX2)
        if (avx2) {
            biquad_taps_avx2(taps, in + k0, b_q28, n);
        } else
#endif
        {
            biquad_taps(taps, in + k0, b_q28, n);
        }
        for (int32_t k = 0; k < n; ++k) {
            // The state and the tap products are in Q12, the output value v in Q14; the output
            // step removes those 14 bits.
            const int32_t v = silk_lshift32(silk_add32(s0, taps[0][k]), 2);
            int32_t s = silk_add32(s1, silk_rshift_round(silk_mulw(v, al0), 14));
            s = silk_add32(s, silk_mulw(v, au0));
            // s0 takes in the old s1, so it must be computed before s1 is replaced.
            s0 = silk_add32(s, taps[1][k]);
            s = silk_add32(silk_rshift_round(silk_mulw(v, al1), 14), silk_mulw(v, au1));
            s1 = silk_add32(s, taps[2][k]);
            y[k] = v;
        }
#if defined(SILK_BIQUAD_AVX2)
        if (avx2) {
            biquad_output_avx2(out + k0, y, n);
        } else
#endif
        {
            biquad_output(out + k0, y, n);
        }
    }
    state[0] = s0;
    state[1] = s1;
}

// Moves the k smallest of l values to the front in increasing order and records their original
// positions in index. Entries from k on are not sorted, and values pushed out of the front are
// lost. Needs 1 <= k <= l. Equal values keep their original order because the comparisons are
// strict.
void silk_core_sort_partial(int32_t* values, int32_t* index, int32_t l, int32_t k)
{
    for (int32_t i = 0; i < k; ++i) {
        index[i] = i;
    }
    for (int32_t i = 1; i < k; ++i) {
        const int32_t v = values[i];
        int32_t j = i - 1;
        for (; j >= 0 && v < values[j]; --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    }
    for (int32_t i = k; i < l; ++i) {
        const int32_t v = values[i];
        // Only a value below the current k-th enters, and that k-th drops out. For {5, 3, 9, 1}
        // and k = 2 the front is {3, 5}; 9 is skipped, 1 enters, leaving {1, 3} with indexes {3,
        // 1}.
        if (v < values[k - 1]) {
            int32_t j = k - 2;
            for (; j >= 0 && v < values[j]; --j) {
                values[j + 1] = values[j];
                index[j + 1] = index[j];
            }
            values[j + 1] = v;
            index[j + 1] = i;
        }
    }
}

// The mirror image of silk_core_sort_partial for 16-bit values: the k largest in decreasing order,
// under the same conditions on k.
void silk_core_sort_decreasing16(int16_t* values, int32_t* index, int32_t l, int32_t k)
{
    for (int32_t i = 0; i < k; ++i) {
        index[i] = i;
    }
    for (int32_t i = 1; i < k; ++i) {
        const int16_t v = values[i];
        int32_t j = i - 1;
        for (; j >= 0 && v > values[j]; --j) {
            values[j + 1] = values[j];
            index[j + 1] = index[j];
        }
        values[j + 1] = v;
        index[j + 1] = i;
    }
    for (int32_t i = k; i < l; ++i) {
        const int16_t v = values[i];
        if (v > values[k - 1]) {
            int32_t j = k - 2;
            for (; j >= 0 && v > values[j]; --j) {
                values[j + 1] = values[j];
                index[j + 1] = index[j];
            }
            values[j + 1] = v;
            index[j + 1] = i;
        }
    }
}

// Insertion sort of the whole array in place. The work grows with the square of count for
// unordered input, so it suits short vectors.
void silk_core_sort_increasing(int32_t* values, int32_t count)
{
    for (int32_t i = 1; i < count; ++i) {
        const int32_t v = values[i];
        int32_t j = i - 1;
        for (; j >= 0 && v < values[j]; --j) {
            values[j + 1] = values[j];
        }
        values[j + 1] = v;
    }
}

// Multiplies a[i] by the chirp to the power i + 1, which pulls the filter's poles towards zero for
// a chirp below 1.0.
void silk_core_bwexpand(int16_t* a, int32_t n, int32_t chirp_q16)
{
    if (n <= 0) {
        return;
    }
    const int32_t step = chirp_q16 - 65536;
    int32_t c = chirp_q16;
    for (int32_t i = 0; i < n - 1; ++i) {
        a[i] = static_cast<int16_t>(static_cast<uint16_t>(silk_rshift_round(silk_mul32(c, a[i]), 16)));
        // Adds c * (chirp - 1) because c * chirp itself would overflow 32 bits: 64880 squared
        // exceeds 2^31. With that chirp the step is -656 and c goes from 64880 to 64231, about
        // 0.98.
        c = silk_add32(c, silk_rshift_round(silk_mul32(c, step), 16));
    }
    // The last coefficient stands outside the loop, as no further power is needed.
    a[n - 1] = static_cast<int16_t>(
        static_cast<uint16_t>(silk_rshift_round(silk_mul32(c, a[n - 1]), 16)));
}

// The same expansion for 32-bit coefficients. The Q16 factor drops out in the multiplication, so a
// keeps whatever Q format it has.
void silk_core_bwexpand32(int32_t* a, int32_t n, int32_t chirp_q16)
{
    if (n <= 0) {
        return;
    }
    int32_t c = chirp_q16;
    for (int32_t i = 0; i < n - 1; ++i) {
        a[i] = silk_mulww(a[i], c);
        c = silk_mulww(chirp_q16, c);
    }
    a[n - 1] = silk_mulww(a[n - 1], c);
}

int32_t silk_core_inverse_pred_gain_q12(int32_t* inv_gain_q30, const int16_t* a_q12, int32_t n)
{
    int32_t rows[2][silk_max_order];
    for (int32_t k = 0; k < n; ++k) {
        // Q12 to Q16, placed in row n & 1, where the shared recursion starts reading.
        rows[n & 1][k] = a_q12[k] * 16;
    }
    return inverse_pred_gain_q16(inv_gain_q30, rows, n);
}

int32_t silk_core_inverse_pred_gain_q24(int32_t* inv_gain_q30, const int32_t* a_q24, int32_t n)
{
    int32_t rows[2][silk_max_order];
    for (int32_t k = 0; k < n; ++k) {
        // Q24 to Q16 with rounding, so the lowest 8 bits do not take part in the stability
        // decision.
        rows[n & 1][k] = silk_rshift_round(a_q24[k], 8);
    }
    return inverse_pred_gain_q16(inv_gain_q30, rows, n);
}

#if defined(SILK_BIQUAD_AVX2)
namespace {

// Eight at a time: the rounding shift is (v >> (shift - 1)) + 1 >> 1, the
// saturating pack silk_sat16.
__attribute__((target("avx2"))) void round_to16_avx2(int16_t* out, const int32_t* v, int32_t shift, int32_t n)
{
    const __m256i one = _mm256_set1_epi32(1);
    // The first shift is one less than the full one, so shift must be at least 1.
    const __m128i first = _mm_cvtsi32_si128(shift - 1);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        // Halves round upwards: 24 with a shift of 4 is 1.5 and gives (3 + 1) >> 1 = 2, while -24
        // gives (-3 + 1) >> 1 = -1.
        x = _mm256_srai_epi32(_mm256_add_epi32(_mm256_sra_epi32(x, first), one), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
    }
    for (; i < n; ++i) {
        out[i] = silk_sat16(silk_rshift_round(v[i], shift));
    }
}

}  // namespace
#endif

// Scales n values down by shift bits with rounding and saturates them to 16 bits; the vector and
// scalar paths use the same rounding.
void silk_core_round_to16(int16_t* out, const int32_t* v, int32_t shift, int32_t n)
{
#if defined(SILK_BIQUAD_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        round_to16_avx2(out, v, shift, n);
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
        out[i] = silk_sat16(silk_rshift_round(v[i], shift));
    }
}
