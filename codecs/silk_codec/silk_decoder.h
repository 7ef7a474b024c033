// The SILK frame decoder: one 20 ms frame of a payload into PCM at the
// internal rate (8, 12, 16 or 24 kHz), with the reconstruction of the frame
// parameters, the excitation, long- and short-term synthesis and the output
// high-pass. Lost or unreadable frames are concealed (silk_plc.h).
//
// The state is a plain record owned by the caller; nothing is allocated.
#pragma once

#include <cstdint>

#include "codecs/silk_codec/silk_plc.h"
#include "codecs/silk_codec/silk_range_coder.h"
#include "codecs/silk_codec/silk_resampler.h"
#include "codecs/silk_codec/silk_tables.h"

struct silk_core_decoder_state {
    silk_core_range_coder range_coder;  // the payload being decoded
    int32_t prev_inv_gain_q16;          // inverse gain of the last subframe
    int32_t ltp_state_q16[960];         // long-term history; the frame is written from frame_length
    int32_t lpc_state_q14[136];         // 16 past values, then one subframe
    int32_t excitation_q10[480];        // excitation of the last frame
    int32_t residual_q10[480];          // LPC residual of the current frame
    int16_t output_frames[960];         // the previous frame, then the current one
    int32_t previous_lag;               // lag of the last subframe of the last frame
    int32_t last_gain_index;            // running gain index
    int32_t prev_type_offset;           // joint type value of the last frame
    int32_t hp_state[2];                // output high-pass state
    const int16_t* hp_den;              // output high-pass denominator (a1, a2), Q13
    const int16_t* hp_num;              // output high-pass numerator, Q13
    int32_t internal_khz;
    int32_t prev_api_rate;
    int32_t frame_length;     // 20 * internal_khz
    int32_t subframe_length;  // 5 * internal_khz
    int32_t lpc_order;        // 10 at 8 kHz, else 16
    int32_t prev_nlsf_q15[16];
    int32_t after_reset;      // 1 after a reset or rate change until a good frame
    int32_t bytes_left;
    int32_t frames_decoded;
    int32_t frames_in_packet;
    int32_t more_internal_frames;
    int32_t frame_terminator;
    silk_core_resampler_state resampler;  // output resampler
    const silk_core_nlsf_codebook* nlsf_cb_voiced;
    const silk_core_nlsf_codebook* nlsf_cb_unvoiced;
    int32_t vad_flag;
    int32_t no_fec_counter;
    int32_t inband_fec_offset;
    silk_core_comfort_noise_state comfort_noise;
    int32_t loss_count;        // frames concealed in a row
    int32_t prev_signal_type;  // 0 voiced, 1 unvoiced
    silk_core_conceal_state conceal;
};

struct silk_core_frame_params {
    int32_t pitch_lags[4];
    int32_t gains_q16[4];
    int32_t seed;
    int16_t pred_coef_q12[2][16];  // filters of the first and second half
    int16_t ltp_coef_q14[20];      // 5 taps per subframe
    int32_t ltp_scale_q14;
    int32_t ltp_periodicity_index;
    int32_t rate_level_index;
    int32_t quant_offset_type;
    int32_t signal_type;
    int32_t nlsf_interp_q2;
};

int32_t silk_core_decoder_reset(silk_core_decoder_state* st);
void silk_core_set_decoder_rate(silk_core_decoder_state* st, int32_t fs_khz);

// Decodes (lost 0) or conceals (lost 1) one frame into out (frame_length
// samples). bytes_used receives the payload bytes the frame took. Returns 0,
// silk_err_payload_size or silk_err_payload_corrupt (the frame is then
// concealed).
int32_t silk_core_decode_frame(silk_core_decoder_state* st, int16_t* out, int16_t* sample_count,
                               const uint8_t* payload, int32_t payload_length, int32_t lost,
                               int32_t* bytes_used);

void silk_core_synthesis(silk_core_decoder_state* st, const silk_core_frame_params* params, int16_t* out,
                         const int32_t* pulses);

// One subframe of short-term synthesis: state[16 + i] = (residual[i] +
// prediction) << 4; out receives the unshifted sums (Q10).
void silk_core_lpc_synthesis_step(int32_t* out, const int32_t* residual, int32_t* lpc_state_q14,
                                  const int16_t* a_q12, int32_t order, int32_t length);
void silk_core_ma_prediction(const int16_t* in, const int16_t* b_q12, int32_t* state, int16_t* out,
                             int32_t length, int32_t order);

// Gains of four subframes from their indexes; running_index carries across
// frames (first_frame: the first index is absolute).
void silk_core_dequantize_gains(int32_t* gains_q16, const int32_t* indices, int32_t* running_index,
                                int32_t first_frame);

void silk_core_nlsf_vq_decode(int32_t* nlsf_q15, const silk_core_nlsf_codebook* cb, const int32_t* indices,
                              int32_t order);
void silk_core_nlsf_stabilize(int32_t* nlsf_q15, const int32_t* delta_min_q15, int32_t order);
void silk_core_nlsf_to_lpc(int16_t* a_q12, const int32_t* nlsf_q15, int32_t order);
void silk_core_nlsf_to_lpc_stable(int16_t* a_q12, const int32_t* nlsf_q15, int32_t order);

void silk_core_biquad(const int16_t* in, const int16_t* num_q13, const int16_t* den_q13, int32_t* state,
                      int16_t* out, int32_t length);

// All-pole synthesis of in with a_q12 and gain_q26; state holds the last
// `order` outputs in Q14, newest last. The order-16 form gives identical
// results.
void silk_core_lpc_synthesis(const int16_t* in, const int16_t* a_q12, int32_t gain_q26, int32_t* state,
                             int16_t* out, int32_t length, int32_t order);
void silk_core_lpc_synthesis16(const int16_t* in, const int16_t* a_q12, int32_t gain_q26, int32_t* state,
                               int16_t* out, int32_t length);
