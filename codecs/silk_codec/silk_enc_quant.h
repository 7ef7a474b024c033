// The SILK encoder's quantisers: NLSF vector quantisation, gain processing
// and quantisation, LTP quantisation and scaling, and the two noise shaping
// quantisers of the excitation (single state and delayed decision).
//
// They work on the records of silk_enc_analysis.h. The noise shaping
// quantisers run the decoder's synthesis in their loop, so that their output
// history equals what silk_core_synthesis reconstructs from the same
// parameters and pulses, sample for sample.
#pragma once

#include <cstdint>

#include "codecs/silk_codec/silk_enc_analysis.h"

// ---- NLSF quantisation -------------------------------------------------------

// Quantises the frame's NLSFs (in: unquantised, out: quantised), writes
// nlsf_indices and pred_coef_q12 of both halves.
void silk_core_process_nlsfs(silk_core_encoder_state* st, silk_core_frame_control* fc, int32_t* nlsf_q15);

// Weights (Q6, 1..32767) from the spacing of the NLSFs; d even.
void silk_core_nlsf_weights(int32_t* weights, const int32_t* nlsf_q15, int32_t d);

// Multi-stage tree search with `survivors` paths (1..16). nlsf_q15 receives
// the decoded, stabilised vector of the chosen path.
void silk_core_nlsf_vq_encode(int32_t* indices, int32_t* nlsf_q15, const silk_core_nlsf_codebook* cb,
                              const int32_t* prev_nlsf_q15, const int32_t* weights, int32_t mu_q15,
                              int32_t fluctuation_q16, int32_t survivors, int32_t d, int32_t no_fluctuation);

void silk_core_nlsf_rate_distortion(int32_t* values, const silk_core_nlsf_stage* stage, const int32_t* residuals,
                                    const int32_t* weights, const int32_t* rates_q5, int32_t mu_q15, int32_t n,
                                    int32_t d);

void silk_core_nlsf_weighted_error(int32_t* errors, const int32_t* inputs, const int32_t* weights,
                                   const int16_t* vectors, int32_t n, int32_t k, int32_t d);

// ---- gains -------------------------------------------------------------------

// Gain processing before quantisation, the gain quantiser, the offset type of
// voiced frames and lambda_q10.
void silk_core_adjust_gains(silk_core_encoder_state* st, silk_core_frame_control* fc);

// Quantises four gains (Q16, replaced by their quantised values) against the
// running index; conditional is the count of frames already in the packet (0:
// the first index is absolute).
void silk_core_quantize_gains(int32_t* indices, int32_t* gains_q16, int32_t* prev_index, int32_t conditional);

// ---- long-term prediction ----------------------------------------------------

void silk_core_quantize_ltp(int16_t* taps_q14, int32_t* indices, int32_t* periodicity_index,
                            const int32_t* weights_q18, int32_t rate_weight_q8, int32_t low_complexity);

void silk_core_ltp_vq_search(int32_t* index, int32_t* cost, const int16_t* target_q14, const int32_t* weights_q18,
                             const int16_t* codebook, const int16_t* code_lengths_q6, int32_t rate_weight_q8,
                             int32_t size);

void silk_core_ltp_scale(silk_core_encoder_state* st, silk_core_frame_control* fc);

// residual holds 4 x (lead + subframe_length) samples.
void silk_core_ltp_filter(int16_t* residual, const int16_t* x, const int16_t* taps_q14, const int32_t* lags,
                          const int32_t* inv_gains_q16, int32_t subframe_length, int32_t lead);

// ---- noise shaping quantisers ---------------------------------------------------

// Single state: pulses for frame_length samples of x with the quantiser state
// nsq; its output history then holds the reconstruction.
void silk_core_quantize_excitation(const silk_core_encoder_state* st, const silk_core_frame_control* fc,
                                   silk_core_nsq_state* nsq, const int16_t* x, int8_t* pulses);

// Delayed decision with st->decision_paths paths (1..4) and frequency
// warping; replaces fc->seed by the winning path's start seed.
void silk_core_quantize_excitation_dd(const silk_core_encoder_state* st, silk_core_frame_control* fc,
                                      silk_core_nsq_state* nsq, const int16_t* x, int8_t* pulses);
