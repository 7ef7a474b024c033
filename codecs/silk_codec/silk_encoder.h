// The SILK encoder's control layer and frame loop.
//
// The encode entry point (silk_interface.cpp) stores the API rate, the
// maximum internal rate and the in-band FEC flag in the state, runs
// silk_core_configure_encoder once per call before it consumes input, and
// silk_core_encode_frame for every complete 20 ms frame at the internal rate.
#pragma once

#include <cstdint>

#include "codecs/silk_codec/silk_enc_analysis.h"

// ---- control ------------------------------------------------------------------

int32_t silk_core_encoder_reset(silk_core_encoder_state* st);

// Applies the settings (the bit rate already limited to 5000..100000). Returns
// 0 or the sum of the error codes of the rejected settings, which are never
// stored: the state keeps the values it had.
int32_t silk_core_configure_encoder(silk_core_encoder_state* st, int32_t packet_size_ms, int32_t bit_rate,
                                    int32_t loss_percent, int32_t use_dtx, int32_t complexity);
int32_t silk_core_choose_internal_rate(silk_core_encoder_state* st, int32_t bit_rate);
int32_t silk_core_setup_input_resampler(silk_core_encoder_state* st, int32_t internal_khz);
int32_t silk_core_set_internal_rate(silk_core_encoder_state* st, int32_t internal_khz);
int32_t silk_core_set_complexity(silk_core_encoder_state* st, int32_t complexity);
int32_t silk_core_set_bit_rate(int32_t bit_rate, silk_core_encoder_state* st);
int32_t silk_core_set_inband_fec(silk_core_encoder_state* st);
void silk_core_clear_redundancy(silk_core_encoder_state* st);
void silk_core_detect_superwideband(silk_core_swb_detector* det, const int16_t* in, int32_t n);

// Lowest value the accumulated rate shortfall is held at.
constexpr int32_t silk_rate_shortfall_floor = -(1 << 30);

// The target SNRs of the bit rate -> SNR map, in half decibels: point k of an
// internal rate's row of rates (silk_encoder.cpp) codes at the k-th.
inline constexpr int32_t silk_target_snrs_q1[8] = {19, 31, 35, 39, 43, 47, 54, 72};

// ---- frame loop ---------------------------------------------------------------

// Codes one frame (frame_length samples at the internal rate). byte_count:
// in the capacity, out the bytes of the finished packet (0 while the packet is
// incomplete or was dropped). Returns 0, silk_err_output_room or
// silk_err_encoder_fault.
int32_t silk_core_encode_frame(silk_core_encoder_state* st, uint8_t* out, int16_t* byte_count, const int16_t* in);

void silk_core_encode_redundancy(silk_core_encoder_state* st, silk_core_frame_control* fc, uint8_t* out,
                                 int16_t* byte_count, const int16_t* prefiltered);
void silk_core_redundancy_wanted(const silk_core_encoder_state* st, silk_core_frame_control* fc);
void silk_core_input_highpass(silk_core_encoder_state* st, silk_core_frame_control* fc, int16_t* out,
                              const int16_t* in);
void silk_core_transition_lowpass(silk_core_encoder_state* st, int16_t* out, const int16_t* in, int32_t n);
void silk_core_transition_filter_coefs(int32_t row, int32_t fraction_q16, int32_t* b_q28, int32_t* a_q28);
