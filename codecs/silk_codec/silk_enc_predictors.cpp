// The frame's predictors: the long-term predictor of voiced frames with its
// quantisation, the short-term predictor and its NLSF quantisation, and the
// residual energy those leave.
#include <cstring>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"

// Turns four subframe gains and a pitch residual into the frame's long-term and short-term
// prediction parameters. Gains become relative scales, which weight the LTP search and level the
// signal gathered in block. That block feeds the LPC search and later the residual energies, so
// its layout must match in both.
void silk_core_find_predictors(silk_core_encoder_state* st, silk_core_frame_control* fc,
                               const int16_t* pitch_residual)
{
    const int32_t N = st->frame_length;
    const int32_t L = st->subframe_length;
    const int32_t d = st->prediction_order;
    int32_t m = (1 << 25) - 1;
    for (int32_t k = 0; k < 4; ++k) {
        m = silk_min32(m, fc->gains_q16[k]);
    }
    int32_t inv[4], weights[4], local_gains[4];
    for (int32_t k = 0; k < 4; ++k) {
        // The quietest subframe gets 16384, and larger gains get proportionally less. At the 363
        // floor the weight below is still 1 (363 * 363 >> 16 is 2, halved), and the division stays
        // off zero.
        inv[k] = silk_max32(silk_core_div_varq(m, silk_max32(fc->gains_q16[k], 1), 14), 363);
        weights[k] = silk_mulw(inv[k], inv[k]) >> 1;
        local_gains[k] = 65536 / inv[k];
    }
    int16_t block[4 * (16 + silk_enc_max_subframe)];
    const int16_t* frame = st->analysis_buffer + N;
    if (fc->signal_type == 0) {
        int32_t w[4 * 25];
        int32_t shifts[4];
        silk_core_find_ltp(fc->ltp_coef_q14, w, &fc->ltp_pred_gain_q7, pitch_residual, pitch_residual + N / 2,
                           fc->pitch_lags, weights, L, N, shifts);
        silk_core_quantize_ltp(fc->ltp_coef_q14, fc->ltp_indices, &fc->ltp_periodicity_index, w,
                               st->ltp_rate_weight_q8, st->ltp_fast_search);
        silk_core_ltp_scale(st, fc);
        // Runs after quantisation, which works on the same coefficient array.
        silk_core_ltp_filter(block, frame, fc->ltp_coef_q14, fc->pitch_lags, inv, L, d);
    } else {
        for (int32_t k = 0; k < 4; ++k) {
            // Each copy starts d samples early, giving every subframe its own filter history at
            // its own scale.
            silk_core_scale_copy(block + k * (d + L), frame + k * L - d, inv[k], d + L);
        }
        std::memset(fc->ltp_coef_q14, 0, sizeof fc->ltp_coef_q14);
        fc->ltp_pred_gain_q7 = 0;
    }
    int32_t nlsf[16];
    // The flag product is 0 while after_reset is 1.
    silk_core_find_lpc(nlsf, &fc->nlsf_interp_q2, st->prediction.prev_nlsf_q15,
                       st->nlsf_interpolation_allowed * (1 - st->after_reset), d, block, d + L);
    silk_core_process_nlsfs(st, fc, nlsf);
    silk_core_residual_energy(fc->res_energy, fc->res_energy_q, block, fc->pred_coef_q12, local_gains, L, d);
    // Saved last, since the search above needs the preceding frame's values.
    std::memcpy(st->prediction.prev_nlsf_q15, nlsf, static_cast<size_t>(d) * sizeof(int32_t));
}
