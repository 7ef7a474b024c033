// Noise shaping analysis of the SILK encoder: how coarse the frame may be
// coded (gains) and how its quantisation noise is shaped (warped short-term
// filters, low-frequency shaping, tilt, harmonic comb).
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

// A gain the multiplications drove negative is held at the largest value.
int32_t positive_or_max(int32_t g)
{
    return g < 0 ? INT32_MAX : g;
}

// The base-2 exponent functions are defined below 3968 only.
int32_t log2lin_clamped(int32_t y)
{
    return silk_core_log2lin(silk_limit32(y, 0, 3967));
}

int32_t nonzero(int32_t v)
{
    return v == 0 ? 1 : v;
}

void to_monic(int32_t* syn, int32_t* ana, int32_t w, int32_t order, int32_t* gs, int32_t* ga)
{
    for (int32_t i = order - 1; i > 0; --i) {
        syn[i - 1] = silk_mlaw(syn[i - 1], syn[i], -w);
        ana[i - 1] = silk_mlaw(ana[i - 1], ana[i], -w);
    }
    const int32_t nom = silk_mlaw(65536, -w, w);
    *gs = silk_core_div_varq(nom, nonzero(silk_mlaw(1 << 24, syn[0], w)), 24);
    *ga = silk_core_div_varq(nom, nonzero(silk_mlaw(1 << 24, ana[0], w)), 24);
    for (int32_t i = 0; i < order; ++i) {
        syn[i] = silk_mulww(*gs, syn[i]);
        ana[i] = silk_mulww(*ga, ana[i]);
    }
}

}  // namespace

namespace {

// The all-pass chain for a fixed order (unrolled; the sums stay 64-bit).
template <int32_t Order>
void warped_sums(int64_t* c, const int16_t* in, int32_t w, int32_t n)
{
    int32_t s[Order + 1] = {};
    int64_t acc[Order + 1] = {};
    for (int32_t t = 0; t < n; ++t) {
        int32_t t1 = silk_lshift32(in[t], 14);
        const int64_t x0 = t1;
#pragma GCC unroll 16
        for (int32_t i = 0; i < Order; i += 2) {
            const int32_t t2 = silk_mlaw(s[i], silk_sub32(s[i + 1], t1), w);
            s[i] = t1;
            acc[i] += (t1 * x0) >> 18;
            t1 = silk_mlaw(s[i + 1], silk_sub32(s[i + 2], t2), w);
            s[i + 1] = t2;
            acc[i + 1] += (t2 * x0) >> 18;
        }
        s[Order] = t1;
        acc[Order] += (t1 * x0) >> 18;
    }
    for (int32_t i = 0; i <= Order; ++i) {
        c[i] = acc[i];
    }
}

void warped_sums_any(int64_t* c, const int16_t* in, int32_t w, int32_t n, int32_t order)
{
    int32_t s[silk_enc_max_shaping_order + 1] = {};
    for (int32_t i = 0; i <= order; ++i) {
        c[i] = 0;
    }
    for (int32_t t = 0; t < n; ++t) {
        int32_t t1 = silk_lshift32(in[t], 14);
        const int64_t x0 = t1;
        for (int32_t i = 0; i < order; i += 2) {
            const int32_t t2 = silk_mlaw(s[i], silk_sub32(s[i + 1], t1), w);
            s[i] = t1;
            c[i] += (t1 * x0) >> 18;
            t1 = silk_mlaw(s[i + 1], silk_sub32(s[i + 2], t2), w);
            s[i + 1] = t2;
            c[i + 1] += (t2 * x0) >> 18;
        }
        s[order] = t1;
        c[order] += (t1 * x0) >> 18;
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#define SILK_WARPED_WAVEFRONT 1
// The same sums, eight stages to a vector, where the processor has AVX2.
// Stage i at sample t depends only on stage i - 1 at t and t - 1 and on
// itself at t - 1, so all stages on one anti-diagonal d = i + t are
// independent: lane j of vector v holds stage 8v + j + 1 at sample
// d - 8v - j - 1, and a step moves every lane one diagonal on; stage 0, the
// input, comes in below lane 0. The all-pass product with a warping
// 0 <= w < 2^15 is hi16(a) * w + ((unsigned lo16(a) * w) >> 16), exactly
// silk_mulw. Each term (y * x) >> 4 is summed as (y * x) with its low four
// bits cleared, the 64-bit sum shifted once at the end: the same value.
// Stage 0's terms are x^2 * 2^10 exactly.
constexpr int32_t wavefront_max_n = 3 * silk_enc_max_subframe;
constexpr int32_t wavefront_pad = 24;

template <int32_t Vectors>
__attribute__((target("avx2"))) void warped_sums_wavefront(int64_t* c, const int16_t* in, int32_t w, int32_t n,
                                                           int32_t order)
{
    const int32_t diagonals = n + order;
    // The input reversed (x[t] at n - 1 - t + pad), zero outside 0 .. n - 1,
    // so that every lane of a diagonal meets its own sample; and stage 0 at
    // sample d - 1 for diagonal d.
    int32_t xs[wavefront_max_n + 2 * wavefront_pad];
    for (int32_t j = 0; j < wavefront_pad; ++j) {
        xs[j] = 0;
        xs[n + wavefront_pad + j] = 0;
    }
    int32_t x_prev[wavefront_max_n + silk_enc_max_shaping_order + 8];
    x_prev[0] = 0;
    {
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        int32_t t = 0;
        for (; t + 8 <= n; t += 8) {
            const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + t)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(xs + n - 8 - t + wavefront_pad),
                                _mm256_permutevar8x32_epi32(x, reverse));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(x_prev + 1 + t), _mm256_slli_epi32(x, 14));
        }
        for (; t < n; ++t) {
            xs[n - 1 - t + wavefront_pad] = in[t];
            x_prev[1 + t] = in[t] * 16384;
        }
        for (int32_t d = n + 1; d < diagonals; ++d) {
            x_prev[d] = 0;
        }
    }
    const __m256i high_bits = _mm256_set1_epi64x(~int64_t{15});
    __m256i even[Vectors];
    __m256i odd[Vectors];
    const __m256i wh = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(w) << 16));
    const __m256i wl = _mm256_set1_epi32(w);
    __m256i y[Vectors];   // stage values on the last diagonal
    __m256i up[Vectors];  // the diagonal before, moved up one lane
    for (int32_t v = 0; v < Vectors; ++v) {
        y[v] = up[v] = even[v] = odd[v] = _mm256_setzero_si256();
    }
    const int32_t* x_end = xs + n + wavefront_pad;
    // Two diagonals to a pass, so that the values rotate through registers
    // without copies.
#pragma GCC unroll 2
    for (int32_t d = 0; d < diagonals; ++d) {
        const __m256i input = _mm256_set1_epi32(x_prev[d]);
        __m256i next[Vectors];
#pragma GCC unroll 2
        for (int32_t v = 0; v < Vectors; ++v) {
            // Lane j gets lane j - 1; lane 0 the top lane of the vector
            // below.
            const __m256i below = v == 0 ? input : y[v - 1];
            const __m256i u = _mm256_alignr_epi8(y[v], _mm256_permute2x128_si256(y[v], below, 0x03), 12);
            const __m256i diff = _mm256_sub_epi32(y[v], u);
            const __m256i prod = _mm256_add_epi32(_mm256_madd_epi16(diff, wh), _mm256_mulhi_epu16(diff, wl));
            next[v] = _mm256_add_epi32(up[v], prod);
            up[v] = u;
        }
#pragma GCC unroll 2
        for (int32_t v = 0; v < Vectors; ++v) {
            y[v] = next[v];
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x_end - d + 8 * v));
            const __m256i pe = _mm256_mul_epi32(next[v], x);
            const __m256i po = _mm256_mul_epi32(_mm256_srli_epi64(next[v], 32), _mm256_srli_epi64(x, 32));
            even[v] = _mm256_add_epi64(even[v], _mm256_and_si256(pe, high_bits));
            odd[v] = _mm256_add_epi64(odd[v], _mm256_and_si256(po, high_bits));
        }
    }
    c[0] = silk_core_inner_product64(in, in, n) * 1024;
    for (int32_t v = 0; v < Vectors; ++v) {
        alignas(32) int64_t e[4];
        alignas(32) int64_t o[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(e), even[v]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(o), odd[v]);
        for (int32_t l = 0; l < 8 && 8 * v + l + 1 <= order; ++l) {
            c[8 * v + l + 1] = ((l & 1) != 0 ? o[l >> 1] : e[l >> 1]) >> 4;
        }
    }
}
#endif

}  // namespace

void silk_core_warped_autocorrelation(int32_t* corr, int32_t* scale, const int16_t* in, int32_t warping_q16,
                                      int32_t n, int32_t order)
{
    const int32_t w = silk_lo16(warping_q16);
    int64_t c[silk_enc_max_shaping_order + 1];
    // Sums of at most 240 products of Q14 values shifted by 18 stay far
    // below 2^63.
#if defined(SILK_WARPED_WAVEFRONT)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && w >= 0 && n <= wavefront_max_n && order <= 16) {
        // Stages 1 .. order, eight to a vector.
        if (order > 8) {
            warped_sums_wavefront<2>(c, in, w, n, order);
        } else {
            warped_sums_wavefront<1>(c, in, w, n, order);
        }
#else
    if (false) {
#endif
    } else if (order == 16) {
        warped_sums<16>(c, in, w, n);
    } else if (order == 12) {
        warped_sums<12>(c, in, w, n);
    } else if (order == 8) {
        warped_sums<8>(c, in, w, n);
    } else {
        warped_sums_any(c, in, w, n, order);
    }
    const int32_t lsh = silk_limit32(silk_core_clz64(c[0]) - 35, -22, 20);
    *scale = -(10 + lsh);
    for (int32_t i = 0; i <= order; ++i) {
        corr[i] = static_cast<int32_t>(lsh >= 0 ? silk_lshift64(c[i], lsh) : (c[i] >> -lsh));
    }
}

int32_t silk_core_warped_gain(const int32_t* a_q24, int32_t warping_q16, int32_t order)
{
    const int32_t w = silk_lo16(warping_q16);
    int32_t g = a_q24[order - 1];
    for (int32_t i = order - 2; i >= 0; --i) {
        g = silk_mlaw(a_q24[i], g, -w);
    }
    return silk_core_inverse_varq(nonzero(silk_mlaw(1 << 24, g, w)), 40);
}

void silk_core_limit_warped_coefs(int32_t* syn_q24, int32_t* ana_q24, int32_t warping_q16, int32_t limit_q24,
                                  int32_t order)
{
    const int32_t w = silk_lo16(warping_q16);
    int32_t gs = 0;
    int32_t ga = 0;
    to_monic(syn_q24, ana_q24, w, order, &gs, &ga);
    for (int32_t iter = 0; iter < 10; ++iter) {
        int32_t m = -1;
        int32_t j = 0;
        for (int32_t i = 0; i < order; ++i) {
            const int32_t v = silk_max32(silk_abs32(syn_q24[i]), silk_abs32(ana_q24[i]));
            // abs(-2^31) stays negative: take it as the largest value.
            const int32_t mag = v < 0 ? INT32_MAX : v;
            if (mag > m) {
                m = mag;
                j = i;
            }
        }
        if (m <= limit_q24) {
            return;
        }
        // Back to the true warped form, then expand both filters.
        for (int32_t i = 1; i < order; ++i) {
            syn_q24[i - 1] = silk_mlaw(syn_q24[i - 1], syn_q24[i], w);
            ana_q24[i - 1] = silk_mlaw(ana_q24[i - 1], ana_q24[i], w);
        }
        gs = silk_core_inverse_varq(nonzero(gs), 32);
        ga = silk_core_inverse_varq(nonzero(ga), 32);
        for (int32_t i = 0; i < order; ++i) {
            syn_q24[i] = silk_mulww(gs, syn_q24[i]);
            ana_q24[i] = silk_mulww(ga, ana_q24[i]);
        }
        // m * (j + 1) exceeds 32 bits only for coefficients far beyond any
        // stable filter; it is saturated there.
        const int32_t den = silk_sat32(static_cast<int64_t>(m) * (j + 1));
        const int32_t chirp = 64881 - silk_core_div_varq(silk_mulw(m - limit_q24, 819 + 102 * iter), den, 22);
        silk_core_bwexpand32(syn_q24, order, chirp);
        silk_core_bwexpand32(ana_q24, order, chirp);
        to_monic(syn_q24, ana_q24, w, order, &gs, &ga);
    }
}

void silk_core_noise_shaping_analysis(silk_core_encoder_state* st, silk_core_frame_control* fc,
                                      const int16_t* pitch_residual, const int16_t* x)
{
    const int32_t fs = known_khz(st->internal_khz);
    const int32_t sub = 5 * fs;
    // The look-ahead is 3 or 5 ms (complexity 0 or above); the window is one
    // subframe with a look-ahead on each side.
    const int32_t la = st->shape_lookahead == 3 * fs ? 3 * fs : 5 * fs;
    const int32_t n = sub + 2 * la;
    const int32_t order = silk_limit32(st->shaping_order, 2, silk_enc_max_shaping_order) & ~1;
    const bool voiced = fc->signal_type == 0;
    const int32_t activity = st->speech_activity_q8;

    // SNR control.
    int32_t snr = silk_sub32(st->snr_db_q7, silk_mulw(st->channel_backlog_ms * 128, 3277));
    if (activity > 128) {
        snr = silk_sub32(snr, st->fec_snr_offset_q8 >> 1);
    }
    fc->current_snr_db_q7 = snr;

    // Quality measures and the adjusted SNR.
    const int32_t input_quality = (fc->input_quality_bands_q15[0] + fc->input_quality_bands_q15[1]) >> 2;
    fc->input_quality_q14 = input_quality;
    const int32_t coding_quality = silk_core_sigmoid(silk_rshift_round(snr - 2304, 4)) >> 1;
    fc->coding_quality_q14 = coding_quality;
    int32_t b = 256 - activity;
    b = silk_mulw(b * 256, b);
    int32_t adj = silk_add32(snr, silk_mulw(-16 * b, silk_mulw(16384 + input_quality, coding_quality)));
    if (voiced) {
        adj += st->pitch_correlation_q15 >> 7;
    } else {
        adj += silk_mulw(3072 + silk_mulw(-104858, snr), 16384 - input_quality);
    }

    // Sparseness of the residual and the quantisation offset.
    if (voiced) {
        fc->quant_offset_type = 0;
        fc->sparseness_q8 = 0;
    } else {
        const int32_t block = 2 * fs;
        int32_t v = 0;
        int32_t prev_log = 0;
        for (int32_t i = 0; i < 10; ++i) {
            int32_t e = 0;
            int32_t sh = 0;
            silk_core_sum_squares(pitch_residual + i * block, block, &e, &sh);
            e += block >> sh;
            const int32_t lg = silk_core_lin2log(e);
            if (i > 0) {
                v += silk_abs32(lg - prev_log);
            }
            prev_log = lg;
        }
        const int32_t s = silk_core_sigmoid(silk_mulw(v - 640, 6554));
        fc->sparseness_q8 = s >> 7;
        fc->quant_offset_type = s >= 24704 ? 0 : 1;
        adj += fc->sparseness_q8 - 128;
    }

    // Bandwidth expansion, stronger for high prediction gains; warping.
    const int32_t strength = silk_mulw(fc->pred_gain_q16, 66);
    const int32_t bw = silk_core_div_varq(62259, silk_add_sat(65536, silk_mulww(strength, strength)), 16);
    const int32_t delta = silk_mulw(65536 - 3 * coding_quality, 655);
    const int32_t bw2 = bw + delta;
    // bw2 is at least 0.0025 (the smallest delta), so the divisor is positive; a
    // negative chirp would flip the filter, so the difference is kept at zero or above.
    const int32_t bw1 = silk_lshift32(silk_max32(bw - delta, 0), 14) / silk_max32(bw2 >> 2, 1);
    const int32_t w = st->warping_q16 > 0 ? st->warping_q16 + silk_mulw(coding_quality, 2621) : 0;

    int16_t windowed[silk_enc_max_subframe + 2 * silk_enc_max_subframe];
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* blk = x - la + k * sub;
        silk_core_sine_window(windowed, blk, 1, la);
        std::memcpy(windowed + la, blk + la, static_cast<size_t>(sub) * sizeof(int16_t));
        silk_core_sine_window(windowed + la + sub, blk + la + sub, 2, la);

        int32_t r[silk_enc_max_shaping_order + 1];
        int32_t scale = 0;
        if (w > 0) {
            silk_core_warped_autocorrelation(r, &scale, windowed, w, n, order);
        } else {
            silk_core_autocorrelation(r, &scale, windowed, n, order + 1);
        }
        r[0] = silk_add32(r[0], silk_max32(silk_mulw(r[0] >> 4, 10), 1));

        int32_t rc_q16[silk_enc_max_shaping_order];
        int32_t e = silk_core_schur64(rc_q16, r, order);
        int32_t a2[silk_enc_max_shaping_order];
        silk_core_k_to_a_q16(a2, rc_q16, order);

        int32_t q = -scale;
        if (q & 1) {
            q -= 1;
            e >>= 1;
        }
        // q lies in -12 .. 30 for any input, so the shift is 1 .. 22; the
        // limit only keeps it a valid shift.
        int32_t g = silk_lshift_sat(silk_core_sqrt_approx(e), silk_limit32(16 - q / 2, 0, 31));
        if (w > 0) {
            g = positive_or_max(silk_mulww(g, silk_core_warped_gain(a2, w, order)));
        }
        fc->gains_q16[k] = g;

        int32_t a1[silk_enc_max_shaping_order];
        silk_core_bwexpand32(a2, order, bw2);
        for (int32_t i = 0; i < order; ++i) {
            a1[i] = a2[i];
        }
        silk_core_bwexpand32(a1, order, bw1);

        int32_t p = 0;
        int32_t nn = 0;
        silk_core_inverse_pred_gain_q24(&p, a2, order);
        silk_core_inverse_pred_gain_q24(&nn, a1, order);
        // The inverse gain of a filter that fails the stability test at its
        // first step can be 0; the ratio is then taken against 1.
        fc->gains_pre_q14[k] =
            4915 + silk_core_div_varq(silk_mulw(p, 22938) * 2, silk_max32(nn, 1), 14);

        silk_core_limit_warped_coefs(a2, a1, w, 67092087, order);
        for (int32_t i = 0; i < silk_enc_max_shaping_order; ++i) {
            fc->analysis_shaping_q13[k][i] = i < order ? silk_sat16(silk_rshift_round(a1[i], 11)) : 0;
            fc->synthesis_shaping_q13[k][i] = i < order ? silk_sat16(silk_rshift_round(a2[i], 11)) : 0;
        }
    }

    // Gain tweaking: a lower gain for a higher adjusted SNR, plus a floor.
    const int32_t gm = log2lin_clamped(2048 - silk_mulw(adj, 10486));
    const int32_t ga =
        silk_add_sat(silk_core_log2lin(2129), silk_mulww(st->average_gain_q16, silk_core_log2lin(1024)));
    for (int32_t k = 0; k < 4; ++k) {
        fc->gains_q16[k] = positive_or_max(silk_mulww(fc->gains_q16[k], gm));
    }
    for (int32_t k = 0; k < 4; ++k) {
        fc->gains_q16[k] = positive_or_max(silk_add32(fc->gains_q16[k], ga));
        st->average_gain_q16 = silk_add_sat(
            st->average_gain_q16,
            silk_mulw(silk_sub_sat(fc->gains_q16[k], st->average_gain_q16), silk_rshift_round(activity, 2)));
    }

    // De-essing of the pre-gains for unvoiced frames with a falling tilt.
    int32_t gp = 65536 + silk_rshift_round(3355443 + 410 * coding_quality, 10);
    if (fc->input_tilt_q15 <= 0 && !voiced && (fs == 24 || fs == 16)) {
        const int32_t ess = silk_mulww(-fc->input_tilt_q15, activity * (256 - fc->sparseness_q8));
        const int32_t c = fs == 24 ? 81 : 40;
        gp = silk_mulww(gp, log2lin_clamped(2048 - silk_mulw(ess, c)));
    }
    for (int32_t k = 0; k < 4; ++k) {
        fc->gains_pre_q14[k] = silk_mulw(gp, fc->gains_pre_q14[k]);
    }

    // Low-frequency shaping and tilt.
    const int32_t s = 3 * (65536 + (fc->input_quality_bands_q15[0] - 32768));
    int32_t tilt = -19661;
    if (voiced) {
        const int32_t f = 3277 / fs;
        for (int32_t k = 0; k < 4; ++k) {
            // Voiced lags are at least 2 * fs - 9; the floor only guards a
            // record filled elsewhere.
            const int32_t bk = f + 49152 / silk_max32(fc->pitch_lags[k], 1);
            fc->lf_shaping_q14[k] = silk_lshift32(16384 - bk - silk_mulw(s, bk), 16) | ((bk - 16384) & 0xFFFF);
        }
        tilt = -19661 - silk_mulw(45875, silk_mulw(5872026, activity));
    } else {
        const int32_t bk = 21299 / fs;
        const int32_t lf =
            silk_lshift32(16384 - bk - silk_mulw(s, silk_mulw(39322, bk)), 16) | ((bk - 16384) & 0xFFFF);
        for (int32_t k = 0; k < 4; ++k) {
            fc->lf_shaping_q14[k] = lf;
        }
    }

    // Harmonic shaping.
    // The pitch analysis leaves 0 .. 32768 (a square root of at most 2^30).
    const int32_t corr = silk_limit32(st->pitch_correlation_q15, 0, 32768);
    const int32_t boost = silk_mulw(silk_mulw(131072 - 8 * coding_quality, corr), 6554) +
                          silk_mulw(65536 - 4 * input_quality, 6554);
    int32_t h = 0;
    if (voiced) {
        h = 19661 + silk_mulw(65536 - silk_mulw(262144 - 16 * coding_quality, input_quality), 13107);
        h = silk_mulw(2 * h, silk_core_sqrt_approx(silk_lshift32(corr, 15)));
    }

    // Smoothing over the subframes.
    silk_core_shape_state* ss = &st->shape;
    for (int32_t k = 0; k < 4; ++k) {
        ss->smoothed_harmonic_boost_q16 = silk_mlaw(
            ss->smoothed_harmonic_boost_q16, silk_sub32(boost, ss->smoothed_harmonic_boost_q16), 26214);
        ss->smoothed_harmonic_shaping_q16 = silk_mlaw(
            ss->smoothed_harmonic_shaping_q16, silk_sub32(h, ss->smoothed_harmonic_shaping_q16), 26214);
        ss->smoothed_tilt_q16 =
            silk_mlaw(ss->smoothed_tilt_q16, silk_sub32(tilt, ss->smoothed_tilt_q16), 26214);
        fc->harm_boost_q14[k] = silk_rshift_round(ss->smoothed_harmonic_boost_q16, 2);
        fc->harm_shape_gain_q14[k] = silk_rshift_round(ss->smoothed_harmonic_shaping_q16, 2);
        fc->tilt_q14[k] = silk_rshift_round(ss->smoothed_tilt_q16, 2);
    }
}
