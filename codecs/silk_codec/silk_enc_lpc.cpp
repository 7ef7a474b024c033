// LPC and NLSF analysis of the SILK encoder: Burg's method on stacked
// subframe segments, the NLSFs of the result (roots of the sum and
// difference polynomials), the interpolation search of the first half and the
// residual energies of the quantised filters.
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#endif

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "codecs/silk_codec/silk_tables.h"

namespace {

constexpr int32_t max_segment = silk_max_order + silk_enc_max_subframe;
constexpr int32_t max_burg_input = 4 * max_segment;
constexpr int32_t burg_white_noise_q32 = 107374;  // about 2.5e-5
constexpr int32_t burg_chirp_q16 = 65533;

// A shift of a 32-bit value by 32 or more places leaves only its sign.
int32_t shift_right_any(int32_t v, int32_t s)
{
    return v >> silk_min32(s, 31);
}

// The energy of the LPC analysis residual of one segment's subframe: the
// `sub` samples after its first d, which serve as the filter's history (as
// the analysis filter with a zeroed state gives them; the first d outputs of
// a segment are never used).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
// The residual of subframe_residual_energy for samples 0 .. 15 + 16k. With
// x · 4096 within 2^27, a prediction beyond 2^29 in size saturates the
// 16-bit result whether or not the difference saturated first, so the
// prediction is clamped there and the difference taken plainly.
__attribute__((target("avx2"))) int32_t residual_avx2(int16_t* residual, const int16_t* x, const int32_t* pred,
                                                      int32_t n)
{
    const __m256i lo = _mm256_set1_epi32(-(1 << 29));
    const __m256i hi = _mm256_set1_epi32(1 << 29);
    const __m256i one = _mm256_set1_epi32(1);
    int32_t t = 0;
    for (; t + 16 <= n; t += 16) {
        __m256i r[2];
#pragma GCC unroll 2
        for (int32_t h = 0; h < 2; ++h) {
            const __m256i xs = _mm256_slli_epi32(
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + t + 8 * h))), 12);
            const __m256i p = _mm256_min_epi32(
                _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pred + t + 8 * h)), lo), hi);
            r[h] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(_mm256_sub_epi32(xs, p), 11), one), 1);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residual + t),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(r[0], r[1]), 0xD8));
    }
    return t;
}
#endif

void subframe_residual_energy(const int16_t* segment, const int16_t* a_q12, int32_t d, int32_t sub,
                              int32_t* energy, int32_t* shift)
{
    int32_t pred[silk_enc_max_subframe];
    int16_t residual[silk_enc_max_subframe];
    const int16_t* x = segment + d;
    silk_core_fir_wrap_fast(pred, x, a_q12, d, sub);
    int32_t t = 0;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        t = residual_avx2(residual, x, pred, sub);
    }
#endif
    for (; t < sub; ++t) {
        residual[t] = silk_sat16(silk_rshift_round(silk_sub_sat(x[t] * 4096, pred[t]), 12));
    }
    silk_core_sum_squares(residual, sub, energy, shift);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_BURG_AVX2 1
// One segment's row and correlation updates of a Burg step (correlations
// above -2 bits of scale) for all k at once, eight to a vector. The samples
// the lanes need, x[m - k - 1] and x[S - m + k] (and one further in for the
// correlations), come from two short copies of the segment's first and last
// 16 samples, reversed and forward, zero beyond them: lanes past m then add
// silk_mulw(., 0) = 0 and leave their words as they are. silk_mulw is taken
// from exact 64-bit products; the sums t1 and t2 wrap as in the loops.
struct burg_edges {
    alignas(32) int32_t first_reversed[40];  // [j] = x[15 - j]
    alignas(32) int32_t last[40];            // [j] = x[S - 16 + j]
};

__attribute__((target("avx2"))) inline __m256i mulw8(__m256i a, __m256i b)
{
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 16), _mm256_slli_epi64(odd, 16), 0xAA);
}

// floor(a · b / 2^32) in each lane.
__attribute__((target("avx2"))) inline __m256i mulhi8(__m256i a, __m256i b)
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
}

__attribute__((target("avx2"))) inline int32_t sum8(__m256i v)
{
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

__attribute__((target("avx2"))) inline __m256i load8(const int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void store8(int32_t* p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The step for every segment in turn (their updates add up in the same
// rows), the rows held in registers meanwhile; u and v are each segment's
// x[m] and x[S - m - 1].
__attribute__((target("avx2"))) void burg_steps_avx2(int32_t* f_row, int32_t* b_row, int32_t* caf, int32_t* cab,
                                                     const int32_t* af, const burg_edges* edges, const int32_t* u,
                                                     const int32_t* v, int32_t segments, int32_t m, int32_t r)
{
    __m256i fr[2] = {load8(f_row), load8(f_row + 8)};
    __m256i br[2] = {load8(b_row), load8(b_row + 8)};
    __m256i cf[2] = {load8(caf), load8(caf + 8)};
    __m256i cb[2] = {load8(cab), load8(cab + 8)};
    const __m256i a[2] = {load8(af), load8(af + 8)};
    for (int32_t g = 0; g < segments; ++g) {
        const burg_edges& e = edges[g];
        const __m256i x1 = _mm256_set1_epi32(silk_neg32(silk_lshift32(u[g], 16 - r)));
        const __m256i x2 = _mm256_set1_epi32(silk_neg32(silk_lshift32(v[g], 16 - r)));
        __m256i t1v = _mm256_setzero_si256();
        __m256i t2v = _mm256_setzero_si256();
#pragma GCC unroll 2
        for (int32_t h = 0; h < 2; ++h) {
            const __m256i back = load8(e.first_reversed + 16 - m + 8 * h);
            const __m256i fwd = load8(e.last + 16 - m + 8 * h);
            fr[h] = _mm256_add_epi32(fr[h], mulw8(x1, back));
            br[h] = _mm256_add_epi32(br[h], mulw8(x2, fwd));
            t1v = _mm256_add_epi32(t1v, mulw8(a[h], back));
            t2v = _mm256_add_epi32(t2v, mulw8(a[h], fwd));
        }
        const int32_t t1 = silk_lshift32(silk_neg32(silk_add32(silk_lshift32(u[g], 9), sum8(t1v))), 7 - r);
        const int32_t t2 = silk_lshift32(silk_neg32(silk_add32(silk_lshift32(v[g], 9), sum8(t2v))), 7 - r);
        const __m256i t1b = _mm256_set1_epi32(t1);
        const __m256i t2b = _mm256_set1_epi32(t2);
#pragma GCC unroll 2
        for (int32_t h = 0; h < 2; ++h) {
            cf[h] = _mm256_add_epi32(cf[h], mulw8(t1b, load8(e.first_reversed + 15 - m + 8 * h)));
            cb[h] = _mm256_add_epi32(cb[h], mulw8(t2b, load8(e.last + 15 - m + 8 * h)));
        }
    }
    for (int32_t h = 0; h < 2; ++h) {
        store8(f_row + 8 * h, fr[h]);
        store8(b_row + 8 * h, br[h]);
        store8(caf + 8 * h, cf[h]);
        store8(cab + 8 * h, cb[h]);
    }
}

// The same for correlations at -2 bits of scale or below (quiet blocks),
// where the products are 32-bit ones and the correlation updates full-word
// silk_mulww products.
__attribute__((target("avx2"))) void burg_steps_quiet_avx2(int32_t* f_row, int32_t* b_row, int32_t* caf,
                                                           int32_t* cab, const int32_t* af, const burg_edges* edges,
                                                           const int32_t* u, const int32_t* v, int32_t segments,
                                                           int32_t m, int32_t r)
{
    __m256i fr[2] = {load8(f_row), load8(f_row + 8)};
    __m256i br[2] = {load8(b_row), load8(b_row + 8)};
    __m256i cf[2] = {load8(caf), load8(caf + 8)};
    __m256i cb[2] = {load8(cab), load8(cab + 8)};
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i a8[2] = {_mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(load8(af), 7), one), 1),
                           _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(load8(af + 8), 7), one), 1)};
    const __m128i up = _mm_cvtsi32_si128(-r - 1);
    for (int32_t g = 0; g < segments; ++g) {
        const burg_edges& e = edges[g];
        const __m256i x1 = _mm256_set1_epi32(silk_neg32(silk_lshift32(u[g], -r)));
        const __m256i x2 = _mm256_set1_epi32(silk_neg32(silk_lshift32(v[g], -r)));
        __m256i t1v = _mm256_setzero_si256();
        __m256i t2v = _mm256_setzero_si256();
#pragma GCC unroll 2
        for (int32_t h = 0; h < 2; ++h) {
            const __m256i back = load8(e.first_reversed + 16 - m + 8 * h);
            const __m256i fwd = load8(e.last + 16 - m + 8 * h);
            fr[h] = _mm256_add_epi32(fr[h], _mm256_mullo_epi32(x1, back));
            br[h] = _mm256_add_epi32(br[h], _mm256_mullo_epi32(x2, fwd));
            t1v = _mm256_add_epi32(t1v, _mm256_mullo_epi32(back, a8[h]));
            t2v = _mm256_add_epi32(t2v, _mm256_mullo_epi32(fwd, a8[h]));
        }
        const __m256i t1b = _mm256_set1_epi32(silk_neg32(silk_add32(silk_lshift32(u[g], 17), sum8(t1v))));
        const __m256i t2b = _mm256_set1_epi32(silk_neg32(silk_add32(silk_lshift32(v[g], 17), sum8(t2v))));
#pragma GCC unroll 2
        for (int32_t h = 0; h < 2; ++h) {
            const __m256i back = _mm256_sll_epi32(load8(e.first_reversed + 15 - m + 8 * h), up);
            const __m256i fwd = _mm256_sll_epi32(load8(e.last + 15 - m + 8 * h), up);
            cf[h] = _mm256_add_epi32(cf[h], mulw8(t1b, back));
            cb[h] = _mm256_add_epi32(cb[h], mulw8(t2b, fwd));
        }
    }
    for (int32_t h = 0; h < 2; ++h) {
        store8(f_row + 8 * h, fr[h]);
        store8(b_row + 8 * h, br[h]);
        store8(caf + 8 * h, cf[h]);
        store8(cab + 8 * h, cb[h]);
    }
}

// Eight words from p[-7] .. p[0], last first.
__attribute__((target("avx2"))) inline __m256i load8_reversed(const int32_t* p)
{
    return _mm256_permutevar8x32_epi32(load8(p - 7), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The sums of a Burg order's step b over k < m, sixteen k at a time: lane
// k's shift l = min(7, max(0, clz(|Af[k]|) - 1)) is the count of t in 1..7
// with |Af[k]| below 2^(31 - t) (-2^31, whose clz is 0, held at 2^31 - 1,
// whose l is also 0). Lanes from m on have Af[k] = 0 and add nothing; the
// rows' zeroed margins cover their reads. The sums wrap, as in the loop.
__attribute__((target("avx2"))) void burg_sums_avx2(int32_t* sums, const int32_t* f_row, const int32_t* b_row,
                                                    const int32_t* caf, const int32_t* cab, const int32_t* af,
                                                    int32_t m)
{
    __m256i s1 = _mm256_setzero_si256();
    __m256i s2 = _mm256_setzero_si256();
    __m256i sn = _mm256_setzero_si256();
    __m256i se = _mm256_setzero_si256();
    const __m256i seven = _mm256_set1_epi32(7);
#pragma GCC unroll 2
    for (int32_t h = 0; h < 16; h += 8) {
        const __m256i a = load8(af + h);
        const __m256i mag = _mm256_min_epu32(_mm256_abs_epi32(a), _mm256_set1_epi32(INT32_MAX));
        __m256i l = _mm256_setzero_si256();
#pragma GCC unroll 7
        for (int32_t t = 1; t <= 7; ++t) {
            l = _mm256_sub_epi32(l, _mm256_cmpgt_epi32(_mm256_set1_epi32(1 << (31 - t)), mag));
        }
        const __m256i an = _mm256_sllv_epi32(a, l);
        const __m256i up = _mm256_sub_epi32(seven, l);
        s1 = _mm256_add_epi32(s1, _mm256_sllv_epi32(mulhi8(load8_reversed(b_row + m - 1 - h), an), up));
        s2 = _mm256_add_epi32(s2, _mm256_sllv_epi32(mulhi8(load8_reversed(f_row + m - 1 - h), an), up));
        sn = _mm256_add_epi32(sn, _mm256_sllv_epi32(mulhi8(load8_reversed(cab + m - h), an), up));
        se = _mm256_add_epi32(
            se, _mm256_sllv_epi32(mulhi8(_mm256_add_epi32(load8(cab + h + 1), load8(caf + h + 1)), an), up));
    }
    sums[0] = sum8(s1);
    sums[1] = sum8(s2);
    sums[2] = sum8(sn);
    sums[3] = sum8(se);
}

// Steps e and f of a Burg order with the reflection rc: every new value
// from the old ones, Af[i] += 2 mulhi(Af[m - 1 - i], rc) for i < m (the
// middle one of an odd count gets the same value either way), then Af[m];
// CAf[k] += 2 mulhi(CAb[m + 1 - k], rc) and CAb[k] += 2 mulhi(CAf[m + 1 - k],
// rc) for k <= m + 1. Past those ranges the reversed reads land in the
// zeroed margins and leave the words as they are.
__attribute__((target("avx2"))) void burg_reflect_avx2(int32_t* af, int32_t* caf, int32_t* cab, int32_t m,
                                                       int32_t rc)
{
    const __m256i r = _mm256_set1_epi32(rc);
    __m256i na[2];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
        na[h] = _mm256_add_epi32(load8(af + 8 * h),
                                 _mm256_slli_epi32(mulhi8(load8_reversed(af + m - 1 - 8 * h), r), 1));
    }
    store8(af, na[0]);
    store8(af + 8, na[1]);
    af[m] = rc >> 6;
    __m256i nf[3];
    __m256i nb[3];
#pragma GCC unroll 3
    for (int32_t h = 0; h < 3; ++h) {
        nf[h] = _mm256_add_epi32(load8(caf + 8 * h),
                                 _mm256_slli_epi32(mulhi8(load8_reversed(cab + m + 1 - 8 * h), r), 1));
        nb[h] = _mm256_add_epi32(load8(cab + 8 * h),
                                 _mm256_slli_epi32(mulhi8(load8_reversed(caf + m + 1 - 8 * h), r), 1));
    }
#pragma GCC unroll 3
    for (int32_t h = 0; h < 3; ++h) {
        store8(caf + 8 * h, nf[h]);
        store8(cab + 8 * h, nb[h]);
    }
}

// row[j] += silk_core_inner_product(x, x + j + 1, n - j - 1) << up for every
// j < d (at most 16): the segment copied with zeros after it, so that every
// lag runs over the same whole blocks of 16, and eight lags summed at a time.
// The sums wrap as those of the inner product do.
__attribute__((target("avx2"))) void lag_products_avx2(int32_t* row, const int16_t* x, int32_t n, int32_t d,
                                                       int32_t up)
{
    alignas(32) int16_t padded[max_segment + 48] = {};
    std::memcpy(padded, x, static_cast<size_t>(n) * sizeof(int16_t));
    const int32_t blocks = (n + 15) / 16;
    for (int32_t j0 = 0; j0 < d; j0 += 8) {
        __m256i acc[8];
        for (int32_t l = 0; l < 8; ++l) {
            acc[l] = _mm256_setzero_si256();
        }
        for (int32_t b = 0; b < blocks; ++b) {
            const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(padded + 16 * b));
#pragma GCC unroll 8
            for (int32_t l = 0; l < 8; ++l) {
                const __m256i v =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded + 16 * b + j0 + l + 1));
                acc[l] = _mm256_add_epi32(acc[l], _mm256_madd_epi16(a, v));
            }
        }
        const __m256i h01 = _mm256_hadd_epi32(acc[0], acc[1]);
        const __m256i h23 = _mm256_hadd_epi32(acc[2], acc[3]);
        const __m256i h45 = _mm256_hadd_epi32(acc[4], acc[5]);
        const __m256i h67 = _mm256_hadd_epi32(acc[6], acc[7]);
        const __m256i h0123 = _mm256_hadd_epi32(h01, h23);
        const __m256i h4567 = _mm256_hadd_epi32(h45, h67);
        alignas(32) int32_t sums[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums),
                           _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                                            _mm256_permute2x128_si256(h0123, h4567, 0x31)));
        for (int32_t l = 0; l < 8 && j0 + l < d; ++l) {
            row[j0 + l] = silk_add32(row[j0 + l], silk_lshift32(sums[l], up));
        }
    }
}
#endif

}  // namespace

void silk_core_nlsf_interpolate(int32_t* out, const int32_t* prev, const int32_t* cur, int32_t index,
                                int32_t order)
{
    for (int32_t i = 0; i < order; ++i) {
        out[i] = silk_add32(prev[i], silk_mul32(silk_sub32(cur[i], prev[i]), index) >> 2);
    }
}

void silk_core_burg(int32_t* res_energy, int32_t* res_energy_q, int32_t* a_q16, const int16_t* x,
                    int32_t seg_length, int32_t segments, int32_t white_noise_q32, int32_t order)
{
    const int32_t s_len = silk_limit32(seg_length, 0, max_segment);
    const int32_t g_count = silk_limit32(segments, 1, 4);
    const int32_t d = silk_limit32(order, 1, silk_max_order);
    const int32_t total = s_len * g_count;

    int32_t c0 = 0;
    int32_t r = 0;
    silk_core_sum_squares(x, total, &c0, &r);
    // The recursion keeps its correlations in 32 bits with at most 7 right
    // shifts, enough for blocks up to 2^37 in energy. A louder block (up to
    // 2^39 at 24 kHz: four 136-sample segments near full scale) is first
    // scaled down by whole bits; its residual energy is scaled back through
    // the returned Q value, the coefficients do not depend on the scale.
    int16_t scaled[max_burg_input];
    int32_t pre_shift = 0;
    if (r > 7) {
        pre_shift = (r - 6) >> 1;
        for (int32_t i = 0; i < total; ++i) {
            scaled[i] = static_cast<int16_t>(x[i] >> pre_shift);
        }
        x = scaled;
        silk_core_sum_squares(x, total, &c0, &r);
    }
    if (r > 7) {
        c0 = silk_lshift_sat(c0, r - 7);
        r = 7;
    } else {
        int32_t e = 2 - (silk_clz32(c0) - 1);
        if (e > 0) {
            e = silk_min32(e, 7 - r);
            c0 >>= e;
        } else {
            e = silk_max32(e, -16 - r);
            c0 = silk_lshift32(c0, -e);
        }
        r += e;
    }

    // The rows and correlations sit inside zeroed margins, so that the vector
    // steps may read before and after them.
    constexpr int32_t margin = 32;
    alignas(32) int32_t f_store[2 * margin + silk_max_order] = {};
    alignas(32) int32_t b_store[2 * margin + silk_max_order] = {};
    int32_t* const f_row = f_store + margin;
    int32_t* const b_row = b_store + margin;
#if defined(SILK_BURG_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    for (int32_t g = 0; g < g_count; ++g) {
        const int16_t* xg = x + g * s_len;
#if defined(SILK_BURG_AVX2)
        if (avx2 && r <= 0) {
            lag_products_avx2(f_row, xg, s_len, d, -r);
            continue;
        }
#endif
        for (int32_t j = 0; j < d; ++j) {
            if (r > 0) {
                const int64_t v = silk_core_inner_product64(xg, xg + j + 1, s_len - j - 1) >> r;
                f_row[j] = silk_add32(f_row[j], static_cast<int32_t>(static_cast<uint32_t>(v)));
            } else {
                f_row[j] = silk_add32(f_row[j],
                                      silk_lshift32(silk_core_inner_product(xg, xg + j + 1, s_len - j - 1), -r));
            }
        }
    }
    std::memcpy(b_row, f_row, silk_max_order * sizeof(int32_t));

    alignas(32) int32_t caf_store[2 * margin + silk_max_order + 1] = {};
    alignas(32) int32_t cab_store[2 * margin + silk_max_order + 1] = {};
    alignas(32) int32_t af_store[2 * margin + silk_max_order] = {};
    int32_t* const caf = caf_store + margin;
    int32_t* const cab = cab_store + margin;
    int32_t* const af = af_store + margin;
    caf[0] = silk_add32(silk_add32(c0, silk_mulhi(white_noise_q32, c0)), 1);
    cab[0] = caf[0];

#if defined(SILK_BURG_AVX2)
    const bool vector_steps = avx2 && s_len >= 16;
    burg_edges edges[4];
    if (vector_steps) {
        for (int32_t g = 0; g < g_count; ++g) {
            const int16_t* xg = x + g * s_len;
            for (int32_t j = 0; j < 40; ++j) {
                edges[g].first_reversed[j] = j < 16 ? xg[15 - j] : 0;
                edges[g].last[j] = j < 16 ? xg[s_len - 16 + j] : 0;
            }
        }
    }
#endif
    for (int32_t m = 0; m < d; ++m) {
#if defined(SILK_BURG_AVX2)
        if (vector_steps) {
            int32_t us[4];
            int32_t vs[4];
            for (int32_t g = 0; g < g_count; ++g) {
                us[g] = x[g * s_len + m];
                vs[g] = x[g * s_len + s_len - m - 1];
            }
            if (r > -2) {
                burg_steps_avx2(f_row, b_row, caf, cab, af, edges, us, vs, g_count, m, r);
            } else {
                burg_steps_quiet_avx2(f_row, b_row, caf, cab, af, edges, us, vs, g_count, m, r);
            }
        }
#endif
        for (int32_t g = 0; g < g_count; ++g) {
#if defined(SILK_BURG_AVX2)
            if (vector_steps) {
                break;
            }
#endif
            const int16_t* xg = x + g * s_len;
            const int32_t u = xg[m];
            const int32_t v = xg[s_len - m - 1];
            if (r > -2) {
                const int32_t x1 = silk_neg32(silk_lshift32(u, 16 - r));
                const int32_t x2 = silk_neg32(silk_lshift32(v, 16 - r));
                int32_t t1 = silk_lshift32(u, 9);
                int32_t t2 = silk_lshift32(v, 9);
                for (int32_t k = 0; k < m; ++k) {
                    f_row[k] = silk_mlaw(f_row[k], x1, xg[m - k - 1]);
                    b_row[k] = silk_mlaw(b_row[k], x2, xg[s_len - m + k]);
                    t1 = silk_mlaw(t1, af[k], xg[m - k - 1]);
                    t2 = silk_mlaw(t2, af[k], xg[s_len - m + k]);
                }
                t1 = silk_lshift32(silk_neg32(t1), 7 - r);
                t2 = silk_lshift32(silk_neg32(t2), 7 - r);
                for (int32_t k = 0; k <= m; ++k) {
                    caf[k] = silk_mlaw(caf[k], t1, xg[m - k]);
                    cab[k] = silk_mlaw(cab[k], t2, xg[s_len - m + k - 1]);
                }
            } else {
                const int32_t x1 = silk_neg32(silk_lshift32(u, -r));
                const int32_t x2 = silk_neg32(silk_lshift32(v, -r));
                int32_t t1 = silk_lshift32(u, 17);
                int32_t t2 = silk_lshift32(v, 17);
                for (int32_t k = 0; k < m; ++k) {
                    f_row[k] = silk_add32(f_row[k], silk_mul32(x1, xg[m - k - 1]));
                    b_row[k] = silk_add32(b_row[k], silk_mul32(x2, xg[s_len - m + k]));
                    const int32_t a = silk_rshift_round(af[k], 8);
                    t1 = silk_add32(t1, silk_mul32(xg[m - k - 1], a));
                    t2 = silk_add32(t2, silk_mul32(xg[s_len - m + k], a));
                }
                t1 = silk_neg32(t1);
                t2 = silk_neg32(t2);
                for (int32_t k = 0; k <= m; ++k) {
                    caf[k] = silk_mlaww(caf[k], t1, silk_lshift32(xg[m - k], -r - 1));
                    cab[k] = silk_mlaww(cab[k], t2, silk_lshift32(xg[s_len - m + k - 1], -r - 1));
                }
            }
        }

        int32_t t1 = f_row[m];
        int32_t t2 = b_row[m];
        int32_t num = 0;
        int32_t nrg = silk_add32(cab[0], caf[0]);
#if defined(SILK_BURG_AVX2)
        if (avx2) {
            int32_t sums[4];
            burg_sums_avx2(sums, f_row, b_row, caf, cab, af, m);
            t1 = silk_add32(t1, sums[0]);
            t2 = silk_add32(t2, sums[1]);
            num = sums[2];
            nrg = silk_add32(nrg, sums[3]);
        }
#endif
        for (int32_t k = 0; k < m; ++k) {
#if defined(SILK_BURG_AVX2)
            if (avx2) {
                break;
            }
#endif
            const int32_t l = silk_limit32(silk_clz32(silk_abs32(af[k])) - 1, 0, 7);
            const int32_t a = silk_lshift32(af[k], l);
            t1 = silk_add32(t1, silk_lshift32(silk_mulhi(b_row[m - k - 1], a), 7 - l));
            t2 = silk_add32(t2, silk_lshift32(silk_mulhi(f_row[m - k - 1], a), 7 - l));
            num = silk_add32(num, silk_lshift32(silk_mulhi(cab[m - k], a), 7 - l));
            nrg = silk_add32(nrg, silk_lshift32(silk_mulhi(silk_add32(cab[k + 1], caf[k + 1]), a), 7 - l));
        }
        caf[m + 1] = t1;
        cab[m + 1] = t2;
        num = silk_mul32(silk_neg32(silk_add32(num, t2)), 2);

        // |num| >= nrg: the reflection would reach or pass 1 (an ill-conditioned
        // block); the remaining coefficients stay zero.
        const int64_t mag = num < 0 ? -static_cast<int64_t>(num) : num;
        if (!(mag < nrg)) {
            for (int32_t k = m; k < d; ++k) {
                af[k] = 0;
            }
            break;
        }
        const int32_t rc = silk_core_div_varq(num, nrg, 31);
#if defined(SILK_BURG_AVX2)
        if (avx2) {
            burg_reflect_avx2(af, caf, cab, m, rc);
            continue;
        }
#endif
        for (int32_t k = 0; k < (m + 1) / 2; ++k) {
            const int32_t a1 = af[k];
            const int32_t a2 = af[m - k - 1];
            af[k] = silk_add32(a1, silk_lshift32(silk_mulhi(a2, rc), 1));
            af[m - k - 1] = silk_add32(a2, silk_lshift32(silk_mulhi(a1, rc), 1));
        }
        af[m] = rc >> 6;
        for (int32_t k = 0; k <= m + 1; ++k) {
            const int32_t c1 = caf[k];
            const int32_t c2 = cab[m - k + 1];
            caf[k] = silk_add32(c1, silk_lshift32(silk_mulhi(c2, rc), 1));
            cab[m - k + 1] = silk_add32(c2, silk_lshift32(silk_mulhi(c1, rc), 1));
        }
    }

    int32_t g = 65536;
    int32_t e = caf[0];
    for (int32_t k = 0; k < d; ++k) {
        const int32_t a = silk_rshift_round(af[k], 9);
        e = silk_mlaww(e, caf[k + 1], a);
        g = silk_mlaww(g, a, a);
        a_q16[k] = silk_neg32(a);
    }
    *res_energy = silk_mlaww(e, silk_mulhi(white_noise_q32, c0), silk_neg32(g));
    *res_energy_q = -(r + 2 * pre_shift);
}

namespace {

void nlsf_polynomials(const int32_t* a, int32_t dd, int32_t* p, int32_t* q)
{
    p[dd] = 65536;
    q[dd] = 65536;
    for (int32_t k = 0; k < dd; ++k) {
        p[k] = silk_sub32(silk_neg32(a[dd - k - 1]), a[dd + k]);
        q[k] = silk_add32(silk_neg32(a[dd - k - 1]), a[dd + k]);
    }
    for (int32_t k = dd; k > 0; --k) {
        p[k - 1] = silk_sub32(p[k - 1], p[k]);
        q[k - 1] = silk_add32(q[k - 1], q[k]);
    }
    int32_t* const polys[2] = {p, q};
    for (int32_t* poly : polys) {
        for (int32_t k = 2; k <= dd; ++k) {
            for (int32_t n = dd; n > k; --n) {
                poly[n - 2] = silk_sub32(poly[n - 2], poly[n]);
            }
            poly[k - 2] = silk_sub32(poly[k - 2], silk_lshift32(poly[k], 1));
        }
    }
}

int32_t nlsf_eval(const int32_t* p, int32_t x_q12, int32_t dd)
{
    const int32_t x_q16 = silk_lshift32(x_q12, 4);
    int32_t y = p[dd];
    for (int32_t n = dd - 1; n >= 0; --n) {
        y = silk_mlaww(p[n], y, x_q16);
    }
    return y;
}

// Both polynomials at all 129 points of the cosine table, eight points at a
// time where AVX2 is there (the same Horner steps with exact 64-bit products);
// returns false where it is not.
#if defined(SILK_BURG_AVX2)
__attribute__((target("avx2"))) void nlsf_grid_avx2(const int32_t* p, const int32_t* q, int32_t dd,
                                                    int32_t* p_grid, int32_t* q_grid)
{
    for (int32_t k = 0; k < 136; k += 8) {
        alignas(32) int32_t xs[8];
        for (int32_t j = 0; j < 8; ++j) {
            xs[j] = k + j <= 128 ? silk_lshift32(silk_nlsf_cos_q12[k + j], 4) : 0;
        }
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(xs));
        __m256i yp = _mm256_set1_epi32(p[dd]);
        __m256i yq = _mm256_set1_epi32(q[dd]);
        for (int32_t n = dd - 1; n >= 0; --n) {
            yp = _mm256_add_epi32(_mm256_set1_epi32(p[n]), mulw8(yp, x));
            yq = _mm256_add_epi32(_mm256_set1_epi32(q[n]), mulw8(yq, x));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p_grid + k), yp);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q_grid + k), yq);
    }
}
#endif

bool nlsf_grid(const int32_t* p, const int32_t* q, int32_t dd, int32_t* p_grid, int32_t* q_grid)
{
#if defined(SILK_BURG_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        nlsf_grid_avx2(p, q, dd, p_grid, q_grid);
        return true;
    }
#else
    (void)p;
    (void)q;
    (void)dd;
    (void)p_grid;
    (void)q_grid;
#endif
    return false;
}

bool sign_change(int32_t a, int32_t b)
{
    return (a <= 0 && b >= 0) || (a >= 0 && b <= 0);
}

}  // namespace

void silk_core_lpc_to_nlsf(int32_t* nlsf_q15, int32_t* a_q16, int32_t order)
{
    const int32_t d = silk_limit32(order, 2, silk_max_order) & ~1;
    const int32_t dd = d / 2;
    const int32_t* cosines = silk_nlsf_cos_q12;
    int32_t p[silk_max_order / 2 + 1];
    int32_t q[silk_max_order / 2 + 1];
    nlsf_polynomials(a_q16, dd, p, q);

    int32_t failures = 0;
    // The polynomials at the table's points, when computed ahead.
    int32_t p_grid[136];
    int32_t q_grid[136];
    for (;;) {
        const bool grid = nlsf_grid(p, q, dd, p_grid, q_grid);
        auto at_point = [&](const int32_t* poly, int32_t k) {
            return grid ? (poly == p ? p_grid[k] : q_grid[k]) : nlsf_eval(poly, cosines[k], dd);
        };
        const int32_t* poly = p;
        int32_t root = 0;
        int32_t x_lo = cosines[0];
        int32_t y_lo = at_point(p, 0);
        if (y_lo < 0) {
            nlsf_q15[0] = 0;
            poly = q;
            root = 1;
            y_lo = at_point(q, 0);
        }
        int32_t k = 1;
        while (k <= 128 && root < d) {
            const int32_t x_hi0 = cosines[k];
            int32_t y_hi = at_point(poly, k);
            if (!sign_change(y_lo, y_hi)) {
                x_lo = x_hi0;
                y_lo = y_hi;
                ++k;
                continue;
            }
            int32_t x_hi = x_hi0;
            int32_t f = -256;
            for (int32_t m = 0; m < 3; ++m) {
                const int32_t x_mid = silk_rshift_round(silk_add32(x_lo, x_hi), 1);
                const int32_t y_mid = nlsf_eval(poly, x_mid, dd);
                if (sign_change(y_lo, y_mid)) {
                    x_hi = x_mid;
                    y_hi = y_mid;
                } else {
                    x_lo = x_mid;
                    y_lo = y_mid;
                    f += 128 >> m;
                }
            }
            if (silk_abs32(y_lo) < 65536 && y_lo != INT32_MIN) {
                const int32_t den = silk_sub32(y_lo, y_hi);
                if (den != 0) {
                    f += silk_add32(silk_lshift32(y_lo, 5), den >> 1) / den;
                }
            } else {
                const int32_t den = silk_sub32(y_lo, y_hi) >> 5;
                if (den != 0) {
                    f += y_lo / den;
                }
            }
            nlsf_q15[root] = silk_min32(256 * k + f, 32767);
            ++root;
            if (root >= d) {
                break;
            }
            poly = (root & 1) ? q : p;
            x_lo = cosines[k - 1];
            y_lo = (root & 2) ? -4096 : 4096;
        }
        if (root >= d) {
            return;
        }
        ++failures;
        if (failures >= 31) {
            nlsf_q15[0] = 32768 / (d + 1);
            for (int32_t i = 1; i < d; ++i) {
                nlsf_q15[i] = (i + 1) * nlsf_q15[0];
            }
            return;
        }
        silk_core_bwexpand32(a_q16, d, 65536 - (10 + failures) * failures);
        nlsf_polynomials(a_q16, dd, p, q);
    }
}

void silk_core_find_lpc(int32_t* nlsf_q15, int32_t* interp_index, const int32_t* prev_nlsf_q15,
                        int32_t interp_allowed, int32_t order, const int16_t* x, int32_t seg_length)
{
    const int32_t d = silk_limit32(order, 2, silk_max_order) & ~1;
    const int32_t s = silk_limit32(seg_length, d + 1, max_segment);
    const int32_t sub = s - d;
    *interp_index = 4;

    int32_t e = 0;
    int32_t q = 0;
    int32_t a[silk_max_order];
    silk_core_burg(&e, &q, a, x, s, 4, burg_white_noise_q32, d);
    silk_core_bwexpand32(a, d, burg_chirp_q16);

    if (interp_allowed) {
        int32_t e2 = 0;
        int32_t q2 = 0;
        int32_t a2[silk_max_order];
        silk_core_burg(&e2, &q2, a2, x + 2 * s, s, 2, burg_white_noise_q32, d);
        silk_core_bwexpand32(a2, d, burg_chirp_q16);

        // The first half's energy alone: the second half's taken from the whole.
        const int32_t sh = q2 - q;
        if (sh >= 0) {
            if (sh < 32) {
                e = silk_sub32(e, e2 >> sh);
            }
        } else {
            e = silk_sub32(shift_right_any(e, -sh), e2);
            q = q2;
        }
        silk_core_lpc_to_nlsf(nlsf_q15, a2, d);

        int32_t interpolated[silk_max_order];
        int16_t c_q12[silk_max_order];
        for (int32_t k = 3; k >= 0; --k) {
            silk_core_nlsf_interpolate(interpolated, prev_nlsf_q15, nlsf_q15, k, d);
            silk_core_nlsf_to_lpc_stable(c_q12, interpolated, d);
            int32_t e0 = 0;
            int32_t r0 = 0;
            int32_t e1 = 0;
            int32_t r1 = 0;
            subframe_residual_energy(x, c_q12, d, sub, &e0, &r0);
            subframe_residual_energy(x + s, c_q12, d, sub, &e1, &r1);
            int32_t qi = 0;
            if (r0 >= r1) {
                e1 = shift_right_any(e1, r0 - r1);
                qi = -r0;
            } else {
                e0 = shift_right_any(e0, r1 - r0);
                qi = -r1;
            }
            const int32_t ei = e0 + e1;
            const int32_t t = qi - q;
            const bool lower = t >= 0 ? shift_right_any(ei, t) < e : (t > -32 && ei < (e >> -t));
            if (lower) {
                e = ei;
                q = qi;
                *interp_index = k;
            }
        }
    }
    if (*interp_index == 4) {
        silk_core_lpc_to_nlsf(nlsf_q15, a, d);
    }
}

void silk_core_residual_energy(int32_t* energies, int32_t* energies_q, const int16_t* x,
                               const int16_t (*a_q12)[16], const int32_t* gains_q16, int32_t subframe_length,
                               int32_t order)
{
    const int32_t d = silk_limit32(order, 2, silk_max_order) & ~1;
    const int32_t sub = silk_limit32(subframe_length, 1, silk_enc_max_subframe);
    const int32_t s = d + sub;
    for (int32_t k = 0; k < 4; ++k) {
        int32_t e = 0;
        int32_t sh = 0;
        subframe_residual_energy(x + k * s, a_q12[k >> 1], d, sub, &e, &sh);
        energies[k] = e;
        energies_q[k] = -sh;
    }
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t l1 = silk_clz32(energies[k]) - 1;
        const int32_t l2 = silk_clz32(gains_q16[k]) - 1;
        const int32_t gn = silk_lshift32(gains_q16[k], silk_limit32(l2, 0, 31));
        const int32_t g = silk_mulhi(gn, gn);
        energies[k] = silk_mulhi(g, silk_lshift32(energies[k], silk_limit32(l1, 0, 31)));
        energies_q[k] += l1 + 2 * l2 - 64;
    }
}
