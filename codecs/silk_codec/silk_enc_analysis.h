// The SILK encoder's records and its analysis stages.
//
// The encoder state is a plain record owned by the caller (zeroed by the
// reset of the encoder control); the frame control record is made afresh,
// zeroed, for every 20 ms frame and carries what the analysis finds to the
// quantisers and the packet writer. Everything is integer; nothing is
// allocated per frame.
//
// Analysis stages, in the order the frame encoder runs them:
//   voice activity      silk_core_voice_activity      (per frame, on the input)
//   pitch analysis      silk_core_pitch_search        (whitened residual, lags, voicing)
//   noise shaping       silk_core_noise_shaping_analysis (gains, shaping filters, tilts)
//   prefilter           silk_core_prefilter           (the shaped input the quantiser codes)
//   prediction          silk_core_find_predictors     (LTP taps, LPC, NLSFs; with the quantisers)
#pragma once

#include <cstdint>

#include "codecs/silk_codec/silk_range_coder.h"
#include "codecs/silk_codec/silk_resampler.h"
#include "codecs/silk_codec/silk_tables.h"

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

constexpr int32_t silk_enc_max_frame = 480;           // 20 ms at 24 kHz
constexpr int32_t silk_enc_max_subframe = 120;        // 5 ms at 24 kHz
constexpr int32_t silk_enc_subframes = 4;
constexpr int32_t silk_enc_analysis_buffer_length = 1080;  // 45 ms at 24 kHz
constexpr int32_t silk_enc_pitch_residual_length = 2 * 480 + 48;  // 42 ms at 24 kHz
constexpr int32_t silk_enc_ltp_order = 5;
constexpr int32_t silk_enc_max_shaping_order = 16;
constexpr int32_t silk_enc_redundancy_capacity = 1024;
// The prefilter's comb history (a power of two); the longest lag is
// 18 * 24 + 9 = 441 samples.
constexpr int32_t silk_enc_shaped_history_length = 512;

// ---------------------------------------------------------------------------
// State records kept from frame to frame
// ---------------------------------------------------------------------------

// Voice activity detector.
struct silk_core_vad_state {
    int32_t split_state[3][2];        // band splits: first, second, third
    int32_t last_subframe_energy[4];  // last quarter's energy of the previous frame, per band
    int32_t smoothed_ratio_q8[4];     // smoothed energy-to-noise ratio, per band
    int16_t hp_state;                 // differentiator state of the lowest band
    int32_t noise_level[4];           // noise energy per band, at most 0xFFFFFF
    int32_t inv_noise_level[4];       // (2^31 - 1) / noise level, the smoothed quantity
    int32_t noise_bias[4];            // 50, 25, 16, 12
    int32_t frame_count;              // frames analysed, from 15
};

// Noise shaping analysis (its first field belongs to the gain quantiser).
struct silk_core_shape_state {
    int32_t last_gain_index;  // 1 after a change of internal rate
    int32_t smoothed_harmonic_boost_q16;
    int32_t smoothed_harmonic_shaping_q16;
    int32_t smoothed_tilt_q16;
};

// Prefilter.
struct silk_core_prefilter_state {
    int16_t shaped_history[silk_enc_shaped_history_length];  // shaped signal for the comb, oldest first
    int32_t warped_state[silk_enc_max_shaping_order + 1];
    int32_t lf_pole_state_q12;
    int32_t lf_zero_state_q12;
    int32_t last_residual;      // last analysis residual of the previous subframe
    int32_t previous_lag;       // last subframe's lag of the previous frame (100 after a reset)
};

// Prediction (pitch windows and lag range, previous quantised NLSFs).
struct silk_core_prediction_state {
    int32_t pitch_lpc_window_length;  // 24 * internal_khz
    int32_t min_pitch_lag;            // 3 * internal_khz
    int32_t max_pitch_lag;            // 18 * internal_khz
    int32_t prev_nlsf_q15[16];
};

// Noise shaping quantiser (main and redundancy).
struct silk_core_nsq_state {
    int16_t output_history[960];       // previous frame, then the frame being quantised
    int32_t ltp_shaping_q10[960];      // shaped error signal, same layout
    int32_t prediction_state_q14[152]; // 32 samples of history, then one subframe
    int32_t shaping_state_q14[16];
    int32_t lf_pole_state_q12;
    int32_t previous_lag;              // 100 after a reset
    int32_t ltp_write_index;
    int32_t ltp_shaping_index;
    int32_t rand_seed;
    int32_t prev_inv_gain_q16;         // 65536 after a reset
    int32_t ltp_rebuilt;
};

// Super-wideband input detector.
struct silk_core_swb_detector {
    int32_t biquad_state[3][2];
    int32_t samples_above_threshold;
    int32_t speech_ms;
    int32_t swb_detected;
    int32_t wb_detected;
};

// A stored redundant payload.
struct silk_core_redundancy_slot {
    uint8_t payload[silk_enc_redundancy_capacity];
    int32_t byte_count;
    int32_t usage;  // 0 unused, 1 append to the next packet, 2 to the one after
};

struct silk_core_encoder_state {
    silk_core_range_coder range_coder;             // main payload being built
    silk_core_range_coder redundancy_range_coder;  // redundant payload being built
    int32_t input_hp_state[2];
    int32_t transition_lp_state[2];
    int32_t transition_frames;  // frames since a bandwidth transition began; 0 = none
    int32_t transition_mode;    // 0 switching down, 1 switching up
    silk_core_vad_state vad;
    int32_t redundant_last_gain_index;
    int32_t prev_signal_type;   // 0 voiced, 1 unvoiced
    int32_t prev_type_offset;
    int32_t prev_lag;
    int32_t api_rate_hz;
    int32_t prev_api_rate_hz;
    int32_t max_internal_khz;
    int32_t internal_khz;       // 8, 12, 16 or 24; 0 until configured
    int32_t frame_length;       // 20 * internal_khz
    int32_t subframe_length;    // 5 * internal_khz
    int32_t pitch_lookahead;    // 2 * internal_khz
    int32_t shape_lookahead;
    int32_t shape_window_length;
    int32_t target_rate_bps;
    int32_t packet_size_ms;
    int32_t packet_loss_percent;
    int32_t frame_counter;
    int32_t complexity;         // 0, 1 or 2
    int32_t decision_paths;
    int32_t nlsf_interpolation_allowed;
    int32_t shaping_order;      // 8, 12 or 16
    int32_t prediction_order;   // 10 at 8 kHz, else 16
    int32_t pitch_complexity;
    int32_t pitch_whitening_order;
    int32_t pitch_threshold_q16;
    int32_t ltp_fast_search;
    int32_t nlsf_survivors;
    int32_t after_reset;
    int32_t configured;
    int32_t warping_q16;
    int16_t input_buffer[silk_enc_max_frame];
    int32_t input_buffer_index;
    int32_t frames_in_payload;
    int32_t bytes_in_payload;
    const silk_core_nlsf_codebook* nlsf_cb_voiced;
    const silk_core_nlsf_codebook* nlsf_cb_unvoiced;
    silk_core_redundancy_slot redundancy_slots[2];
    int32_t oldest_redundancy_slot;
    int32_t use_inband_fec;
    int32_t redundancy_enabled;
    int32_t redundancy_gain_increase;
    int32_t rate_shortfall;
    int32_t up_switch_rate;
    int32_t down_switch_rate;
    silk_core_resampler_state input_resampler;
    int32_t silent_frames;
    int32_t use_dtx;
    int32_t in_dtx;
    int32_t voice_activity;
    silk_core_swb_detector swb_detector;
    int8_t pulses[silk_enc_max_frame];
    int8_t pulses_redundant[silk_enc_max_frame];
    int32_t hp_smoother_q15[2];  // s1, s2: base-2 logarithms of the high-pass cut-off
    silk_core_shape_state shape;
    silk_core_prefilter_state prefilter;
    silk_core_prediction_state prediction;
    silk_core_nsq_state nsq;
    silk_core_nsq_state nsq_redundant;
    int16_t analysis_buffer[silk_enc_analysis_buffer_length];
    // Analysis values kept from frame to frame.
    int32_t pitch_correlation_q15;
    int32_t ltp_rate_weight_q8;
    int32_t snr_db_q7;
    int32_t average_gain_q16;
    int32_t channel_backlog_ms;
    int32_t speech_activity_q8;
    int32_t prev_ltp_pred_gain_q7;
    int32_t hp_ltp_pred_gain_q7;
    int32_t fec_snr_offset_q8;
};

// ---------------------------------------------------------------------------
// The per-frame record
// ---------------------------------------------------------------------------

struct silk_core_frame_control {
    int32_t lag_index;
    int32_t contour_index;
    int32_t ltp_periodicity_index;
    int32_t ltp_indices[4];
    int32_t nlsf_indices[silk_nlsf_max_stages];
    int32_t nlsf_interp_q2;        // 0..4, 4 = none
    int32_t gain_indices[4];
    int32_t seed;                  // 0..3
    int32_t ltp_scale_index;       // 0..2
    int32_t rate_level_index;
    int32_t quant_offset_type;     // 0 or 1
    int32_t signal_type;           // 0 voiced, 1 unvoiced
    int32_t pitch_lags[4];
    int32_t redundancy_usage;      // 0 none, 1 next packet, 2 the packet after
    int32_t gains_q16[4];
    int16_t pred_coef_q12[2][16];  // first and second half of the frame
    int16_t ltp_coef_q14[20];      // 5 taps per subframe
    int32_t ltp_scale_q14;
    int16_t analysis_shaping_q13[4][silk_enc_max_shaping_order];
    int16_t synthesis_shaping_q13[4][silk_enc_max_shaping_order];
    int32_t lf_shaping_q14[4];     // two Q14 coefficients: upper and lower 16 bits
    int32_t gains_pre_q14[4];
    int32_t harm_boost_q14[4];
    int32_t tilt_q14[4];
    int32_t harm_shape_gain_q14[4];
    int32_t lambda_q10;
    int32_t input_quality_q14;
    int32_t coding_quality_q14;
    int32_t pitch_freq_low_hz;     // input high-pass cut-off, 80..150 Hz
    int32_t current_snr_db_q7;
    int32_t sparseness_q8;
    int32_t pred_gain_q16;         // prediction gain of the pitch whitening filter
    int32_t ltp_pred_gain_q7;      // long-term prediction coding gain
    int32_t input_quality_bands_q15[4];
    int32_t input_tilt_q15;
    int32_t res_energy[4];
    int32_t res_energy_q[4];
};

// ---------------------------------------------------------------------------
// Voice activity detector
// ---------------------------------------------------------------------------

// Zeroes the state and sets the start-up noise levels; returns 0.
int32_t silk_core_voice_activity_init(silk_core_vad_state* st);

// Analyses one frame of n samples (n = 20 * internal kHz): speech activity
// (Q8, 0..255), an SNR figure (Q7 dB), the smoothed quality of the four bands
// (Q15) and the spectral tilt (Q15). Returns 0.
int32_t silk_core_voice_activity(silk_core_vad_state* st, int32_t* speech_activity_q8, int32_t* snr_db_q7,
                                 int32_t* quality_bands_q15, int32_t* tilt_q15, const int16_t* in,
                                 int32_t n);

// Updates the noise levels from the four band energies.
void silk_core_voice_activity_noise(const int32_t* energies, silk_core_vad_state* st);

// Splits n samples (even) into n / 2 low-band and n / 2 high-band samples.
void silk_core_split_bands(const int16_t* in, int32_t* state, int16_t* low, int16_t* high, int32_t n);

// ---------------------------------------------------------------------------
// Pitch analysis
// ---------------------------------------------------------------------------

// Whitens the analysis buffer around x (the current frame; 20 * fs samples of
// history before it, 2 * fs samples after its end), writes the whitened
// residual (42 * fs samples, from x - 20 * fs) and fills signal_type,
// pitch_lags, lag_index, contour_index and pred_gain_q16. Updates
// pitch_correlation_q15.
void silk_core_pitch_search(silk_core_encoder_state* st, silk_core_frame_control* fc, int16_t* residual,
                            const int16_t* x);

// Three-stage pitch search on 40 * fs samples. Returns 0 voiced, 1 unvoiced.
// corr_q15 holds the previous frame's normalised correlation on entry and
// this frame's on return.
int32_t silk_core_pitch_estimator(const int16_t* signal, int32_t* lags, int32_t* lag_index,
                                  int32_t* contour_index, int32_t* corr_q15, int32_t prev_lag,
                                  int32_t threshold1_q16, int32_t threshold_q15, int32_t fs,
                                  int32_t complexity);

using silk_core_pitch_stage3_table = int32_t[4][34][5];

void silk_core_pitch_stage3_corr(silk_core_pitch_stage3_table out, const int16_t* signal, int32_t start_lag,
                                 int32_t subframe_length, int32_t complexity);
void silk_core_pitch_stage3_energy(silk_core_pitch_stage3_table out, const int16_t* signal,
                                   int32_t start_lag, int32_t subframe_length, int32_t complexity);

// Right shift that keeps sums of m squares of x[0 .. n-1] below 2^31.
int32_t silk_core_pitch_scaling(const int16_t* x, int32_t n, int32_t m);

// 24 -> 8 kHz (n / 3 outputs, state 8 words) and 12 -> 8 kHz (2 n / 3
// outputs, state 6 words); n is a multiple of 3.
void silk_core_downsample_by3(int32_t* state, int16_t* out, const int16_t* in, int32_t n);
void silk_core_downsample_by3_2(int32_t* state, int16_t* out, const int16_t* in, int32_t n);

// ---------------------------------------------------------------------------
// Noise shaping analysis
// ---------------------------------------------------------------------------

// Fills the frame's SNR and quality figures, gains, pre-gains, shaping filters,
// tilts and harmonic shaping from the input around x (the current frame, with
// shape_lookahead samples valid before it and after its end) and the pitch
// residual of the current frame.
void silk_core_noise_shaping_analysis(silk_core_encoder_state* st, silk_core_frame_control* fc,
                                      const int16_t* pitch_residual, const int16_t* x);

void silk_core_warped_autocorrelation(int32_t* corr, int32_t* scale, const int16_t* in, int32_t warping_q16,
                                      int32_t n, int32_t order);
int32_t silk_core_warped_gain(const int32_t* a_q24, int32_t warping_q16, int32_t order);
void silk_core_limit_warped_coefs(int32_t* syn_q24, int32_t* ana_q24, int32_t warping_q16, int32_t limit_q24,
                                  int32_t order);

// ---------------------------------------------------------------------------
// Prefilter
// ---------------------------------------------------------------------------

// Filters the frame at x (frame_length samples) into out.
void silk_core_prefilter(silk_core_encoder_state* st, const silk_core_frame_control* fc, int16_t* out,
                         const int16_t* x);

void silk_core_warped_analysis_filter(int32_t* state, int16_t* residual, const int16_t* coef_q13,
                                      const int16_t* in, int32_t warping_q16, int32_t length, int32_t order);

// One subframe (length at most silk_enc_max_subframe; more is cut there) of
// the tilt, low-frequency shaping and harmonic comb.
void silk_core_prefilter_subframe(int32_t lf_shaping_q14, silk_core_prefilter_state* st, const int32_t* in_q12,
                                  int16_t* out, int32_t harm_coefs, int32_t tilt_q14, int32_t lag,
                                  int32_t length);

// ---------------------------------------------------------------------------
// LPC and NLSF analysis
// ---------------------------------------------------------------------------

// LTP (voiced), LPC, NLSF quantisation and residual energies of one frame,
// from the pitch residual (42 * fs samples, as written by the pitch search).
void silk_core_find_predictors(silk_core_encoder_state* st, silk_core_frame_control* fc,
                               const int16_t* pitch_residual);

// NLSFs of the LPC input block (four segments of seg_length = order + L) and
// the interpolation index (4 = none).
void silk_core_find_lpc(int32_t* nlsf_q15, int32_t* interp_index, const int32_t* prev_nlsf_q15,
                        int32_t interp_allowed, int32_t order, const int16_t* x, int32_t seg_length);

// Burg's method over `segments` stacked segments of seg_length samples.
void silk_core_burg(int32_t* res_energy, int32_t* res_energy_q, int32_t* a_q16, const int16_t* x,
                    int32_t seg_length, int32_t segments, int32_t white_noise_q32, int32_t order);

// NLSFs (Q15, increasing) of the monic predictor a_q16 (order even); a_q16 is
// bandwidth-expanded when roots are missed.
void silk_core_lpc_to_nlsf(int32_t* nlsf_q15, int32_t* a_q16, int32_t order);

void silk_core_residual_energy(int32_t* energies, int32_t* energies_q, const int16_t* x,
                               const int16_t (*a_q12)[16], const int32_t* gains_q16, int32_t subframe_length,
                               int32_t order);

void silk_core_nlsf_interpolate(int32_t* out, const int32_t* prev, const int32_t* cur, int32_t index,
                                int32_t order);

// ---------------------------------------------------------------------------
// Long-term prediction analysis
// ---------------------------------------------------------------------------

// taps_q14: 4 x 5; weights_out: 4 x 25 (the quantiser's weighting matrices);
// gain_q7 may be null; shifts: 4. weights_q15 are the subframe weights of the
// gain normalisation, inv * inv / 2 with inv in Q14: Q11 in effect (at most
// 2048), whatever their name says; the weighting formula relies on that scale.
void silk_core_find_ltp(int16_t* taps_q14, int32_t* weights_out, int32_t* gain_q7, const int16_t* res_first,
                        const int16_t* res_second, const int32_t* lags, const int32_t* weights_q15,
                        int32_t subframe_length, int32_t offset, int32_t* shifts);

void silk_core_corr_matrix(const int16_t* x, int32_t length, int32_t order, int32_t head_room, int32_t* matrix,
                           int32_t* shift);
void silk_core_corr_vector(const int16_t* x, const int16_t* target, int32_t length, int32_t order,
                           int32_t* vector, int32_t shift);
void silk_core_regularize(int32_t* matrix, int32_t* energy, int32_t amount, int32_t order);
void silk_core_ldl_solve(int32_t* matrix, int32_t order, const int32_t* rhs, int32_t* solution_q16);
void silk_core_ltp_coefs_to_q14(const int32_t* taps_q16, int16_t* taps_q14);
int32_t silk_core_covariance_residual_energy(const int16_t* taps, const int32_t* matrix, const int32_t* vector,
                                             int32_t energy, int32_t n, int32_t taps_q);
void silk_core_scale_vector32(int32_t* values, int32_t factor_q26, int32_t n);
