// Signal-processing building blocks of the SILK codec.
#include "codecs/silk_codec/silk_primitives.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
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

bool beyond_stable(int32_t a_q16)
{
    const int64_t m = a_q16 < 0 ? -static_cast<int64_t>(a_q16) : a_q16;
    return m > kMaxStableCoefQ16;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SILK_PRIMITIVES_AVX2 1
// floor(a · b / 2^32) in each lane: the even lanes' 64-bit products shifted
// down to the low words, blended with the odd lanes' high words.
__attribute__((target("avx2"))) inline __m256i mulhi8(__m256i a, __m256i b)
{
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
    for (int32_t k = n - 1; k > 0; --k) {
        const int32_t* a = padded[row] + 16;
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
    int32_t g = 1 << 30;
    if (n <= 0) {
        *inv_gain_q30 = g;
        return 0;
    }
    int row = n & 1;
#if defined(SILK_PRIMITIVES_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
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
        int32_t* next = rows[row ^ 1];
        for (int32_t j = 0; j < k; ++j) {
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
            const int32_t d = silk_sub_sat(in[start + k] * 4096, pred[k]);
            out[start + k] = silk_sat16(silk_rshift_round(d, 12));
        }
        for (int32_t j = 0; j < order; ++j) {
            buf[j] = buf[n + j];
        }
    }
    for (int32_t j = 0; j < order; ++j) {
        state[j] = buf[order - 1 - j];
    }
}

void silk_core_autocorrelation(int32_t* results, int32_t* scale, const int16_t* in, int32_t n,
                               int32_t count)
{
    const int32_t lags = n < count ? n : count;
    const int64_t e = 1 + silk_core_inner_product64(in, in, n);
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
        results[0] = silk_lshift32(static_cast<int32_t>(static_cast<uint32_t>(e)), -shift);
        for (int32_t i = 1; i < lags; ++i) {
            results[i] = silk_lshift32(silk_core_inner_product(in, in + i, n - i), -shift);
        }
    }
}

void silk_core_sine_window(int16_t* out, const int16_t* in, int32_t type, int32_t len)
{
    const int32_t f = kSineWindowStepQ16[(len >> 2) - 4];
    const int32_t c = silk_mulw(f, -f);
    int32_t s0;
    int32_t s1;
    if (type == 1) {
        s0 = 0;
        s1 = f + (len >> 3);
    } else {
        s0 = 65536;
        s1 = 65536 + (c >> 1) + (len >> 4);
    }
    auto weigh = [](int32_t w, int16_t x) {
        return static_cast<int16_t>(static_cast<uint16_t>(silk_mulw(w, x)));
    };
    for (int32_t k = 0; k < len; k += 4) {
        out[k] = weigh((s0 + s1) >> 1, in[k]);
        out[k + 1] = weigh(s1, in[k + 1]);
        s0 = silk_mulw(s1, c) + 2 * s1 - s0 + 1;
        s0 = silk_min32(s0, 65536);
        out[k + 2] = weigh((s0 + s1) >> 1, in[k + 2]);
        out[k + 3] = weigh(s0, in[k + 3]);
        s1 = silk_mulw(s0, c) + 2 * s0 - s1;
        s1 = silk_min32(s1, 65536);
    }
}

int32_t silk_core_schur(int16_t* rc_q15, const int32_t* correlations, int32_t order)
{
    int32_t col[silk_max_order + 1][2];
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
        const int32_t div = silk_max32(col[0][1] >> 15, 1);
        const int64_t q = -static_cast<int64_t>(col[k + 1][0] / div);
        const int32_t rc = static_cast<int32_t>(q > 32767 ? 32767 : (q < -32768 ? -32768 : q));
        rc_q15[k] = static_cast<int16_t>(rc);
        for (int32_t n = 0; n < order - k; ++n) {
            const int32_t t1 = col[n + k + 1][0];
            const int32_t t2 = col[n][1];
            col[n + k + 1][0] = silk_add32(t1, silk_mulw(silk_lshift32(t2, 1), rc));
            col[n][1] = silk_add32(t2, silk_mulw(silk_lshift32(t1, 1), rc));
        }
    }
    return col[0][1];
}

int32_t silk_core_schur64(int32_t* rc_q16, const int32_t* correlations, int32_t order)
{
    if (correlations[0] <= 0) {
        for (int32_t k = 0; k < order; ++k) {
            rc_q16[k] = 0;
        }
        return 0;
    }
    int32_t col[silk_max_order + 1][2];
    for (int32_t i = 0; i <= order; ++i) {
        col[i][0] = correlations[i];
        col[i][1] = correlations[i];
    }
    for (int32_t k = 0; k < order; ++k) {
        const int32_t rc31 = silk_core_div_varq(silk_neg32(col[k + 1][0]), col[0][1], 31);
        rc_q16[k] = silk_rshift_round(rc31, 15);
        for (int32_t n = 0; n < order - k; ++n) {
            const int32_t t1 = col[n + k + 1][0];
            const int32_t t2 = col[n][1];
            col[n + k + 1][0] = silk_add32(t1, silk_mulhi(silk_lshift32(t2, 1), rc31));
            col[n][1] = silk_add32(t2, silk_mulhi(silk_lshift32(t1, 1), rc31));
        }
    }
    return col[0][1];
}

void silk_core_k_to_a(int32_t* a_q24, const int16_t* rc_q15, int32_t order)
{
    int32_t t[silk_max_order];
    for (int32_t k = 0; k < order; ++k) {
        for (int32_t n = 0; n < k; ++n) {
            t[n] = a_q24[n];
        }
        for (int32_t n = 0; n < k; ++n) {
            a_q24[n] = silk_add32(a_q24[n], silk_mulw(silk_lshift32(t[k - 1 - n], 1), rc_q15[k]));
        }
        a_q24[k] = -512 * rc_q15[k];
    }
}

void silk_core_k_to_a_q16(int32_t* a_q24, const int32_t* rc_q16, int32_t order)
{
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

void silk_core_biquad_alt(const int16_t* in, const int32_t* b_q28, const int32_t* a_q28,
                          int32_t* state, int16_t* out, int32_t len)
{
    const int32_t al0 = silk_neg32(a_q28[0]) & 0x3FFF;
    const int32_t au0 = silk_lo16(silk_neg32(a_q28[0]) >> 14);
    const int32_t al1 = silk_neg32(a_q28[1]) & 0x3FFF;
    const int32_t au1 = silk_lo16(silk_neg32(a_q28[1]) >> 14);
    for (int32_t k = 0; k < len; ++k) {
        const int32_t x = in[k];
        const int32_t y = silk_lshift32(silk_add32(state[0], silk_mulw(b_q28[0], x)), 2);
        int32_t s = silk_add32(state[1], silk_rshift_round(silk_mulw(y, al0), 14));
        s = silk_add32(s, silk_mulw(y, au0));
        state[0] = silk_add32(s, silk_mulw(b_q28[1], x));
        s = silk_add32(silk_rshift_round(silk_mulw(y, al1), 14), silk_mulw(y, au1));
        state[1] = silk_add32(s, silk_mulw(b_q28[2], x));
        out[k] = silk_sat16(silk_sat32((static_cast<int64_t>(y) + 16383) >> 14));
    }
}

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

void silk_core_bwexpand(int16_t* a, int32_t n, int32_t chirp_q16)
{
    if (n <= 0) {
        return;
    }
    const int32_t step = chirp_q16 - 65536;
    int32_t c = chirp_q16;
    for (int32_t i = 0; i < n - 1; ++i) {
        a[i] = static_cast<int16_t>(static_cast<uint16_t>(silk_rshift_round(silk_mul32(c, a[i]), 16)));
        c = silk_add32(c, silk_rshift_round(silk_mul32(c, step), 16));
    }
    a[n - 1] = static_cast<int16_t>(
        static_cast<uint16_t>(silk_rshift_round(silk_mul32(c, a[n - 1]), 16)));
}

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
        rows[n & 1][k] = a_q12[k] * 16;
    }
    return inverse_pred_gain_q16(inv_gain_q30, rows, n);
}

int32_t silk_core_inverse_pred_gain_q24(int32_t* inv_gain_q30, const int32_t* a_q24, int32_t n)
{
    int32_t rows[2][silk_max_order];
    for (int32_t k = 0; k < n; ++k) {
        rows[n & 1][k] = silk_rshift_round(a_q24[k], 8);
    }
    return inverse_pred_gain_q16(inv_gain_q30, rows, n);
}
