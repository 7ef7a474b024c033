/*
 * Hides lost frames by extrapolating the last good one. After a good frame the conceal step stores
 * pitch, taps, filter and gains in the decoder state; for a lost one it synthesises a frame from
 * them and raises loss_count. Glue and comfort noise take a zero count as a good frame and a
 * non-zero one as concealed, so they belong after the conceal step of the same frame. Concealment
 * and comfort noise each remember the internal rate of their state and reset it when the rate
 * changes.
 */
#include "codecs/silk_codec/silk_plc.h"

#include <cstring>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"

namespace {

// Linear congruential generator modulo 2^32. Its users take the top bits, because the low bits of
// such a generator repeat after short periods.
constexpr int32_t noise_mult = 196314165;
constexpr int32_t noise_add = 907633515;

// Per subframe, Q15, indexed by min(loss_count, 1).
constexpr int32_t harmonic_attenuation[2] = {32440, 31130};
// Voiced noise keeps 0.95 of its weight per subframe in the first lost frame and 0.8 in later
// ones; the unvoiced values are 0.99 and 0.9. Four steps of 0.8 leave about 0.41 after one frame.
constexpr int32_t noise_attenuation_voiced[2] = {31130, 26214};
constexpr int32_t noise_attenuation_unvoiced[2] = {32440, 29491};

// As fractions: chirp 0.99, tap limits 0.7 and 0.95, lag growth 0.01 per subframe, noise floor
// 0.2, smoothing steps about 0.25 and 0.07.
constexpr int32_t conceal_bwexpand = 64880;
constexpr int32_t ltp_gain_low_q14 = 11469;
constexpr int32_t ltp_gain_high_q14 = 15565;
constexpr int32_t pitch_drift_q16 = 655;
constexpr int32_t noise_floor_q14 = 3277;
constexpr int32_t cn_nlsf_smooth_q16 = 16348;
constexpr int32_t cn_gain_smooth_q16 = 4634;

int16_t limit16(int64_t v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace

// ============================================================================
// Concealment
// ============================================================================

void silk_core_conceal_reset(silk_core_decoder_state* st)
{
    silk_core_conceal_state* c = &st->conceal;
    // The zeroed gains make a loss that comes before any good frame silent.
    std::memset(static_cast<void*>(c), 0, sizeof(*c));
    c->pitch_lag_q8 = st->frame_length >> 1;
    c->internal_khz = st->internal_khz;
}

void silk_core_conceal(silk_core_decoder_state* st, silk_core_frame_params* params, int16_t* out,
                       int32_t length, int32_t lost)
{
    (void)length;
    // Lag and filter are in units of the old rate, so they cannot be carried over to a new one.
    if (st->internal_khz != st->conceal.internal_khz) {
        silk_core_conceal_reset(st);
    }
    if (lost == 0) {
        silk_core_conceal_update(st, params);
    } else {
        silk_core_conceal_frame(st, params, out);
        // Raised after the synthesis, so the first lost frame still reads 0 there and selects the
        // milder attenuation and a fresh noise weight.
        st->loss_count++;
    }
}

void silk_core_conceal_update(silk_core_decoder_state* st, const silk_core_frame_params* params)
{
    silk_core_conceal_state* c = &st->conceal;
    const int32_t n = st->subframe_length;
    st->prev_signal_type = params->signal_type;

    for (int m = 0; m < 5; ++m) {
        c->conceal_ltp_q14[m] = 0;
    }
    if (params->signal_type == 0) {
        // The strongest of the subframes within one lag of the frame's end.
        int32_t best = 0;
        // Walks back from the last subframe. With n = 120 and a last lag of 200, j = 0 and j = 1
        // qualify (0 and 120 are below 200), so subframes 3 and 2 compete by the sum of their
        // taps.
        for (int32_t j = 0; j < 4 && j * n < params->pitch_lags[3]; ++j) {
            int32_t sum = 0;
            for (int m = 0; m < 5; ++m) {
                sum += params->ltp_coef_q14[(3 - j) * 5 + m];
            }
            if (j == 0 || sum > best) {
                best = sum;
                c->pitch_lag_q8 = silk_lshift32(params->pitch_lags[3 - j], 8);
            }
        }
        c->conceal_ltp_q14[2] = static_cast<int16_t>(best);
        // Raise a weak tap towards 0.7 and lower a strong one to 0.95.
        if (best < ltp_gain_low_q14) {
            // Example: best = 8192 (0.5) gives s = 1433 in Q10 and a tap of 11464, about 0.7. The
            // lower bound of 1 avoids a division by zero; a zero tap then stays zero.
            const int32_t s = (ltp_gain_low_q14 << 10) / silk_max32(best, 1);
            for (int m = 0; m < 5; ++m) {
                c->conceal_ltp_q14[m] = limit16((static_cast<int64_t>(c->conceal_ltp_q14[m]) * s) >> 10);
            }
        } else if (best > ltp_gain_high_q14) {
            // Example: best = 20000 gives s = 12750 in Q14 and a tap of 15563, about 0.95. Here s
            // stays below 2^14, so it fits 16 bits.
            const int32_t s = (ltp_gain_high_q14 << 14) / best;
            for (int m = 0; m < 5; ++m) {
                c->conceal_ltp_q14[m] = static_cast<int16_t>(silk_mul16(c->conceal_ltp_q14[m], s) >> 14);
            }
        }
    } else {
        // Without a pitch the lag is set to 18 ms in Q8, the same value that caps the growing lag
        // during concealment.
        c->pitch_lag_q8 = 18 * st->internal_khz * 256;
    }
    for (int32_t i = 0; i < st->lpc_order; ++i) {
        c->prev_lpc_q12[i] = params->pred_coef_q12[1][i];
    }
    c->prev_ltp_scale_q14 = static_cast<int16_t>(params->ltp_scale_q14);
    for (int k = 0; k < 4; ++k) {
        c->prev_gain_q16[k] = params->gains_q16[k];
    }
}

// Builds the excitation from a long-term prediction of past output plus weighted noise, then runs
// it through the stored LPC filter. Taps, noise weight, lag, seed and filter are changed in the
// state itself, so consecutive losses continue the decay instead of restarting it.
void silk_core_conceal_frame(silk_core_decoder_state* st, silk_core_frame_params* params, int16_t* out)
{
    silk_core_conceal_state* c = &st->conceal;
    const int32_t L = st->frame_length;
    const int32_t n = st->subframe_length;
    const int32_t d = st->lpc_order;

    // Moves the newest frame of history to the front; the concealed frame is then written from
    // index L on.
    std::memmove(st->ltp_state_q16, st->ltp_state_q16 + L, static_cast<size_t>(L) * sizeof(st->ltp_state_q16[0]));
    // Works on the stored copy, so the expansion accumulates: each further lost frame flattens the
    // spectral peaks more.
    silk_core_bwexpand(c->prev_lpc_q12, d, conceal_bwexpand);

    // Noise from the quieter end of the last good frame's excitation.
    int16_t scaled[2][120];
    int32_t energy[2], shift[2];
    for (int h = 0; h < 2; ++h) {
        const int32_t k = 2 + h;
        for (int32_t i = 0; i < n; ++i) {
            scaled[h][i] = silk_sat16(silk_mulww(st->excitation_q10[k * n + i], c->prev_gain_q16[k]) >> 10);
        }
        silk_core_sum_squares(scaled[h], n, &energy[h], &shift[h]);
    }
    // Each energy is shifted by the other's shift, which puts both on one scale without overflow.
    // The quieter subframe's end closes a window of 128 samples; at 8 kHz 3 * 40 - 128 is
    // negative, hence the floor of 0.
    const int32_t noise_start = (energy[0] >> shift[1]) < (energy[1] >> shift[0]) ? silk_max32(0, 3 * n - 128)
                                                                                   : silk_max32(0, L - 128);
    const int32_t* noise = st->excitation_q10 + noise_start;

    int16_t* b = c->conceal_ltp_q14;
    int32_t r = c->noise_weight_q14;
    const int32_t h_att = harmonic_attenuation[silk_min32(st->loss_count, 1)];
    int32_t a_att = (st->prev_signal_type == 0 ? noise_attenuation_voiced
                                               : noise_attenuation_unvoiced)[silk_min32(st->loss_count, 1)];
    if (st->loss_count == 0) {
        r = 16384;
        if (st->prev_signal_type == 0) {
            for (int m = 0; m < 5; ++m) {
                r -= b[m];
            }
            // Noise fills what the taps leave: a tap of 11469 gives 16384 - 11469 = 4915, about
            // 0.3, before the scaling by the last frame's LTP scale.
            r = silk_max32(r, noise_floor_q14);
            r = (r * c->prev_ltp_scale_q14) >> 14;
        } else {
            int32_t q = 0;
            silk_core_inverse_pred_gain_q12(&q, c->prev_lpc_q12, d);
            // The limits are 1/256 and 1/8 in Q30. At 1/8 the attenuation below is unchanged, at
            // 1/256 it is divided by 32 (32440 becomes 1013), so noise through a strongly resonant
            // filter fades faster.
            q = silk_limit32(q, 1 << 22, 1 << 27);
            a_att = silk_mulw(q << 3, a_att) >> 14;
        }
    }

    int32_t seed = c->rand_seed;
    // A lag of at least 3 keeps the newest of the five taps on a sample already written; at most L
    // - 2 keeps the oldest at index 0 or above.
    int32_t lag = silk_limit32(silk_rshift_round(c->pitch_lag_q8, 8), 3, L - 2);
    int32_t w = L;
    int32_t sig[480];
    const int32_t lag_cap_q8 = 18 * st->internal_khz * 256;
    for (int k = 0; k < 4; ++k) {
        const int32_t p = w - lag + 2;
        for (int32_t i = 0; i < n; ++i) {
            seed = silk_add32(silk_mul32(seed, noise_mult), noise_add);
            // The top seven bits; the mask also removes the copies of the sign bit.
            const int32_t j = (seed >> 25) & 127;
            int32_t pred = 0;
            for (int m = 0; m < 5; ++m) {
                pred = silk_mlaw(pred, st->ltp_state_q16[p + i - m], b[m]);
            }
            // Both parts reach Q10: noise Q10 times weight Q14 loses 16 bits and regains 2, while
            // the Q14 prediction loses 4. The history stores the sum in Q16.
            const int32_t x = silk_add32(silk_lshift32(silk_mulw(noise[j], r), 2), silk_rshift_round(pred, 4));
            st->ltp_state_q16[w] = silk_lshift32(x, 6);
            ++w;
            sig[k * n + i] = x;
        }
        for (int m = 0; m < 5; ++m) {
            b[m] = static_cast<int16_t>((h_att * b[m]) >> 15);
        }
        r = (r * a_att) >> 15;
        // A lag of 100 samples is 25600 in Q8 and grows by 255 to 25855, almost 101 samples.
        c->pitch_lag_q8 = silk_min32(silk_add32(c->pitch_lag_q8, silk_mulw(c->pitch_lag_q8, pitch_drift_q16)), lag_cap_q8);
        lag = silk_limit32(silk_rshift_round(c->pitch_lag_q8, 8), 3, L - 2);
    }

    // Short-term synthesis with the last good filter, scaled by its last gain.
    int32_t sums[120];
    for (int k = 0; k < 4; ++k) {
        silk_core_lpc_synthesis_step(sums, sig + k * n, st->lpc_state_q14, c->prev_lpc_q12, d, n);
        for (int32_t i = 0; i < n; ++i) {
            out[k * n + i] = silk_sat16(silk_rshift_round(silk_mulww(sums[i], c->prev_gain_q16[3]), 10));
        }
        // Brings the last 16 filter outputs to the front as history for the next subframe or
        // frame.
        std::memmove(st->lpc_state_q14, st->lpc_state_q14 + n, 16 * sizeof(st->lpc_state_q14[0]));
    }

    c->rand_seed = seed;
    c->noise_weight_q14 = static_cast<int16_t>(r);
    for (int k = 0; k < 4; ++k) {
        // Hands the extrapolated lag to whoever reads the frame's parameters next.
        params->pitch_lags[k] = lag;
    }
}

void silk_core_conceal_glue(silk_core_decoder_state* st, const silk_core_frame_params* params, int16_t* out,
                            int32_t length)
{
    (void)params;
    silk_core_conceal_state* c = &st->conceal;
    if (st->loss_count > 0) {
        silk_core_sum_squares(out, length, &c->concealed_energy, &c->concealed_energy_shift);
        c->last_frame_lost = 1;
        return;
    }
    if (c->last_frame_lost) {
        int32_t energy, shift;
        silk_core_sum_squares(out, length, &energy, &shift);
        int32_t concealed = c->concealed_energy;
        // Brings both energies to the larger of the two shifts before they are compared.
        if (shift > c->concealed_energy_shift) {
            concealed >>= shift - c->concealed_energy_shift;
        } else if (shift < c->concealed_energy_shift) {
            energy >>= c->concealed_energy_shift - shift;
        }
        if (energy > concealed) {
            // The two shifts add up to 24, so the quotient is the energy ratio in Q24 and its
            // square root a gain in Q12. A concealed energy one quarter of the new one gives about
            // 2048, half amplitude, from which the gain climbs to at most 4096.
            const int32_t z = silk_clz32(concealed) - 1;
            concealed = silk_lshift32(concealed, z);
            energy >>= silk_max32(24 - z, 0);
            int32_t g = silk_core_sqrt_approx(concealed / silk_max32(energy, 1));
            const int32_t step = (4096 - g) / length;
            for (int32_t i = 0; i < length; ++i) {
                out[i] = static_cast<int16_t>((g * out[i]) >> 12);
                g = silk_min32(g + step, 4096);
            }
        }
    }
    c->last_frame_lost = 0;
}

// ============================================================================
// Comfort noise
// ============================================================================

void silk_core_comfort_noise_reset(silk_core_decoder_state* st)
{
    silk_core_comfort_noise_state* cn = &st->comfort_noise;
    std::memset(static_cast<void*>(cn), 0, sizeof(*cn));
    const int32_t d = st->lpc_order;
    // Evenly spaced NLSFs describe a flat spectrum; for order 16 the step is 1927 and the last
    // value 30832.
    const int32_t step = 32767 / (d + 1);
    for (int32_t i = 0; i < d; ++i) {
        cn->cn_nlsf_q15[i] = (i + 1) * step;
    }
    cn->cn_gain_q16 = 0;
    cn->cn_seed = silk_cn_seed_reset;
    cn->internal_khz = st->internal_khz;
}

void silk_core_comfort_noise_excitation(int32_t gain_q16, int16_t* out, const int32_t* excitation,
                                        int32_t length, int32_t* seed)
{
    int32_t mask = 255;
    // Halves the mask until it is no larger than length: 160 samples give 127, 320 keep 255.
    while (mask > length) {
        mask >>= 1;
    }
    int32_t s = *seed;
    for (int32_t i = 0; i < length; ++i) {
        s = silk_add32(silk_mul32(s, noise_mult), noise_add);
        const int32_t j = (s >> 24) & mask;
        out[i] = silk_sat16(silk_rshift_round(silk_mulww(excitation[j], gain_q16), 10));
    }
    *seed = s;
}

void silk_core_comfort_noise(silk_core_decoder_state* st, const silk_core_frame_params* params, int16_t* out,
                             int32_t length)
{
    silk_core_comfort_noise_state* cn = &st->comfort_noise;
    if (st->internal_khz != cn->internal_khz) {
        silk_core_comfort_noise_reset(st);
    }
    const int32_t d = st->lpc_order;
    const int32_t n = st->subframe_length;
    // Learns only from good frames without voice activity, so neither speech nor concealed audio
    // enters the background model.
    if (st->loss_count == 0 && st->vad_flag == 0) {
        for (int32_t i = 0; i < d; ++i) {
            cn->cn_nlsf_q15[i] = silk_add32(cn->cn_nlsf_q15[i],
                                            silk_mulw(st->prev_nlsf_q15[i] - cn->cn_nlsf_q15[i], cn_nlsf_smooth_q16));
        }
        int32_t loudest = 0;
        for (int k = 1; k < 4; ++k) {
            if (params->gains_q16[k] > params->gains_q16[loudest]) {
                loudest = k;
            }
        }
        // Ranges overlap, hence memmove. The buffer keeps the loudest subframe of each of the last
        // four learned frames.
        std::memmove(cn->cn_excitation_q10 + n, cn->cn_excitation_q10,
                     static_cast<size_t>(3 * n) * sizeof(cn->cn_excitation_q10[0]));
        std::memcpy(cn->cn_excitation_q10, st->excitation_q10 + loudest * n,
                    static_cast<size_t>(n) * sizeof(cn->cn_excitation_q10[0]));
        // Four steps of 0.07 move the gain about a quarter of the way to the new level per frame.
        for (int k = 0; k < 4; ++k) {
            cn->cn_gain_q16 = silk_add32(cn->cn_gain_q16, silk_mulw(params->gains_q16[k] - cn->cn_gain_q16,
                                                                     cn_gain_smooth_q16));
        }
    }
    // Good frames leave out untouched; clearing the history makes the noise filter start from rest
    // at the next loss.
    if (st->loss_count == 0) {
        for (int32_t i = 0; i < d; ++i) {
            cn->cn_synth_state[i] = 0;
        }
        return;
    }
    int16_t noise[480];
    silk_core_comfort_noise_excitation(cn->cn_gain_q16, noise, cn->cn_excitation_q10, length, &cn->cn_seed);
    int16_t a_q12[16];
    silk_core_nlsf_to_lpc_stable(a_q12, cn->cn_nlsf_q15, d);
    silk_core_lpc_synthesis(noise, a_q12, 1 << 26, cn->cn_synth_state, noise, length, d);
    for (int32_t i = 0; i < length; ++i) {
        out[i] = silk_sat16(out[i] + noise[i]);
    }
}
