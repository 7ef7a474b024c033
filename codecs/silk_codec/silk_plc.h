// Loss concealment and comfort noise of the SILK decoder.
//
// A lost or unreadable frame is extrapolated from the last good frame: its
// pitch (with decaying long-term taps and a slowly growing lag) and its
// spectrum (a bandwidth-expanded LPC filter), with noise drawn from its
// excitation. The first good frame after a loss is faded in from the level
// of the concealed audio, and comfort noise shaped like the recent background
// (frames without voice activity) is added to every concealed frame.
#pragma once

#include <cstdint>

struct silk_core_decoder_state;
struct silk_core_frame_params;

struct silk_core_conceal_state {
    int32_t pitch_lag_q8;            // lag for concealment
    int16_t conceal_ltp_q14[5];      // taps (a single centre tap after an update)
    int16_t prev_lpc_q12[16];        // LPC filter of the last good frame's second half
    int32_t last_frame_lost;         // 1 when the previous frame was concealed
    int32_t rand_seed;               // generator state of the noise index
    int16_t noise_weight_q14;        // weight of the noise part
    int32_t concealed_energy;        // energy of the last concealed frame ...
    int32_t concealed_energy_shift;  // ... and its shift
    int16_t prev_ltp_scale_q14;      // ltp_scale_q14 of the last good frame
    int32_t prev_gain_q16[4];        // subframe gains of the last good frame
    int32_t internal_khz;            // rate the state belongs to
};

struct silk_core_comfort_noise_state {
    int32_t cn_excitation_q10[480];  // excitation of recent inactive subframes, newest first
    int32_t cn_nlsf_q15[16];         // smoothed NLSF vector
    int32_t cn_synth_state[16];      // synthesis filter history
    int32_t cn_gain_q16;             // smoothed gain
    int32_t cn_seed;                 // generator state
    int32_t internal_khz;            // rate the state belongs to
};

constexpr int32_t silk_cn_seed_reset = 3176576;

void silk_core_conceal_reset(silk_core_decoder_state* st);

// lost 0: update from the good frame just decoded; lost 1: conceal one frame
// into out (length samples) and count it in loss_count.
void silk_core_conceal(silk_core_decoder_state* st, silk_core_frame_params* params, int16_t* out,
                       int32_t length, int32_t lost);
void silk_core_conceal_update(silk_core_decoder_state* st, const silk_core_frame_params* params);
void silk_core_conceal_frame(silk_core_decoder_state* st, silk_core_frame_params* params, int16_t* out);

// Fades the first good frame after a loss in from the concealed level.
void silk_core_conceal_glue(silk_core_decoder_state* st, const silk_core_frame_params* params, int16_t* out,
                            int32_t length);

// Learns the background from good inactive frames and adds it to concealed ones.
void silk_core_comfort_noise(silk_core_decoder_state* st, const silk_core_frame_params* params, int16_t* out,
                             int32_t length);
void silk_core_comfort_noise_excitation(int32_t gain_q16, int16_t* out, const int32_t* excitation,
                                        int32_t length, int32_t* seed);
void silk_core_comfort_noise_reset(silk_core_decoder_state* st);
