#include "codecs/silk_codec/silk_decoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_primitives.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#define SILK_SYNTHESIS_AVX2 1
#endif

namespace {

constexpr int32_t excitation_mult = 196314165;
constexpr int32_t excitation_add = 907633515;
constexpr int32_t max_subframe_length = silk_max_frame_length / 4;

// Voiced prediction reads the 5 samples around one lag back; a lag below 3
// would reach samples not synthesised yet and one above frame_length - 2
// samples before the history. Payload lags always lie inside.
int32_t usable_lag(int32_t lag, int32_t frame_length)
{
    return silk_limit32(lag, 3, frame_length - 2);
}

}  // namespace

// ============================================================================
// Reset and rate
// ============================================================================

int32_t silk_core_decoder_reset(silk_core_decoder_state* st)
{
    std::memset(static_cast<void*>(st), 0, sizeof(*st));
    silk_core_set_decoder_rate(st, 24);
    st->after_reset = 1;
    st->prev_inv_gain_q16 = 65536;
    silk_core_comfort_noise_reset(st);
    silk_core_conceal_reset(st);
    return 0;
}

void silk_core_set_decoder_rate(silk_core_decoder_state* st, int32_t fs_khz)
{
    if (fs_khz == st->internal_khz) {
        return;
    }
    st->internal_khz = fs_khz;
    st->frame_length = 20 * fs_khz;
    st->subframe_length = 5 * fs_khz;
    st->lpc_order = fs_khz == 8 ? 10 : 16;
    st->nlsf_cb_voiced = silk_core_nlsf_codebook_for(fs_khz, 0);
    st->nlsf_cb_unvoiced = silk_core_nlsf_codebook_for(fs_khz, 1);
    std::fill_n(st->lpc_state_q14, 16, 0);
    std::fill_n(st->output_frames, 480, static_cast<int16_t>(0));
    std::fill_n(st->prev_nlsf_q15, 16, 0);
    st->previous_lag = 100;
    st->last_gain_index = 1;
    st->prev_signal_type = 0;
    st->after_reset = 1;
    st->hp_num = silk_hp_num_q13;
    st->hp_den = silk_hp_den_q13[silk_core_rate_index(fs_khz)];
}

// ============================================================================
// Parameter reconstruction
// ============================================================================

void silk_core_dequantize_gains(int32_t* gains_q16, const int32_t* indices, int32_t* running_index,
                                int32_t first_frame)
{
    for (int k = 0; k < 4; ++k) {
        if (k == 0 && first_frame) {
            *running_index = indices[0];
        } else {
            *running_index = silk_add32(*running_index, indices[k] - 4);
        }
        const int32_t i = silk_lo16(*running_index);
        gains_q16[k] = silk_core_log2lin(silk_min32(silk_mulw(27 * 65536 + 5201, i) + 2176, 3967));
    }
}

void silk_core_nlsf_vq_decode(int32_t* nlsf_q15, const silk_core_nlsf_codebook* cb, const int32_t* indices,
                              int32_t order)
{
    for (int32_t i = 0; i < order; ++i) {
        nlsf_q15[i] = 0;
    }
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        const int16_t* v = cb->stages[s].vectors + indices[s] * order;
        for (int32_t i = 0; i < order; ++i) {
            nlsf_q15[i] += v[i];
        }
    }
    silk_core_nlsf_stabilize(nlsf_q15, cb->delta_min_q15, order);
}

void silk_core_nlsf_stabilize(int32_t* x, const int32_t* m, int32_t d)
{
    for (int pass = 0; pass < 20; ++pass) {
        // Smallest spacing margin, the first on a tie; index d is the upper end.
        int32_t min_diff = x[0] - m[0];
        int32_t at = 0;
        for (int32_t i = 1; i < d; ++i) {
            const int32_t diff = x[i] - x[i - 1] - m[i];
            if (diff < min_diff) {
                min_diff = diff;
                at = i;
            }
        }
        const int32_t top = 32768 - x[d - 1] - m[d];
        if (top < min_diff) {
            min_diff = top;
            at = d;
        }
        if (min_diff >= 0) {
            return;
        }
        if (at == 0) {
            x[0] = m[0];
        } else if (at == d) {
            x[d - 1] = 32768 - m[d];
        } else {
            int32_t lo = m[at] >> 1;
            for (int32_t k = 0; k < at; ++k) {
                lo += m[k];
            }
            int32_t hi = 32768 - (m[at] - (m[at] >> 1));
            for (int32_t k = at + 1; k <= d; ++k) {
                hi -= m[k];
            }
            const int32_t c = silk_limit32(silk_rshift_round(x[at - 1] + x[at], 1), lo, hi);
            x[at - 1] = c - (m[at] >> 1);
            x[at] = x[at - 1] + m[at];
        }
    }
    silk_core_sort_increasing(x, d);
    x[0] = silk_max32(x[0], m[0]);
    for (int32_t i = 1; i < d; ++i) {
        x[i] = silk_max32(x[i], x[i - 1] + m[i]);
    }
    x[d - 1] = silk_min32(x[d - 1], 32768 - m[d]);
    for (int32_t i = d - 2; i >= 0; --i) {
        x[i] = silk_min32(x[i], x[i + 1] - m[i + 1]);
    }
}

namespace {

// Rounded Q20 product of two Q20 values held in 32 bits.
int32_t mul_q20(int32_t a, int32_t b)
{
    const int64_t z = static_cast<int64_t>(a) * b;
    return static_cast<int32_t>(((z >> 19) + 1) >> 1);
}

// Coefficients 0..dd of the product of (1 - v[k] z^-1 + z^-2), Q20, wrapping.
void nlsf_polynomial(int32_t* out, const int32_t* v, int32_t dd)
{
    out[0] = 1 << 20;
    out[1] = silk_neg32(v[0]);
    for (int32_t k = 1; k < dd; ++k) {
        out[k + 1] = silk_sub32(silk_lshift32(out[k - 1], 1), mul_q20(v[k], out[k]));
        for (int32_t n = k; n > 1; --n) {
            out[n] = silk_add32(out[n], silk_sub32(out[n - 2], mul_q20(v[k], out[n - 1])));
        }
        out[1] = silk_sub32(out[1], v[k]);
    }
}

}  // namespace

void silk_core_nlsf_to_lpc(int16_t* a_q12, const int32_t* nlsf_q15, int32_t d)
{
    const int32_t dd = d / 2;
    int32_t cos_q20[16];
    for (int32_t k = 0; k < d; ++k) {
        const int32_t x = silk_limit32(nlsf_q15[k], 0, 32768);
        const int32_t j = x >> 8;
        const int32_t f = x & 255;
        cos_q20[k] = j >= 128 ? silk_nlsf_cos_q12[128] * 256
                              : silk_nlsf_cos_q12[j] * 256 + (silk_nlsf_cos_q12[j + 1] - silk_nlsf_cos_q12[j]) * f;
    }
    int32_t vp[8] = {};
    int32_t vq[8] = {};
    for (int32_t k = 0; k < dd; ++k) {
        vp[k] = cos_q20[2 * k];
        vq[k] = cos_q20[2 * k + 1];
    }
    int32_t p_poly[9], q_poly[9];
    nlsf_polynomial(p_poly, vp, dd);
    nlsf_polynomial(q_poly, vq, dd);

    int32_t a[16];
    for (int32_t k = 0; k < dd; ++k) {
        const int32_t p = silk_add32(p_poly[k + 1], p_poly[k]);
        const int32_t q = silk_sub32(q_poly[k + 1], q_poly[k]);
        a[k] = silk_neg32(silk_rshift_round(silk_add32(p, q), 9));
        a[d - 1 - k] = silk_rshift_round(silk_sub32(q, p), 9);
    }

    // Bring every coefficient into 16 bits by bandwidth expansion.
    bool fits = false;
    for (int round = 0; round < 10 && !fits; ++round) {
        int64_t max_abs = 0;
        int32_t at = 0;
        for (int32_t k = 0; k < d; ++k) {
            const int64_t v = a[k] < 0 ? -static_cast<int64_t>(a[k]) : a[k];
            if (v > max_abs) {
                max_abs = v;
                at = k;
            }
        }
        if (max_abs <= 32767) {
            fits = true;
            break;
        }
        const int32_t m = static_cast<int32_t>(max_abs < 98369 ? max_abs : 98369);
        const int32_t chirp = 65470 - (16367 * (m - 32767)) / ((m * (at + 1)) >> 2);
        silk_core_bwexpand32(a, d, chirp);
    }
    for (int32_t k = 0; k < d; ++k) {
        a_q12[k] = static_cast<int16_t>(silk_limit32(a[k], -32768, 32767));
    }
}

void silk_core_nlsf_to_lpc_stable(int16_t* a_q12, const int32_t* nlsf_q15, int32_t d)
{
    silk_core_nlsf_to_lpc(a_q12, nlsf_q15, d);
    int32_t inv_gain_q30 = 0;
    for (int32_t i = 0; i < 20; ++i) {
        if (!silk_core_inverse_pred_gain_q12(&inv_gain_q30, a_q12, d)) {
            return;
        }
        silk_core_bwexpand(a_q12, d, 65536 - i * (i + 10));
    }
    if (silk_core_inverse_pred_gain_q12(&inv_gain_q30, a_q12, d)) {
        for (int32_t k = 0; k < d; ++k) {
            a_q12[k] = 0;
        }
    }
}

// ============================================================================
// Filters
// ============================================================================

void silk_core_ma_prediction(const int16_t* in, const int16_t* b_q12, int32_t* state, int16_t* out,
                             int32_t length, int32_t order)
{
    for (int32_t n = 0; n < length; ++n) {
        const int32_t x = in[n];
        out[n] = silk_sat16(silk_rshift_round(silk_sub32(x * 4096, state[0]), 12));
        for (int32_t j = 0; j < order - 1; ++j) {
            state[j] = silk_add32(state[j + 1], x * b_q12[j]);
        }
        state[order - 1] = x * b_q12[order - 1];
    }
}

namespace {

// silk_mlaw(c, a, b) for a coefficient already widened to 64 bits (so known
// to lie in 16 bits): the same floored product, the same wrapping sum.
inline int32_t mlaw_wide(int32_t c, int32_t a, int64_t b)
{
    return silk_add32(c, static_cast<int32_t>((a * b) >> 16));
}

// Wrapping 32-bit sum of x[t] * w[t] over 32 values, the same in any order: a
// dot product of 16-bit runs, which the compiler vectorises.
inline uint32_t dot32(const int16_t* x, const int16_t* w)
{
    uint32_t v = 0;
#pragma GCC unroll 4
    for (int32_t t = 0; t < 32; ++t) {
        v += static_cast<uint32_t>(x[t] * w[t]);
    }
    return v;
}

}  // namespace

// Restructured for speed, so that the compiler can vectorise the taps: every
// history value s is split as s = hi * 2^16 + lo (hi = s >> 16, lo its low 16
// bits, unsigned), for which silk_mulw(s, a) = hi * a + floor(lo * a / 2^16)
// exactly. Reading lo as a signed l (l = lo - 2^16 when lo >= 2^15),
// floor(lo * a / 2^16) = ((l * a) >> 16) + (l < 0 ? a : 0), which lies in 16
// bits. The halves are kept in local arrays beside the state; orders below
// 16 get zero coefficients, which add nothing.
//
// The two newest taps are taken from registers instead: a wide load over a
// value stored only a sample or two before would wait for that store.
namespace {

constexpr int32_t near_taps = 2;  // taps from registers

// The history halves and the coefficients of one call: weights[t] is the
// coefficient of window position t = 0..15 (tap j = 17 - t, oldest first; taps
// at or beyond the order, 16 and 17 at the most, weigh 0), weights[16 + t] = 1.
struct lpc_halves {
    int16_t weights[32];
    int16_t hi[near_taps + 16 + max_subframe_length] = {};
    int16_t lo[near_taps + 16 + max_subframe_length] = {};
    int64_t a0, a1;
    lpc_halves(const int16_t* a_q12, int32_t order)
    {
        for (int32_t t = 0; t < 16; ++t) {
            const int32_t j = 15 + near_taps - t;
            weights[t] = j < order && j < 16 ? a_q12[j] : 0;
            weights[16 + t] = 1;
        }
        a0 = order > 0 ? a_q12[0] : 0;
        a1 = order > 1 ? a_q12[1] : 0;
    }
    void keep(int32_t* state, int32_t k, int32_t value)
    {
        state[k] = value;
        hi[near_taps + k] = static_cast<int16_t>(silk_hi16(value));
        lo[near_taps + k] = static_cast<int16_t>(silk_lo16(value));
    }
};

void lpc_synthesis_plain(int32_t* out, const int32_t* residual, int32_t* lpc_state_q14, lpc_halves& h,
                         int32_t length)
{
    int32_t newest = lpc_state_q14[15];
    int32_t second = lpc_state_q14[14];
    for (int32_t i = 0; i < length; ++i) {
        // Each sum is one dot product: the 16 high halves of the window
        // against their coefficients, then the 16 low-half terms against ones.
        int16_t terms[32];
        for (int32_t t = 0; t < 16; ++t) {
            const int32_t l = h.lo[i + t];
            const int32_t c = h.weights[t];
            terms[t] = h.hi[i + t];
            terms[16 + t] = static_cast<int16_t>(((l * c) >> 16) + (c & (l >> 15)));
        }
        int32_t v = silk_add32(residual[i], static_cast<int32_t>(dot32(terms, h.weights)));
        v = mlaw_wide(v, newest, h.a0);
        v = mlaw_wide(v, second, h.a1);
        second = newest;
        newest = silk_lshift32(v, 4);
        h.keep(lpc_state_q14, 16 + i, newest);
        out[i] = v;
    }
}

#if defined(SILK_SYNTHESIS_AVX2)
// The same sums, the window in one vector of each half: the low-half term is
// the signed high product plus the coefficient where l is negative, all in 16
// bits as above; the multiply-adds give 32-bit pair sums, which wrap only
// where the true sum is 2^31 (the same value modulo 2^32), and the eight
// lanes are added modulo 2^32.
__attribute__((target("avx2"))) void lpc_synthesis_avx2(int32_t* out, const int32_t* residual,
                                                        int32_t* lpc_state_q14, lpc_halves& h, int32_t length)
{
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h.weights));
    const __m256i ones = _mm256_set1_epi16(1);
    int32_t newest = lpc_state_q14[15];
    int32_t second = lpc_state_q14[14];
    for (int32_t i = 0; i < length; ++i) {
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h.hi + i));
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h.lo + i));
        const __m256i lo_terms =
            _mm256_add_epi16(_mm256_mulhi_epi16(lo, w), _mm256_and_si256(w, _mm256_srai_epi16(lo, 15)));
        const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(hi, w), _mm256_madd_epi16(lo_terms, ones));
        __m128i q = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0x4E));
        q = _mm_add_epi32(q, _mm_shuffle_epi32(q, 0xB1));
        int32_t v = silk_add32(residual[i], _mm_cvtsi128_si32(q));
        v = mlaw_wide(v, newest, h.a0);
        v = mlaw_wide(v, second, h.a1);
        second = newest;
        newest = silk_lshift32(v, 4);
        h.keep(lpc_state_q14, 16 + i, newest);
        out[i] = v;
    }
}
#endif

}  // namespace

void silk_core_lpc_synthesis_step(int32_t* out, const int32_t* residual, int32_t* lpc_state_q14,
                                  const int16_t* a_q12, int32_t order, int32_t length)
{
    lpc_halves h(a_q12, order);
    for (int32_t k = 0; k < 16; ++k) {
        h.keep(lpc_state_q14, k, lpc_state_q14[k]);
    }
#if defined(SILK_SYNTHESIS_AVX2)
    if (silk_cpu_has_avx2()) {
        lpc_synthesis_avx2(out, residual, lpc_state_q14, h, length);
        return;
    }
#endif
    lpc_synthesis_plain(out, residual, lpc_state_q14, h, length);
}

void silk_core_biquad(const int16_t* in, const int16_t* num_q13, const int16_t* den_q13, int32_t* state,
                      int16_t* out, int32_t length)
{
    const int32_t a0 = silk_lo16(-den_q13[0]);
    const int32_t a1 = silk_lo16(-den_q13[1]);
    for (int32_t n = 0; n < length; ++n) {
        const int32_t x = in[n];
        const int32_t y = silk_add32(state[0], x * num_q13[0]);
        state[0] = silk_add32(silk_add32(state[1], x * num_q13[1]), silk_lshift32(silk_mulw(y, a0), 3));
        state[1] = silk_add32(silk_lshift32(silk_mulw(y, a1), 3), x * num_q13[2]);
        out[n] = silk_sat16(silk_rshift_round(y, 13) + 1);
    }
}

namespace {

template <int Order>
void lpc_synthesis_fixed(const int16_t* in, const int16_t* a_q12, int32_t gain_q26, int32_t* state,
                         int16_t* out, int32_t length, int32_t order)
{
    const int32_t d = Order > 0 ? Order : order;
    for (int32_t n = 0; n < length; ++n) {
        int32_t pred = 0;
        for (int32_t j = 0; j < d; ++j) {
            pred = silk_mlaw(pred, state[d - 1 - j], a_q12[j]);
        }
        const int32_t y_q10 = silk_add_sat(pred, silk_mulw(gain_q26, in[n]));
        out[n] = silk_sat16(silk_rshift_round(y_q10, 10));
        for (int32_t j = 0; j < d - 1; ++j) {
            state[j] = state[j + 1];
        }
        state[d - 1] = silk_lshift_sat(y_q10, 4);
    }
}

}  // namespace

void silk_core_lpc_synthesis(const int16_t* in, const int16_t* a_q12, int32_t gain_q26, int32_t* state,
                             int16_t* out, int32_t length, int32_t order)
{
    if (order == 16) {
        lpc_synthesis_fixed<16>(in, a_q12, gain_q26, state, out, length, order);
    } else {
        lpc_synthesis_fixed<0>(in, a_q12, gain_q26, state, out, length, order);
    }
}

void silk_core_lpc_synthesis16(const int16_t* in, const int16_t* a_q12, int32_t gain_q26, int32_t* state,
                               int16_t* out, int32_t length)
{
    lpc_synthesis_fixed<16>(in, a_q12, gain_q26, state, out, length, 16);
}

// ============================================================================
// Synthesis
// ============================================================================

namespace {

// Re-whitening of the output into the long-term history: ltp[m] =
// silk_mulw(g32, r[m]) for m in first .. end - 1, where r is what
// silk_core_ma_prediction makes of x from `start` on with a zeroed state and
// the filter a_q12 of order d.
//
// Restructured for speed: the filter runs in direct form, r[m] =
// sat16(round(((x[m] << 12) - sum of x[m - 1 - j] * A[j]) / 2^12)) with the
// samples before start counting as zero, and only the values the long-term
// predictor reads are formed. With the coefficients reversed and padded with
// zeros to 16, the sum is a dot product of two contiguous runs of 16, which the
// compiler vectorises; a wrapping 32-bit sum is the same in any order.
void rewhiten(int32_t* ltp, const int16_t* x, const int16_t* a_q12, int32_t d, int32_t start, int32_t first,
              int32_t end, int32_t g32)
{
    int16_t reversed[silk_max_order] = {};
    for (int32_t j = 0; j < d; ++j) {
        reversed[silk_max_order - 1 - j] = a_q12[j];
    }
    auto store = [&](int32_t m, uint32_t prediction) {
        const int32_t r = silk_sub32(x[m] * 4096, static_cast<int32_t>(prediction));
        ltp[m] = silk_mulw(g32, silk_sat16(silk_rshift_round(r, 12)));
    };
    // Values within d samples of start see only part of their history, and
    // the padded run must not reach before x.
    const int32_t full = silk_max32(first, silk_min32(silk_max32(start + d, silk_max_order), end));
    for (int32_t m = first; m < full; ++m) {
        uint32_t p = 0;
        for (int32_t j = 0; j < d && m - 1 - j >= start; ++j) {
            p += static_cast<uint32_t>(x[m - 1 - j] * a_q12[j]);
        }
        store(m, p);
    }
    for (int32_t m = full; m < end; ++m) {
        const int16_t* h = x + m - silk_max_order;
        uint32_t p = 0;
        for (int32_t t = 0; t < silk_max_order; ++t) {
            p += static_cast<uint32_t>(h[t] * reversed[t]);
        }
        store(m, p);
    }
}


// Excitation of one frame: each pulse in Q10 plus the quantisation offset,
// negated where the generator's next value is negative (branch-free: the sign
// word is 0 or -1).
void make_excitation(int32_t* exc, const int32_t* pulses, int32_t length, int32_t seed, int32_t offset)
{
    for (int32_t i = 0; i < length; ++i) {
        seed = silk_add32(silk_mul32(seed, excitation_mult), excitation_add);
        const int32_t e = silk_lshift32(pulses[i], 10) + offset;
        const int32_t sign = seed >> 31;
        exc[i] = silk_sub32(e ^ sign, sign);
        seed = silk_add32(seed, pulses[i]);
    }
}

// Long-term synthesis of one voiced subframe: residual[i] = exc[i] + the
// 5-tap prediction around one lag back, and each residual extends the history
// (ltp points at the subframe's first write position). Restructured for
// speed: the taps are widened once and the history is read through one
// pointer per sample.
void ltp_synthesis_plain(int32_t* residual, const int32_t* exc, int32_t* ltp, int32_t lag, const int16_t* b_q14,
                         int32_t first, int32_t n)
{
    const int64_t b0 = b_q14[0];
    const int64_t b1 = b_q14[1];
    const int64_t b2 = b_q14[2];
    const int64_t b3 = b_q14[3];
    const int64_t b4 = b_q14[4];
    for (int32_t i = first; i < n; ++i) {
        const int32_t* past = ltp + i - lag + 2;  // tap j reads past[-j]
        int32_t pred = mlaw_wide(0, past[0], b0);
        pred = mlaw_wide(pred, past[-1], b1);
        pred = mlaw_wide(pred, past[-2], b2);
        pred = mlaw_wide(pred, past[-3], b3);
        pred = mlaw_wide(pred, past[-4], b4);
        const int32_t r = silk_add32(exc[i], silk_rshift_round(pred, 4));
        residual[i] = r;
        ltp[i] = silk_lshift32(r, 6);
    }
}

// x[i] = silk_mulww(adj, x[i]); adj 65536 leaves every value as it is.
void scale_history_plain(int32_t* x, int32_t first, int32_t count, int32_t adj)
{
    for (int32_t i = first; i < count; ++i) {
        x[i] = silk_mulww(adj, x[i]);
    }
}

// Output samples of one subframe from the synthesis sums and its gain.
void scale_output_plain(int16_t* out, const int32_t* sums, int32_t gain, int32_t first, int32_t n)
{
    for (int32_t i = first; i < n; ++i) {
        out[i] = silk_sat16(silk_rshift_round(silk_mulww(sums[i], gain), 10));
    }
}

#if defined(SILK_SYNTHESIS_AVX2)
// The same steps eight samples at a time. Each returns the count done; the
// plain forms finish the rest.

// silk_mulw(a, b) in each lane, b in 16 bits: hi16(a) * b + floor((a & 0xFFFF)
// * b / 2^16), both products within 32 bits, the sum exact.
__attribute__((target("avx2"))) inline __m256i mulw8(__m256i a, __m256i b)
{
    const __m256i hi = _mm256_mullo_epi32(_mm256_srai_epi32(a, 16), b);
    const __m256i lo = _mm256_mullo_epi32(_mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)), b);
    return _mm256_add_epi32(hi, _mm256_srai_epi32(lo, 16));
}

// silk_mulww(a, b) in each lane: bits 16..47 of the 64-bit products of the
// even and of the odd lanes.
__attribute__((target("avx2"))) inline __m256i mulww8(__m256i a, __m256i b)
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 16);
    const __m256i odd = _mm256_slli_epi64(
        _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 16);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// A block of eight reads the history up to lag - 2 samples back, so a lag
// of 10 or more reads only what earlier blocks wrote.
__attribute__((target("avx2"))) int32_t ltp_synthesis_avx2(int32_t* residual, const int32_t* exc, int32_t* ltp,
                                                           int32_t lag, const int16_t* b_q14, int32_t n)
{
    if (lag < 10) {
        return 0;
    }
    __m256i b[5];
    for (int j = 0; j < 5; ++j) {
        b[j] = _mm256_set1_epi32(b_q14[j]);
    }
    const __m256i one = _mm256_set1_epi32(1);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const int32_t* past = ltp + i - lag + 2;
        __m256i pred = mulw8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(past)), b[0]);
        for (int j = 1; j < 5; ++j) {
            pred = _mm256_add_epi32(pred, mulw8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(past - j)), b[j]));
        }
        const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(pred, 3), one), 1);
        const __m256i r = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(exc + i)), rounded);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(residual + i), r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ltp + i), _mm256_slli_epi32(r, 6));
    }
    return i;
}

__attribute__((target("avx2"))) int32_t scale_history_avx2(int32_t* x, int32_t count, int32_t adj)
{
    const __m256i g = _mm256_set1_epi32(adj);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(x + i);
        _mm256_storeu_si256(p, mulww8(_mm256_loadu_si256(p), g));
    }
    return i;
}

// Rounding by 10 bits as silk_rshift_round does; the saturating pack is
// silk_sat16.
__attribute__((target("avx2"))) int32_t scale_output_avx2(int16_t* out, const int32_t* sums, int32_t gain, int32_t n)
{
    const __m256i g = _mm256_set1_epi32(gain);
    const __m256i one = _mm256_set1_epi32(1);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = mulww8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i)), g);
        const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(v, 9), one), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
    return i;
}
#endif

void ltp_synthesis(int32_t* residual, const int32_t* exc, int32_t* ltp, int32_t lag, const int16_t* b_q14,
                   int32_t n)
{
    int32_t done = 0;
#if defined(SILK_SYNTHESIS_AVX2)
    if (silk_cpu_has_avx2()) {
        done = ltp_synthesis_avx2(residual, exc, ltp, lag, b_q14, n);
    }
#endif
    ltp_synthesis_plain(residual, exc, ltp, lag, b_q14, done, n);
}

void scale_history(int32_t* x, int32_t count, int32_t adj)
{
    if (adj == 65536) {
        return;
    }
    int32_t done = 0;
#if defined(SILK_SYNTHESIS_AVX2)
    if (silk_cpu_has_avx2()) {
        done = scale_history_avx2(x, count, adj);
    }
#endif
    scale_history_plain(x, done, count, adj);
}

void scale_output(int16_t* out, const int32_t* sums, int32_t gain, int32_t n)
{
    int32_t done = 0;
#if defined(SILK_SYNTHESIS_AVX2)
    if (silk_cpu_has_avx2()) {
        done = scale_output_avx2(out, sums, gain, n);
    }
#endif
    scale_output_plain(out, sums, gain, done, n);
}

}  // namespace

void silk_core_synthesis(silk_core_decoder_state* st, const silk_core_frame_params* params, int16_t* out,
                         const int32_t* pulses)
{
    const int32_t L = st->frame_length;
    const int32_t n = st->subframe_length;
    const int32_t d = st->lpc_order;
    const int32_t offset = silk_quant_offsets_q10[params->signal_type][params->quant_offset_type];
    const int32_t interpolated = params->nlsf_interp_q2 < 4 ? 1 : 0;

    make_excitation(st->excitation_q10, pulses, L, params->seed, offset);

    int32_t w = L;
    int32_t sums[120];
    for (int k = 0; k < 4; ++k) {
        const int16_t* a = params->pred_coef_q12[k >> 1];
        int16_t b[5];
        for (int j = 0; j < 5; ++j) {
            b[j] = params->ltp_coef_q14[k * 5 + j];
        }
        const int32_t gain = params->gains_q16[k];
        int32_t type = params->signal_type;
        int32_t lag = params->pitch_lags[k];

        const int32_t inv = silk_min32(silk_core_inverse_varq(silk_max32(gain, 1), 32), 32767);
        const int32_t adj = inv == st->prev_inv_gain_q16 ? 65536 : silk_core_div_varq(inv, st->prev_inv_gain_q16, 16);

        // An unvoiced frame after a concealed voiced one keeps a weak pitch
        // for its first half.
        if (st->loss_count > 0 && st->prev_signal_type == 0 && type == 1 && k < 2) {
            b[0] = b[1] = b[3] = b[4] = 0;
            b[2] = 4096;
            type = 0;
            lag = st->previous_lag;
        }
        lag = usable_lag(lag, L);

        if (type == 0) {
            if ((k & (3 - 2 * interpolated)) == 0) {
                // Re-derive the long-term history from the output by whitening:
                // positions w - lag - 2 .. w - 1 of the history.
                const int32_t start = silk_max32(L - lag - d - 2, 0);
                int32_t g32 = silk_lshift32(inv, 16);
                if (k == 0) {
                    g32 = silk_lshift32(silk_mulw(g32, params->ltp_scale_q14), 2);
                }
                rewhiten(st->ltp_state_q16 + (w - L), st->output_frames + k * n, a, d, start, L - lag - 2, L, g32);
            } else {
                scale_history(st->ltp_state_q16 + w - lag - 2, lag + 2, adj);
            }
        }
        scale_history(st->lpc_state_q14, 16, adj);
        st->prev_inv_gain_q16 = inv;

        const int32_t* exc = st->excitation_q10 + k * n;
        if (type == 0) {
            ltp_synthesis(st->residual_q10, exc, st->ltp_state_q16 + w, lag, b, n);
            w += n;
        } else {
            std::memcpy(st->residual_q10, exc, static_cast<size_t>(n) * sizeof(exc[0]));
        }

        silk_core_lpc_synthesis_step(sums, st->residual_q10, st->lpc_state_q14, a, d, n);
        scale_output(st->output_frames + L + k * n, sums, gain, n);
        std::memmove(st->lpc_state_q14, st->lpc_state_q14 + n, 16 * sizeof(st->lpc_state_q14[0]));
    }
    std::memcpy(out, st->output_frames + L, static_cast<size_t>(L) * sizeof(out[0]));
}

// ============================================================================
// Frame sequence
// ============================================================================

int32_t silk_core_decode_frame(silk_core_decoder_state* st, int16_t* out, int16_t* sample_count,
                               const uint8_t* payload, int32_t payload_length, int32_t lost,
                               int32_t* bytes_used)
{
    int32_t length = st->frame_length;
    int32_t code = 0;
    *bytes_used = 0;
    silk_core_frame_params params{};
    int32_t pulses[silk_max_frame_length];

    if (lost == 0) {
        const int32_t f0 = st->internal_khz;
        if (st->frames_decoded == 0) {
            silk_core_rc_decoder_init(&st->range_coder, payload, payload_length);
        }
        silk_core_read_frame_params(st, &params, pulses);
        if (st->range_coder.error != 0) {
            code = st->range_coder.error == silk_rc_err_too_long ? silk_err_payload_size : silk_err_payload_corrupt;
            st->bytes_left = 0;
            silk_core_set_decoder_rate(st, f0);
            *bytes_used = payload_length;
            length = st->frame_length;
            params = silk_core_frame_params{};
            silk_core_conceal(st, &params, out, length, 1);
        } else {
            *bytes_used = payload_length - st->bytes_left;
            st->frames_decoded++;
            length = st->frame_length;
            silk_core_synthesis(st, &params, out, pulses);
            silk_core_conceal(st, &params, out, length, 0);
            st->loss_count = 0;
            st->prev_signal_type = params.signal_type;
            st->after_reset = 0;
        }
    } else {
        silk_core_conceal(st, &params, out, length, 1);
    }

    std::memcpy(st->output_frames, out, static_cast<size_t>(length) * sizeof(out[0]));
    silk_core_conceal_glue(st, &params, out, length);
    silk_core_comfort_noise(st, &params, out, length);
    silk_core_biquad(out, st->hp_num, st->hp_den, st->hp_state, out, length);
    *sample_count = static_cast<int16_t>(length);
    st->previous_lag = params.pitch_lags[3];
    return code;
}
