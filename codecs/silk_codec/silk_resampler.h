// Sample-rate converter of the SILK codec for 16-bit mono PCM (8000 ..
// 192000 Hz): converts between the caller's rate and the codec's internal
// rate, in both directions.
//
// Set-up picks a kernel and its constants from the two rates; each run feeds
// blocks of input through it, carrying filter states and interpolation
// history so that consecutive blocks join without a seam. Integer only; the
// work buffers live on the stack, bounded by the 480-sample batch.
#pragma once

#include <cstdint>

struct silk_core_resampler_state;

// Main kernel: (state, output, input, input samples).
using silk_core_resampler_kernel = void (*)(silk_core_resampler_state* state, int16_t* out,
                                            const int16_t* in, int32_t count);
// Stage kernel: (state words, output, input, input samples).
using silk_core_resampler_stage = void (*)(int32_t* state, int16_t* out, const int16_t* in,
                                           int32_t count);

constexpr int32_t silk_resampler_max_batch = 480;
constexpr int32_t silk_resampler_check_value = 123456789;

struct silk_core_resampler_state {
    int32_t iir_state[6];      // first section of the main kernel
    int32_t fir_state[16];     // interpolation history (12 words, or 6 samples one per word)
    int32_t down2_state[2];    // 2x downsampler inside the down-FIR kernel
    silk_core_resampler_kernel kernel;
    silk_core_resampler_stage up2_kernel;  // 2x stage of the IIR-FIR kernel
    int32_t batch_size;        // input samples per batch of the main kernel, at most 480
    int32_t inv_ratio_q16;     // input step per output sample, Q16, rounded up
    int32_t fir_phases;        // 1, 2 or 3
    int32_t double_input;      // 1 when a 2x stage runs before interpolating
    const int16_t* coef_table; // coefficients of the down-FIR or pole-zero section
    int32_t pre_down_state[2];
    int32_t post_up_state[2];
    silk_core_resampler_stage pre_down_kernel;  // input above 48000 Hz, else null
    silk_core_resampler_stage post_up_kernel;   // output above 48000 Hz, else null
    int32_t batch_size_pre_post;  // 10 ms of input when a pre- or post-stage exists
    int32_t ratio_q16;            // output samples per input sample, Q16, rounded up
    int32_t n_pre_down;           // 0, 1 (2x) or 2 (4x)
    int32_t n_post_up;            // 0, 1 (2x) or 2 (4x)
    int32_t check_value;          // silk_resampler_check_value once set up
};

// Zeroes the state and sets it up; -1 when a rate lies outside 8000..192000.
int32_t silk_core_resampler_init(silk_core_resampler_state* state, int32_t rate_in_hz,
                                 int32_t rate_out_hz);

// Converts count input samples. The output receives count * rate_out /
// rate_in samples when count is a whole number of 10 ms batches. -1 (nothing
// written) on a state that was never set up successfully.
int32_t silk_core_resample(silk_core_resampler_state* state, int16_t* out, const int16_t* in,
                           int32_t count);

// Kernels, reached through the state.
void silk_core_resample_copy(silk_core_resampler_state* state, int16_t* out, const int16_t* in,
                             int32_t count);
void silk_core_resample_down_fir(silk_core_resampler_state* state, int16_t* out,
                                 const int16_t* in, int32_t count);
void silk_core_resample_iir_fir(silk_core_resampler_state* state, int16_t* out,
                                const int16_t* in, int32_t count);

// Stages and sections. state is the stage's own words.
void silk_core_resample_up2_hq(int32_t* state, int16_t* out, const int16_t* in, int32_t count);
void silk_core_resample_up2(int32_t* state, int16_t* out, const int16_t* in, int32_t count);
void silk_core_resample_up4(int32_t* state, int16_t* out, const int16_t* in, int32_t count);
// count / 2 outputs; a trailing odd sample is not used.
void silk_core_resample_down2(int32_t* state, int16_t* out, const int16_t* in, int32_t count);
// count / 4 outputs.
void silk_core_resample_down4(int32_t* state, int16_t* out, const int16_t* in, int32_t count);
// Second-order all-pole section: coefficients a_q14[2], output in Q8.
void silk_core_resample_ar2(int32_t* state, int32_t* out_q8, const int16_t* in,
                            const int16_t* a_q14, int32_t count);
// Fourth-order pole-zero section with coefficients c[0..6].
void silk_core_resample_arma4(int32_t* state, int16_t* out, const int16_t* in, const int16_t* c,
                              int32_t count);
