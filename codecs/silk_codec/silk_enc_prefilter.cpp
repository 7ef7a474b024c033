// Prefilter of the SILK encoder: the analysis half of the noise shaping. Each
// subframe passes a warped short-term analysis filter, a first-order
// pre-emphasis, the tilt and low-frequency shaping and a harmonic comb at the
// pitch lag.
#include <cstring>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#endif

namespace {

int32_t known_khz(int32_t fs)
{
    return fs <= 8 ? 8 : (fs <= 12 ? 12 : (fs <= 16 ? 16 : 24));
}

}  // namespace

namespace {

// The warped filter for a fixed order (unrolled) or any even order.
template <int32_t Order>
void warped_filter(int32_t* s, int16_t* residual, const int16_t* c, const int16_t* in, int32_t w, int32_t length)
{
    for (int32_t n = 0; n < length; ++n) {
        int32_t u2 = silk_mlaw(s[0], s[1], w);
        s[0] = silk_lshift32(in[n], 14);
        int32_t u1 = silk_mlaw(s[1], silk_sub32(s[2], u2), w);
        s[1] = u2;
        int32_t acc = silk_mulw(u2, c[0]);
#pragma GCC unroll 16
        for (int32_t i = 2; i < Order; i += 2) {
            u2 = silk_mlaw(s[i], silk_sub32(s[i + 1], u1), w);
            s[i] = u1;
            acc = silk_mlaw(acc, u1, c[i - 1]);
            u1 = silk_mlaw(s[i + 1], silk_sub32(s[i + 2], u2), w);
            s[i + 1] = u2;
            acc = silk_mlaw(acc, u2, c[i]);
        }
        s[Order] = u1;
        acc = silk_mlaw(acc, u1, c[Order - 1]);
        residual[n] = silk_sat16(silk_sub32(in[n], silk_rshift_round(acc, 11)));
    }
}

void warped_filter_any(int32_t* s, int16_t* residual, const int16_t* c, const int16_t* in, int32_t w,
                       int32_t length, int32_t order)
{
    for (int32_t n = 0; n < length; ++n) {
        int32_t u2 = silk_mlaw(s[0], s[1], w);
        s[0] = silk_lshift32(in[n], 14);
        int32_t u1 = silk_mlaw(s[1], silk_sub32(s[2], u2), w);
        s[1] = u2;
        int32_t acc = silk_mulw(u2, c[0]);
        for (int32_t i = 2; i < order; i += 2) {
            u2 = silk_mlaw(s[i], silk_sub32(s[i + 1], u1), w);
            s[i] = u1;
            acc = silk_mlaw(acc, u1, c[i - 1]);
            u1 = silk_mlaw(s[i + 1], silk_sub32(s[i + 2], u2), w);
            s[i + 1] = u2;
            acc = silk_mlaw(acc, u2, c[i]);
        }
        s[order] = u1;
        acc = silk_mlaw(acc, u1, c[order - 1]);
        residual[n] = silk_sat16(silk_sub32(in[n], silk_rshift_round(acc, 11)));
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_WARPED_FILTER_WAVEFRONT 1
// The same filter, eight sections to a vector, where the processor has AVX2.
// Section i at sample t depends on section i - 1 at t and t - 1 and on itself
// at t - 1, so the sections on one anti-diagonal d = i + t are independent:
// lane j of vector v holds section 8v + j + 1 at sample d - 8v - j - 1, and
// section 0 (the input) comes in below lane 0. Section 1 takes no part of the
// input's current sample, as in the chain above. The state is section i at
// sample -1, put into its lane on diagonal i - 1. The output sum of sample t,
// sum over sections of silk_mulw(section, coefficient), gathers along its
// diagonals: q[i] = p[i] + q[i - 1] of the diagonal before, so the top lane
// holds sample d - order. The all-pass product with 0 <= w < 2^15 is
// hi16(a) * w + ((unsigned lo16(a) * w) >> 16), exactly silk_mulw; the
// coefficient products are exact 64-bit ones. All sums wrap as above.
constexpr int32_t wavefront_max_length = silk_enc_max_subframe;

template <int32_t Vectors>
__attribute__((target("avx2"))) void warped_filter_wavefront(int32_t* s, int16_t* residual, const int16_t* c,
                                                             const int16_t* in, int32_t w, int32_t length,
                                                             int32_t order)
{
    alignas(32) int32_t coef[8 * Vectors] = {};
    for (int32_t i = 0; i < order; ++i) {
        coef[i] = c[i];
    }
    __m256i ce[Vectors];
    __m256i co[Vectors];
    for (int32_t v = 0; v < Vectors; ++v) {
        ce[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(coef + 8 * v));
        co[v] = _mm256_srli_epi64(ce[v], 32);
    }
    const __m256i wh = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(w) << 16));
    const __m256i wl = _mm256_set1_epi32(w);
    const __m256i not_lane0 = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
    const __m256i zero = _mm256_setzero_si256();
    __m256i y[Vectors];
    __m256i up[Vectors];
    __m256i q[Vectors];
    for (int32_t v = 0; v < Vectors; ++v) {
        y[v] = up[v] = q[v] = zero;
    }
    const int32_t top = (order - 1) >> 3;
    const int32_t top_lane = (order - 1) & 7;
    const __m256i top_select = _mm256_set1_epi32(top_lane);
    alignas(32) int32_t sums[wavefront_max_length + silk_enc_max_shaping_order];
    const int32_t diagonals = length + order;
    // Section 0 at sample d - 1 (the state before the first sample).
    int32_t x_prev[wavefront_max_length + silk_enc_max_shaping_order + 8];
    x_prev[0] = s[0];
    {
        int32_t t = 0;
        for (; t + 8 <= length; t += 8) {
            const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + t)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(x_prev + 1 + t), _mm256_slli_epi32(x, 14));
        }
        for (; t < length; ++t) {
            x_prev[1 + t] = in[t] * 16384;
        }
        for (int32_t d = length + 1; d < diagonals; ++d) {
            x_prev[d] = 0;
        }
    }
    // Two diagonals to a pass, so that the values rotate through registers
    // without copies.
#pragma GCC unroll 2
    for (int32_t d = 0; d < diagonals; ++d) {
        const __m256i input = _mm256_set1_epi32(x_prev[d]);
        __m256i next[Vectors];
#pragma GCC unroll 2
        for (int32_t v = 0; v < Vectors; ++v) {
            const __m256i below = v == 0 ? input : y[v - 1];
            const __m256i u = _mm256_alignr_epi8(y[v], _mm256_permute2x128_si256(y[v], below, 0x03), 12);
            const __m256i diff = _mm256_sub_epi32(y[v], v == 0 ? _mm256_and_si256(u, not_lane0) : u);
            const __m256i prod = _mm256_add_epi32(_mm256_madd_epi16(diff, wh), _mm256_mulhi_epu16(diff, wl));
            next[v] = _mm256_add_epi32(up[v], prod);
            up[v] = u;
        }
        if (d < order || d >= length - 1) {
            alignas(32) int32_t lanes[8 * Vectors];
            for (int32_t v = 0; v < Vectors; ++v) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 8 * v), next[v]);
            }
            if (d < order) {
                // Section d + 1 at sample -1.
                lanes[d] = s[d + 1];
                for (int32_t v = 0; v < Vectors; ++v) {
                    next[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 8 * v));
                }
            }
            // Section i at the last sample lies on diagonal length - 1 + i.
            const int32_t i = d - (length - 1);
            if (i >= 1 && i <= order) {
                s[i] = lanes[i - 1];
            }
        }
#pragma GCC unroll 2
        for (int32_t v = Vectors - 1; v >= 0; --v) {
            y[v] = next[v];
            const __m256i pe = _mm256_mul_epi32(next[v], ce[v]);
            const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(next[v], 32), co[v]);
            const __m256i p = _mm256_blend_epi32(_mm256_srli_epi64(pe, 16), _mm256_slli_epi64(po, 16), 0xAA);
            const __m256i below = v == 0 ? zero : q[v - 1];
            q[v] = _mm256_add_epi32(p, _mm256_alignr_epi8(q[v], _mm256_permute2x128_si256(q[v], below, 0x03), 12));
        }
        sums[d] = _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(q[top], top_select));
    }
    s[0] = in[length - 1] * 16384;
    // residual = sat16(in - round(sum / 2^11)), eight at a time: the rounding
    // shift is (v >> 10) + 1 >> 1, the saturating pack silk_sat16.
    const __m256i one = _mm256_set1_epi32(1);
    int32_t t = 0;
    for (; t + 8 <= length; t += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + t + order));
        const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(v, 10), one), 1);
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + t)));
        const __m256i e = _mm256_sub_epi32(x, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(residual + t),
                         _mm_packs_epi32(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1)));
    }
    for (; t < length; ++t) {
        residual[t] = silk_sat16(silk_sub32(in[t], silk_rshift_round(sums[t + order], 11)));
    }
}
#endif

}  // namespace

void silk_core_warped_analysis_filter(int32_t* state, int16_t* residual, const int16_t* coef_q13,
                                      const int16_t* in, int32_t warping_q16, int32_t length, int32_t order)
{
    const int32_t w = silk_lo16(warping_q16);
#if defined(SILK_WARPED_FILTER_WAVEFRONT)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && w >= 0 && length > 0 && length <= wavefront_max_length && order >= 2 && order <= 16 &&
        (order & 1) == 0) {
        // Sections 1 .. order, eight to a vector.
        if (order > 8) {
            warped_filter_wavefront<2>(state, residual, coef_q13, in, w, length, order);
        } else {
            warped_filter_wavefront<1>(state, residual, coef_q13, in, w, length, order);
        }
        return;
    }
#endif
    if (order == 16) {
        warped_filter<16>(state, residual, coef_q13, in, w, length);
    } else if (order == 12) {
        warped_filter<12>(state, residual, coef_q13, in, w, length);
    } else if (order == 8) {
        warped_filter<8>(state, residual, coef_q13, in, w, length);
    } else {
        warped_filter_any(state, residual, coef_q13, in, w, length, order);
    }
}

namespace {

// out[i] = sat16(round((m[i] - comb) / 2^12)) with the comb
// p_lo * (x[i - o0] + x[i - o2]) + p_hi * x[i - o1] (wrapping).
void comb_q12(int16_t* out, const int32_t* m, const int16_t* x, int32_t o0, int32_t o1, int32_t o2, int32_t p_lo,
              int32_t p_hi, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t comb = silk_add32(silk_mul32(p_lo, x[i - o0] + x[i - o2]), silk_mul32(p_hi, x[i - o1]));
        out[i] = silk_sat16(silk_rshift_round(silk_sub32(m[i], comb), 12));
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_PREFILTER_AVX2 1
// The same eight at a time: the rounding shift is (v >> 11) + 1 >> 1, and
// the saturating pack is silk_sat16.
__attribute__((target("avx2"))) void comb_q12_avx2(int16_t* out, const int32_t* m, const int16_t* x, int32_t o0,
                                                   int32_t o1, int32_t o2, int32_t p_lo, int32_t p_hi, int32_t n)
{
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i lo = _mm256_set1_epi32(p_lo);
    const __m256i hi = _mm256_set1_epi32(p_hi);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x0 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - o0)));
        const __m256i x1 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - o1)));
        const __m256i x2 = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i - o2)));
        const __m256i comb = _mm256_add_epi32(_mm256_mullo_epi32(lo, _mm256_add_epi32(x0, x2)),
                                              _mm256_mullo_epi32(hi, x1));
        __m256i v = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + i)), comb);
        v = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(v, 11), one), 1);
        const __m128i p = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), p);
    }
    comb_q12(out + i, m + i, x + i, o0, o1, o2, p_lo, p_hi, n - i);
}
#endif

// f[j] = x[j] * b0 + x[j - 1] * b1 (wrapping) for j = 1 .. n - 1.
void emphasis_scalar(int32_t* f, const int16_t* x, int32_t b0, int32_t b1, int32_t n)
{
    for (int32_t j = 1; j < n; ++j) {
        f[j] = silk_add32(silk_mul32(x[j], b0), silk_mul32(x[j - 1], b1));
    }
}

#if defined(SILK_PREFILTER_AVX2)
__attribute__((target("avx2"))) void emphasis_avx2(int32_t* f, const int16_t* x, int32_t b0, int32_t b1,
                                                   int32_t n)
{
    const __m256i c0 = _mm256_set1_epi32(b0);
    const __m256i c1 = _mm256_set1_epi32(b1);
    int32_t j = 1;
    for (; j + 8 <= n; j += 8) {
        const __m256i now = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j)));
        const __m256i before = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j - 1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(f + j),
                            _mm256_add_epi32(_mm256_mullo_epi32(now, c0), _mm256_mullo_epi32(before, c1)));
    }
    for (; j < n; ++j) {
        f[j] = silk_add32(silk_mul32(x[j], b0), silk_mul32(x[j - 1], b1));
    }
}
#endif

void emphasis(int32_t* f, const int16_t* x, int32_t b0, int32_t b1, int32_t n)
{
#if defined(SILK_PREFILTER_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        emphasis_avx2(f, x, b0, b1, n);
        return;
    }
#endif
    emphasis_scalar(f, x, b0, b1, n);
}

}  // namespace

void silk_core_prefilter_subframe(int32_t lf_shaping_q14, silk_core_prefilter_state* st, const int32_t* in_q12,
                                  int16_t* out, int32_t harm_coefs, int32_t tilt_q14, int32_t lag,
                                  int32_t length)
{
    length = silk_limit32(length, 0, silk_enc_max_subframe);
    // The tilt and low-frequency shaping do not depend on the comb, so the
    // subframe goes in passes: that recursion, the shaped samples, then the
    // comb over the history followed by the new samples. The comb reads the
    // shaped sample lag - 1, lag and lag + 1 back, as a ring of 512 would
    // hold it (so each distance modulo 512, and a distance of 0 meaning 512); no
    // comb for a lag of 0 or below.
    int32_t pole = st->lf_pole_state_q12;
    int32_t zero = st->lf_zero_state_q12;
    int32_t m[silk_enc_max_subframe];
    for (int32_t i = 0; i < length; ++i) {
        const int32_t a = silk_sub32(in_q12[i], silk_mul32(4, silk_mulw(pole, tilt_q14)));
        zero = silk_sub32(a, silk_mul32(4, silk_add32(silk_mulwt(pole, lf_shaping_q14),
                                                      silk_mulw(zero, lf_shaping_q14))));
        pole = a;
        m[i] = zero;
    }
    st->lf_pole_state_q12 = pole;
    st->lf_zero_state_q12 = zero;

    int16_t lin[silk_enc_shaped_history_length + silk_enc_max_subframe];
    std::memcpy(lin, st->shaped_history, sizeof st->shaped_history);
    int16_t* shaped = lin + silk_enc_shaped_history_length;
#if defined(SILK_PREFILTER_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    if (lag > 0) {
        constexpr int32_t mask = silk_enc_shaped_history_length - 1;
        const int32_t o0 = 1 + ((lag - 2) & mask);
        const int32_t o1 = 1 + ((lag - 1) & mask);
        const int32_t o2 = 1 + (lag & mask);
        // The nearest sample the comb reads, i - o0, lies before sample i
        // (o0 >= 1), so a subframe's shaped samples come first, all at once.
        silk_core_round_to16(shaped, m, 12, length);
#if defined(SILK_PREFILTER_AVX2)
        if (avx2) {
            comb_q12_avx2(out, m, shaped, o0, o1, o2, silk_lo16(harm_coefs), silk_hi16(harm_coefs), length);
        } else
#endif
        {
            comb_q12(out, m, shaped, o0, o1, o2, silk_lo16(harm_coefs), silk_hi16(harm_coefs), length);
        }
    } else {
        silk_core_round_to16(shaped, m, 12, length);
        std::memcpy(out, shaped, static_cast<size_t>(length) * sizeof(int16_t));
    }
    std::memcpy(st->shaped_history, lin + length, sizeof st->shaped_history);
}

void silk_core_prefilter(silk_core_encoder_state* st, const silk_core_frame_control* fc, int16_t* out,
                         const int16_t* x)
{
    silk_core_prefilter_state* ps = &st->prefilter;
    const int32_t sub = 5 * known_khz(st->internal_khz);
    const int32_t order = silk_limit32(st->shaping_order, 2, silk_enc_max_shaping_order) & ~1;
    int32_t lag = ps->previous_lag;
    int16_t residual[silk_enc_max_subframe];
    int32_t filtered[silk_enc_max_subframe];
    for (int32_t k = 0; k < 4; ++k) {
        if (fc->signal_type == 0) {
            lag = fc->pitch_lags[k];
        }
        // Harmonic shaping gain (Q12) as a three-tap comb: 1/4, 1/2, 1/4.
        const int32_t h = silk_mulw(fc->harm_shape_gain_q14[k], 16384 - fc->harm_boost_q14[k]);
        const int32_t harm = silk_lshift32(h >> 1, 16) | ((h >> 2) & 0xFFFF);

        silk_core_warped_analysis_filter(ps->warped_state, residual, fc->analysis_shaping_q13[k], x,
                                         st->warping_q16, sub, order);

        const int32_t b0 = silk_rshift_round(fc->gains_pre_q14[k], 2);
        int32_t t = silk_mul32(silk_lo16(h), fc->harm_boost_q14[k]);
        t = silk_add32(t, silk_add32(silk_mul32(fc->coding_quality_q14, 410), 3355443));
        t = silk_mulw(t, -fc->gains_pre_q14[k]);
        const int32_t b1 = silk_sat16(silk_rshift_round(t, 12));

        filtered[0] = silk_add32(silk_mul32(residual[0], b0), silk_mul32(ps->last_residual, b1));
        emphasis(filtered, residual, b0, b1, sub);
        ps->last_residual = residual[sub - 1];

        silk_core_prefilter_subframe(fc->lf_shaping_q14[k], ps, filtered, out, harm, fc->tilt_q14[k], lag, sub);
        x += sub;
        out += sub;
    }
    ps->previous_lag = fc->pitch_lags[3];
    // Sections above the order in use stay cleared, so that a later switch to
    // a higher order (a complexity change) starts them from rest instead of
    // from values left by an earlier frame.
    for (int32_t i = order + 1; i <= silk_enc_max_shaping_order; ++i) {
        ps->warped_state[i] = 0;
    }
}
