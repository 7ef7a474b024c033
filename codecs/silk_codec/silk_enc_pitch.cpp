// Pitch analysis of the SILK encoder: a low-order whitening filter, then a
// three-stage lag search (4 kHz over every lag, 8 kHz around the survivors
// with the short contour codebook, full rate with the long one).
#include <cstring>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "codecs/silk_codec/silk_resampler.h"
#include "codecs/silk_codec/silk_tables.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#define SILK_PITCH_AVX2 1
#endif

namespace {

constexpr int32_t s8_length = 320;  // 40 ms at 8 kHz
constexpr int32_t s4_length = 160;  // 40 ms at 4 kHz
constexpr int32_t stage1_min_lag = 8;
constexpr int32_t stage1_max_lag = 72;
constexpr int32_t stage2_min_lag = 16;
constexpr int32_t stage2_max_lag = 144;
constexpr int32_t stage2_lags = 221;  // correlation rows, indexed by 8 kHz lag
constexpr int32_t batch = 480;
static_assert((stage1_max_lag - stage1_min_lag) % 16 == 0, "stage 1 lags in blocks of sixteen");

// Stage-3 contour vectors searched at each complexity (first, count), and the
// span of lag offsets of each subframe they need (lowest, highest + 4).
constexpr int32_t stage3_first[3] = {9, 5, 0};
constexpr int32_t stage3_count[3] = {16, 24, 34};
constexpr int16_t stage3_span[3][4][2] = {
    {{-2, 6}, {-1, 5}, {-1, 5}, {-2, 7}},
    {{-4, 8}, {-1, 6}, {-1, 6}, {-4, 9}},
    {{-9, 12}, {-3, 7}, {-2, 7}, {-7, 13}},
};
constexpr int32_t stage3_max_span = 22;

// The internal rates the codec knows; anything else is taken as the nearest above.
int32_t known_khz(int32_t fs)
{
    return fs <= 8 ? 8 : (fs <= 12 ? 12 : (fs <= 16 ? 16 : 24));
}

void unvoiced(int32_t* lags, int32_t* lag_index, int32_t* contour_index, int32_t* corr_q15)
{
    for (int32_t k = 0; k < 4; ++k) {
        lags[k] = 0;
    }
    *lag_index = 0;
    *contour_index = 0;
    *corr_q15 = 0;
}

// Correlations of t with sixteen neighbouring stretches of a signal:
// out[j] = sum of t[i] * y[i + j] over i < n (wrapping), for j = 0 .. 15, so
// reading y[0 .. n + 14]. With y = t - lag, out[j] is the correlation at
// lag - j.
void corr16_scalar(int32_t* out, const int16_t* t, const int16_t* y, int32_t n)
{
    for (int32_t j = 0; j < 16; ++j) {
        out[j] = silk_core_dot_wrap(t, y + j, n);
    }
}

#if defined(SILK_PITCH_AVX2)
// The same for an even n: a pair t[i], t[i + 1] broadcast meets y[i + j],
// y[i + j + 1] in lane j / 2 of the load at y + i for even j and at
// y + i + 1 for odd j. Every sum is taken modulo 2^32, where a pair sum of
// 2^31 wrapping to -2^31 is the same value.
__attribute__((target("avx2"))) void corr16_avx2(int32_t* out, const int16_t* t, const int16_t* y, int32_t n)
{
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    for (int32_t i = 0; i < n; i += 2) {
        int32_t pair;
        std::memcpy(&pair, t + i, sizeof pair);
        const __m256i tp = _mm256_set1_epi32(pair);
        const __m256i ye = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i));
        const __m256i yo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + i + 1));
        even = _mm256_add_epi32(even, _mm256_madd_epi16(tp, ye));
        odd = _mm256_add_epi32(odd, _mm256_madd_epi16(tp, yo));
    }
    // Interleave: lane j of even is out[2j], lane j of odd is out[2j + 1].
    const __m256i lo = _mm256_unpacklo_epi32(even, odd);  // 0 1 2 3 | 8 9 10 11
    const __m256i hi = _mm256_unpackhi_epi32(even, odd);  // 4 5 6 7 | 12 13 14 15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
}

// x[j] = sat16(x[j] + x[j - 1]) for j = 0 .. 15, all read before any is
// written (the saturating add is silk_sat16 of the sum).
__attribute__((target("avx2"))) void pair_sums16_avx2(int16_t* x)
{
    const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x - 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(x), _mm256_adds_epi16(now, before));
}

// The arithmetic shift sixteen at a time; returns the count done.
__attribute__((target("avx2"))) int32_t shift_right_avx2(int16_t* out, const int16_t* x, int32_t n, int32_t sh)
{
    const __m128i count = _mm_cvtsi32_si128(sh);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sra_epi16(v, count));
    }
    return i;
}
#endif

// Dispatches to the vector form where the processor has AVX2 and n is even.
void corr16(int32_t* out, const int16_t* t, const int16_t* y, int32_t n)
{
#if defined(SILK_PITCH_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && (n & 1) == 0) {
        corr16_avx2(out, t, y, n);
        return;
    }
#endif
    corr16_scalar(out, t, y, n);
}

// r[i] = sat16(round((x[i] * 2^12 - p[i]) / 2^12)), wrapping before the shift.
void prediction_residual_scalar(int16_t* r, const int16_t* x, const int32_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        r[i] = silk_sat16(silk_rshift_round(silk_sub32(x[i] * 4096, p[i]), 12));
    }
}

#if defined(SILK_PITCH_AVX2)
// Eight at a time: the rounding shift is (v >> 11) + 1 >> 1, the saturating
// pack silk_sat16.
__attribute__((target("avx2"))) void prediction_residual_avx2(int16_t* r, const int16_t* x, const int32_t* p,
                                                              int32_t n)
{
    const __m256i one = _mm256_set1_epi32(1);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_slli_epi32(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i))), 12);
        __m256i d = _mm256_sub_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        d = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(d, 11), one), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i),
                         _mm_packs_epi32(_mm256_castsi256_si128(d), _mm256_extracti128_si256(d, 1)));
    }
    prediction_residual_scalar(r + i, x + i, p + i, n - i);
}
#endif

void prediction_residual(int16_t* r, const int16_t* x, const int32_t* p, int32_t n)
{
#if defined(SILK_PITCH_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        prediction_residual_avx2(r, x, p, n);
        return;
    }
#endif
    prediction_residual_scalar(r, x, p, n);
}

// x[i] = sat16(x[i] + x[i - 1]) for i = n - 1 down to 1, each from the
// values before (so independent of each other).
void pair_sums(int16_t* x, int32_t n)
{
    int32_t i = n - 1;
#if defined(SILK_PITCH_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        for (; i >= 16; i -= 16) {
            pair_sums16_avx2(x + i - 15);
        }
    }
#endif
    for (; i > 0; --i) {
        x[i] = silk_sat16(x[i] + x[i - 1]);
    }
}

// out[i] = x[i] >> sh (out may be x).
void shift_right(int16_t* out, const int16_t* x, int32_t n, int32_t sh)
{
    int32_t i = 0;
#if defined(SILK_PITCH_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        i = shift_right_avx2(out, x, n, sh);
    }
#endif
    for (; i < n; ++i) {
        out[i] = static_cast<int16_t>(x[i] >> sh);
    }
}

}  // namespace

int32_t silk_core_pitch_scaling(const int16_t* x, int32_t n, int32_t m)
{
    const int32_t a = silk_core_max_abs(x, n);
    int32_t bits = a >= 32767 ? 30 : 32 - silk_clz32(a * a);
    bits = bits + 17 - silk_core_clz16(m);
    return bits >= 31 ? bits - 30 : 0;
}

void silk_core_downsample_by3(int32_t* state, int16_t* out, const int16_t* in, int32_t n)
{
    static const int16_t a_q14[2] = {16777, -9792};
    int32_t buf[6 + batch];
    std::memcpy(buf, state, 6 * sizeof(int32_t));
    while (n >= 3) {
        const int32_t len = silk_min32(n, batch) / 3 * 3;
        silk_core_resample_ar2(state + 6, buf + 6, in, a_q14, len);
        const int32_t* b = buf;
        for (int32_t i = 0; i < len; i += 3, b += 3) {
            int32_t acc = silk_mulw(silk_add32(b[0], b[5]), 890);
            acc = silk_mlaw(acc, silk_add32(b[1], b[4]), 1614);
            acc = silk_mlaw(acc, silk_add32(b[2], b[3]), 2148);
            *out++ = silk_sat16(silk_rshift_round(acc, 6));
        }
        in += len;
        n -= len;
        std::memmove(buf, buf + len, 6 * sizeof(int32_t));
    }
    std::memcpy(state, buf, 6 * sizeof(int32_t));
}

void silk_core_downsample_by3_2(int32_t* state, int16_t* out, const int16_t* in, int32_t n)
{
    static const int16_t a_q14[2] = {-2797, -6507};
    int32_t buf[4 + batch];
    std::memcpy(buf, state, 4 * sizeof(int32_t));
    while (n >= 3) {
        const int32_t len = silk_min32(n, batch) / 3 * 3;
        silk_core_resample_ar2(state + 4, buf + 4, in, a_q14, len);
        const int32_t* b = buf;
        for (int32_t i = 0; i < len; i += 3, b += 3) {
            int32_t acc = silk_mulw(b[0], 4697);
            acc = silk_mlaw(acc, b[1], 10739);
            acc = silk_mlaw(acc, b[2], 8276);
            acc = silk_mlaw(acc, b[3], 1567);
            *out++ = silk_sat16(silk_rshift_round(acc, 6));
            acc = silk_mulw(b[1], 1567);
            acc = silk_mlaw(acc, b[2], 8276);
            acc = silk_mlaw(acc, b[3], 10739);
            acc = silk_mlaw(acc, b[4], 4697);
            *out++ = silk_sat16(silk_rshift_round(acc, 6));
        }
        in += len;
        n -= len;
        std::memmove(buf, buf + len, 4 * sizeof(int32_t));
    }
    std::memcpy(state, buf, 4 * sizeof(int32_t));
}

void silk_core_pitch_stage3_corr(silk_core_pitch_stage3_table out, const int16_t* signal, int32_t start_lag,
                                 int32_t subframe_length, int32_t complexity)
{
    complexity = silk_limit32(complexity, 0, 2);
    const int32_t first = stage3_first[complexity];
    const int32_t last = first + stage3_count[complexity];
    const int16_t* t = signal + 4 * subframe_length;
    for (int32_t k = 0; k < 4; ++k, t += subframe_length) {
        const int32_t lo = stage3_span[complexity][k][0];
        const int32_t hi = stage3_span[complexity][k][1];
        // s[i] is the correlation at lag start_lag + lo + i, in blocks of
        // sixteen from the highest lag down (lower lags read nearer samples,
        // which the signal holds).
        int32_t s[stage3_max_span + 15];
        for (int32_t top = hi - lo; top >= 0; top -= 16) {
            int32_t block[16];
            corr16(block, t, t - (start_lag + lo + top), subframe_length);
            for (int32_t j = 0; j < 16 && j <= top; ++j) {
                s[top - j] = block[j];
            }
        }
        for (int32_t j = first; j < last; ++j) {
            const int32_t base = silk_contour[k][j] - lo;
            for (int32_t l = 0; l < 5; ++l) {
                out[k][j][l] = s[base + l];
            }
        }
    }
}

void silk_core_pitch_stage3_energy(silk_core_pitch_stage3_table out, const int16_t* signal,
                                   int32_t start_lag, int32_t subframe_length, int32_t complexity)
{
    complexity = silk_limit32(complexity, 0, 2);
    const int32_t first = stage3_first[complexity];
    const int32_t last = first + stage3_count[complexity];
    const int16_t* t = signal + 4 * subframe_length;
    for (int32_t k = 0; k < 4; ++k, t += subframe_length) {
        const int32_t lo = stage3_span[complexity][k][0];
        const int32_t hi = stage3_span[complexity][k][1];
        const int16_t* b = t - (start_lag + lo);
        int32_t s[stage3_max_span];
        s[0] = silk_core_inner_product(b, b, subframe_length);
        for (int32_t i = 1; i <= hi - lo; ++i) {
            const int32_t out_sample = b[subframe_length - i];
            const int32_t in_sample = b[-i];
            s[i] = silk_add_sat(silk_sub32(s[i - 1], out_sample * out_sample), in_sample * in_sample);
        }
        for (int32_t j = first; j < last; ++j) {
            const int32_t base = silk_contour[k][j] - lo;
            for (int32_t l = 0; l < 5; ++l) {
                out[k][j][l] = s[base + l];
            }
        }
    }
}

int32_t silk_core_pitch_estimator(const int16_t* signal, int32_t* lags, int32_t* lag_index,
                                  int32_t* contour_index, int32_t* corr_q15, int32_t prev_lag,
                                  int32_t threshold1_q16, int32_t threshold_q15, int32_t fs,
                                  int32_t complexity)
{
    fs = known_khz(fs);
    complexity = silk_limit32(complexity, 0, 2);
    const int32_t n = 40 * fs;

    // Stage 0: decimate to 8 and 4 kHz.
    int16_t s8[s8_length];
    if (fs == 16) {
        int32_t st[2] = {0, 0};
        silk_core_resample_down2(st, s8, signal, n);
    } else if (fs == 12) {
        int32_t st[6] = {};
        silk_core_downsample_by3_2(st, s8, signal, n);
    } else if (fs == 24) {
        int32_t st[8] = {};
        silk_core_downsample_by3(st, s8, signal, n);
    } else {
        std::memcpy(s8, signal, sizeof(s8));
    }
    int16_t s4[s4_length];
    {
        int32_t st[2] = {0, 0};
        silk_core_resample_down2(st, s4, s8, s8_length);
    }
    pair_sums(s4, s4_length);
    int32_t sh = silk_core_pitch_scaling(s4, s4_length, 80);
    if (sh > 0) {
        shift_right(s4, s4, s4_length, sh);
    }

    // Stage 1: normalised correlations of the two 10 ms halves at every 4 kHz lag.
    int16_t c1[2][stage1_max_lag + 1] = {};
    for (int32_t k = 0; k < 2; ++k) {
        const int16_t* t = s4 + 80 + 40 * k;
        // Lags 9 .. 72 in four blocks of sixteen.
        int32_t cc_lag[stage1_max_lag + 1];
        for (int32_t top = stage1_max_lag; top > stage1_min_lag; top -= 16) {
            int32_t block[16];
            corr16(block, t, t - top, 40);
            for (int32_t j = 0; j < 16; ++j) {
                cc_lag[top - j] = block[j];
            }
        }
        const int16_t* b = t - stage1_min_lag;
        int32_t cc = silk_core_inner_product(t, b, 40);
        int32_t norm = silk_add_sat(silk_core_inner_product(b, b, 40), 160000);
        c1[k][stage1_min_lag] = silk_sat16(cc / (silk_core_sqrt_approx(norm) + 1));
        for (int32_t d = stage1_min_lag + 1; d <= stage1_max_lag; ++d) {
            b = t - d;
            cc = cc_lag[d];
            norm = silk_add32(norm, silk_sub32(b[0] * b[0], b[40] * b[40]));
            c1[k][d] = silk_sat16(cc / (silk_core_sqrt_approx(norm) + 1));
        }
    }
    for (int32_t d = stage1_max_lag; d >= stage1_min_lag; --d) {
        const int32_t s = (c1[0][d] + c1[1][d]) >> 1;
        c1[0][d] = static_cast<int16_t>(silk_mlaw(s, s, -16 * d));
    }
    const int32_t survivors = 4 + 2 * complexity;
    int32_t positions[8];
    int16_t* sorted = c1[0] + stage1_min_lag;
    silk_core_sort_decreasing16(sorted, positions, stage1_max_lag - stage1_min_lag + 1, survivors);

    const int32_t energy = silk_add_sat(silk_core_inner_product(s4 + 80, s4 + 80, 80), 1000);
    const int32_t c_max = sorted[0];
    if (c_max * c_max < (energy >> 6)) {
        unvoiced(lags, lag_index, contour_index, corr_q15);
        return 1;
    }
    const int32_t thr1 = silk_mulw(threshold1_q16, c_max);
    int32_t candidates = 0;
    int16_t d_map[stage2_max_lag + 5] = {};
    while (candidates < survivors && sorted[candidates] > thr1) {
        d_map[2 * (positions[candidates] + stage1_min_lag)] = 1;
        ++candidates;
    }
    if (candidates == 0) {
        unvoiced(lags, lag_index, contour_index, corr_q15);
        return 1;
    }
    // Each candidate with its neighbours is searched; the correlations reach
    // one more lag on each side for the contours.
    for (int32_t i = stage2_max_lag + 3; i >= stage2_min_lag; --i) {
        d_map[i] = static_cast<int16_t>(d_map[i] + d_map[i - 1] + d_map[i - 2]);
    }
    int32_t search[stage2_max_lag + 1];
    int32_t search_count = 0;
    for (int32_t i = stage2_min_lag; i <= stage2_max_lag; ++i) {
        if (d_map[i + 1] > 0) {
            search[search_count++] = i;
        }
    }
    for (int32_t i = stage2_max_lag + 3; i >= stage2_min_lag; --i) {
        d_map[i] = static_cast<int16_t>(d_map[i] + d_map[i - 1] + d_map[i - 2] + d_map[i - 3]);
    }
    int32_t needed[stage2_max_lag + 4];
    int32_t needed_count = 0;
    for (int32_t i = stage2_min_lag; i <= stage2_max_lag + 3; ++i) {
        if (d_map[i] > 0) {
            needed[needed_count++] = i - 2;
        }
    }

    // Stage 2: normalised correlations per 5 ms subframe at 8 kHz.
    sh = silk_core_pitch_scaling(s8, s8_length, 40);
    if (sh > 0) {
        shift_right(s8, s8, s8_length, sh);
    }
    int16_t c2[4][stage2_lags] = {};
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* t = s8 + 160 + 40 * k;
        const int32_t et = silk_core_dot_wrap(t, t, 40);
        int32_t eb = 0;
        int32_t eb_lag = -2;
        // Correlations in blocks of sixteen lags from the lowest lag not yet
        // done (every lag is at most 145, so the block stays in s8).
        int32_t cc_lag[stage2_max_lag + 17];
        int32_t cc_done = -1;
        for (int32_t i = 0; i < needed_count; ++i) {
            const int32_t d = needed[i];
            if (d > cc_done) {
                int32_t block[16];
                cc_done = d + 15;
                corr16(block, t, t - cc_done, 40);
                for (int32_t j = 0; j < 16; ++j) {
                    cc_lag[cc_done - j] = block[j];
                }
            }
        }
        for (int32_t i = 0; i < needed_count; ++i) {
            const int32_t d = needed[i];
            const int16_t* b = t - d;
            // The lags come in runs: the energy one lag further back gains
            // the sample that enters and loses the one that leaves (exact).
            if (d == eb_lag + 1) {
                eb = silk_add32(eb, silk_sub32(b[0] * b[0], b[40] * b[40]));
            } else {
                eb = silk_core_dot_wrap(b, b, 40);
            }
            eb_lag = d;
            const int32_t cc = cc_lag[d];
            if (cc <= 0) {
                c2[k][d] = 0;
                continue;
            }
            int32_t l = silk_limit32(silk_clz32(cc) - 1, 0, 15);
            const int32_t q = silk_lo16(silk_lshift32(cc, l) / ((silk_max32(et, eb) >> (15 - l)) + 1));
            const int32_t p = silk_add_sat(silk_mulw(cc, q), silk_mulw(cc, q));
            l = silk_limit32(silk_clz32(p) - 1, 0, 15);
            c2[k][d] = static_cast<int16_t>(silk_lshift32(p, l) / ((silk_min32(et, eb) >> (15 - l)) + 1));
        }
    }

    int32_t prev_log = 0;
    const bool have_prev = prev_lag > 0;
    if (have_prev) {
        int32_t lag8 = prev_lag;
        if (fs == 12) {
            lag8 = silk_lshift32(prev_lag, 1) / 3;
        } else if (fs == 16) {
            lag8 = prev_lag >> 1;
        } else if (fs == 24) {
            lag8 = prev_lag / 3;
        }
        prev_log = silk_core_lin2log(lag8);
    }
    const int32_t t2 = silk_lo16(threshold_q15);
    const int32_t corr_thr = (t2 * t2) >> 13;
    const int32_t vectors = (fs == 8 && complexity >= 1) ? 11 : 3;
    const int32_t corr_in = silk_lo16(*corr_q15);

    int32_t best_lag = -1;
    int32_t best_vector = 0;
    int32_t best_cc = 0;
    int32_t best_biased = INT32_MIN;
    for (int32_t i = 0; i < search_count; ++i) {
        const int32_t d = search[i];
        int32_t cc_max = INT32_MIN;
        int32_t j_max = 0;
        for (int32_t j = 0; j < vectors; ++j) {
            int32_t cc = 0;
            for (int32_t k = 0; k < 4; ++k) {
                cc += c2[k][d + silk_contour_nb[k][j]];
            }
            if (cc > cc_max) {
                cc_max = cc;
                j_max = j;
            }
        }
        const int32_t g = silk_core_lin2log(d);
        int32_t biased = cc_max - ((26216 * silk_lo16(g)) >> 7);
        if (have_prev) {
            const int32_t delta = silk_lo16(g - prev_log);
            const int32_t delta2 = (delta * delta) >> 7;
            const int32_t bias = ((corr_in * 26216) >> 15) * delta2 / (delta2 + 64);
            biased -= bias;
        }
        if (biased > best_biased && cc_max > corr_thr) {
            best_biased = biased;
            best_lag = d;
            best_vector = j_max;
            best_cc = cc_max;
        }
    }
    if (best_lag < 0) {
        unvoiced(lags, lag_index, contour_index, corr_q15);
        return 1;
    }
    if (fs == 8) {
        *corr_q15 = silk_core_sqrt_approx(silk_lshift32(silk_max32(best_cc, 0), 13));
        for (int32_t k = 0; k < 4; ++k) {
            lags[k] = best_lag + silk_contour_nb[k][best_vector];
        }
        *lag_index = best_lag - stage2_min_lag;
        *contour_index = best_vector;
        return 0;
    }

    // Stage 3: full rate, five lags around the candidate, every contour searched.
    int16_t scaled[40 * 24];
    const int16_t* x = signal;
    sh = silk_core_pitch_scaling(signal, n, 5 * fs);
    if (sh > 0) {
        shift_right(scaled, signal, n, sh);
        x = scaled;
    }
    const int32_t min_lag = 2 * fs;
    const int32_t max_lag = 18 * fs;
    int32_t lag = fs == 12 ? (best_lag * 3) >> 1 : (fs == 16 ? 2 * best_lag : 3 * best_lag);
    lag = silk_limit32(lag, min_lag, max_lag);
    const int32_t start = silk_max32(lag - 2, min_lag);
    const int32_t end = silk_min32(lag + 2, max_lag);
    *corr_q15 = silk_core_sqrt_approx(silk_lshift32(silk_max32(best_cc, 0), 13));

    int32_t corr[4][34][5];
    int32_t energies[4][34][5];
    silk_core_pitch_stage3_corr(corr, x, start, 5 * fs, complexity);
    silk_core_pitch_stage3_energy(energies, x, start, 5 * fs, complexity);
    const int32_t contour_bias = 52429 / lag;
    const int32_t first = stage3_first[complexity];
    const int32_t last = first + stage3_count[complexity];
    int32_t best_d = lag;
    int32_t best_j = 0;
    int32_t best_v = INT32_MIN;
    for (int32_t d = start; d <= end; ++d) {
        const int32_t c = d - start;
        for (int32_t j = first; j < last; ++j) {
            int32_t cc = 0;
            int32_t en = 0;
            for (int32_t k = 0; k < 4; ++k) {
                cc = silk_add32(cc, corr[k][j][c] >> 2);
                en = silk_add32(en, energies[k][j][c] >> 2);
            }
            int32_t v = 0;
            if (cc > 0) {
                const int32_t l = silk_limit32(silk_clz32(cc) - 1, 0, 13);
                v = silk_sat16(silk_lshift32(cc, l) / silk_max32((en >> (13 - l)) + 1, 1));
                v = silk_mulw(cc, v);
                v = v > (1 << 28) - 1 ? INT32_MAX : v * 8;
                const int32_t w = 32767 - ((contour_bias * (j - 17) * (j - 17)) >> 5);
                v = silk_mulw(v, w) * 2;
            }
            if (v > best_v && d + silk_contour[0][j] <= max_lag) {
                best_v = v;
                best_d = d;
                best_j = j;
            }
        }
    }
    for (int32_t k = 0; k < 4; ++k) {
        lags[k] = best_d + silk_contour[k][best_j];
    }
    *lag_index = best_d - min_lag;
    *contour_index = best_j;
    return 0;
}

void silk_core_pitch_search(silk_core_encoder_state* st, silk_core_frame_control* fc, int16_t* residual,
                            const int16_t* x)
{
    const int32_t fs = known_khz(st->internal_khz);
    const int32_t total = 42 * fs;
    const int32_t window = 24 * fs;
    const int32_t la = 2 * fs;
    const int32_t order = silk_limit32(st->pitch_whitening_order, 2, silk_max_order) & ~1;
    const int16_t* buf = x - 20 * fs;

    // Sine-tapered window over the last 24 ms.
    int16_t win[24 * 24];
    const int16_t* src = buf + total - window;
    silk_core_sine_window(win, src, 1, la);
    std::memcpy(win + la, src + la, (window - 2 * la) * sizeof(int16_t));
    silk_core_sine_window(win + window - la, src + window - la, 2, la);

    int32_t r[silk_max_order + 1];
    int32_t scale = 0;
    silk_core_autocorrelation(r, &scale, win, window, order + 1);
    r[0] = silk_mlaw(r[0], r[0], 66);
    int16_t rc_q15[silk_max_order];
    const int32_t e = silk_core_schur(rc_q15, r, order);
    fc->pred_gain_q16 = silk_core_div_varq(r[0], silk_max32(e, 1), 16);

    int32_t a_q24[silk_max_order];
    silk_core_k_to_a(a_q24, rc_q15, order);
    int16_t a_q12[silk_max_order];
    for (int32_t i = 0; i < order; ++i) {
        a_q12[i] = silk_sat16(a_q24[i] >> 12);
    }
    silk_core_bwexpand(a_q12, order, 64881);

    // The moving-average prediction filter from a zeroed state, as a dot
    // product per sample: the state of that filter before sample n holds
    // exactly sum a[j] x[n - 1 - j] (wrapping). The first `order` residual
    // samples, which would see the zeroed state, are cleared.
    int32_t pred[42 * 24];
    silk_core_fir_wrap_fast(pred, buf + order, a_q12, order, total - order);
    prediction_residual(residual + order, buf + order, pred, total - order);
    std::memset(residual, 0, order * sizeof(int16_t));

    // Voicing threshold from the context (Q15): 0.45 - 0.004 order - 0.1
    // activity + 0.15 after an unvoiced frame - 0.1 tilt.
    int32_t thr = 14746 - 130 * order;
    thr -= 12 * silk_lo16(st->speech_activity_q8);
    thr += 4915 * silk_lo16(st->prev_signal_type);
    thr += silk_mulw(-6553, fc->input_tilt_q15);
    thr = silk_sat16(thr);

    fc->signal_type = silk_core_pitch_estimator(residual, fc->pitch_lags, &fc->lag_index, &fc->contour_index,
                                                &st->pitch_correlation_q15, st->prev_lag,
                                                st->pitch_threshold_q16, thr, fs, st->pitch_complexity);
}
