// Prefilter of the SILK encoder: the analysis half of the noise shaping. Each
// subframe passes a warped short-term analysis filter, a first-order
// pre-emphasis, the tilt and low-frequency shaping and a harmonic comb at the
// pitch lag.
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"

namespace {

constexpr int32_t ring_mask = silk_enc_shaped_ring_length - 1;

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

}  // namespace

void silk_core_warped_analysis_filter(int32_t* state, int16_t* residual, const int16_t* coef_q13,
                                      const int16_t* in, int32_t warping_q16, int32_t length, int32_t order)
{
    const int32_t w = silk_lo16(warping_q16);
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

void silk_core_prefilter_subframe(int32_t lf_shaping_q14, silk_core_prefilter_state* st, const int32_t* in_q12,
                                  int16_t* out, int32_t harm_coefs, int32_t tilt_q14, int32_t lag,
                                  int32_t length)
{
    int32_t idx = st->ltp_shaping_index & ring_mask;
    int32_t pole = st->lf_pole_state_q12;
    int32_t zero = st->lf_zero_state_q12;
    const int32_t p_lo = silk_lo16(harm_coefs);
    const int32_t p_hi = silk_hi16(harm_coefs);
    for (int32_t i = 0; i < length; ++i) {
        int32_t comb = 0;
        if (lag > 0) {
            // The ring holds 512 samples; positions wrap, so any lag reads inside it.
            const int32_t n = (lag + idx) & ring_mask;
            comb = silk_add32(
                silk_mul32(p_lo, st->shaped_ring[(n - 2) & ring_mask] + st->shaped_ring[n]),
                silk_mul32(p_hi, st->shaped_ring[(n - 1) & ring_mask]));
        }
        const int32_t a = silk_sub32(in_q12[i], silk_mul32(4, silk_mulw(pole, tilt_q14)));
        const int32_t m =
            silk_sub32(a, silk_mul32(4, silk_add32(silk_mulwt(pole, lf_shaping_q14),
                                                   silk_mulw(zero, lf_shaping_q14))));
        pole = a;
        zero = m;
        idx = (idx - 1) & ring_mask;
        st->shaped_ring[idx] = silk_sat16(silk_rshift_round(m, 12));
        out[i] = silk_sat16(silk_rshift_round(silk_sub32(m, comb), 12));
    }
    st->ltp_shaping_index = idx;
    st->lf_pole_state_q12 = pole;
    st->lf_zero_state_q12 = zero;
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
        for (int32_t j = 1; j < sub; ++j) {
            filtered[j] = silk_add32(silk_mul32(residual[j], b0), silk_mul32(residual[j - 1], b1));
        }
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
