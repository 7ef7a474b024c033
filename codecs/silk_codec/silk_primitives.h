// Signal-processing building blocks of the SILK codec: LPC analysis filter,
// scaled autocorrelation, sine window, Schur and step-up recursions, the
// second-order input filter, partial sorts, bandwidth expansion and the
// inverse prediction gain.
//
// All are pure functions of their arguments; state arrays are passed in and
// updated in place. They trust their callers: lengths and orders (at most 16,
// even for the analysis filter) are preconditions and are not checked.
#pragma once

#include <cstdint>

// Largest prediction order anywhere in the codec.
constexpr int32_t silk_max_order = 16;

// Residual of the prediction filter b_q12 (order even): state holds the last
// `order` inputs, newest first, and is updated.
void silk_core_lpc_analysis(const int16_t* in, const int16_t* b_q12, int16_t* state, int16_t* out,
                            int32_t len, int32_t order);

// Correlations at lags 0 .. min(n, count) - 1 divided by 2^*scale (a negative
// scale means multiplied); results[0] lies in 2^28 .. 2^29 - 1.
void silk_core_autocorrelation(int32_t* results, int32_t* scale, const int16_t* in, int32_t n,
                               int32_t count);

// Quarter-period sine window: type 1 rises from 0, type 2 falls from 1.0.
// len is 16 .. 120 and a multiple of 4.
void silk_core_sine_window(int16_t* out, const int16_t* in, int32_t type, int32_t len);

// Reflection coefficients (Q15) from correlations[0 .. order]; returns the
// residual energy.
int32_t silk_core_schur(int16_t* rc_q15, const int32_t* correlations, int32_t order);

// Reflection coefficients (Q16) from correlations[0 .. order]; returns the
// residual energy (0 and zero coefficients when correlations[0] <= 0).
int32_t silk_core_schur64(int32_t* rc_q16, const int32_t* correlations, int32_t order);

// Prediction coefficients (Q24) from reflection coefficients (Q15 / Q16).
void silk_core_k_to_a(int32_t* a_q24, const int16_t* rc_q15, int32_t order);
void silk_core_k_to_a_q16(int32_t* a_q24, const int32_t* rc_q16, int32_t order);

// Second-order filter, numerator b_q28[3], denominator a_q28[2] (the two
// coefficients after the leading 1); state (2 words, Q12) is kept by the caller.
void silk_core_biquad_alt(const int16_t* in, const int32_t* b_q28, const int32_t* a_q28,
                          int32_t* state, int16_t* out, int32_t len);

// Moves the k smallest of values[0 .. l-1] in increasing order to values[0 ..
// k-1] and their input positions to index[0 .. k-1]; equal values keep their
// input order.
void silk_core_sort_partial(int32_t* values, int32_t* index, int32_t l, int32_t k);

// The same for the k largest 16-bit values in decreasing order.
void silk_core_sort_decreasing16(int16_t* values, int32_t* index, int32_t l, int32_t k);

// Insertion sort of the whole array into increasing order.
void silk_core_sort_increasing(int32_t* values, int32_t count);

// Bandwidth expansion: coefficient i is scaled by chirp_q16^(i + 1).
void silk_core_bwexpand(int16_t* a, int32_t n, int32_t chirp_q16);
void silk_core_bwexpand32(int32_t* a, int32_t n, int32_t chirp_q16);

// Inverse prediction gain (Q30, 2^30 = no gain) of the predictor a[0 .. n-1]
// (n <= 16); returns 1 when the filter is unstable, else 0.
int32_t silk_core_inverse_pred_gain_q12(int32_t* inv_gain_q30, const int16_t* a_q12, int32_t n);
int32_t silk_core_inverse_pred_gain_q24(int32_t* inv_gain_q30, const int32_t* a_q24, int32_t n);

// out[i] = silk_sat16(silk_rshift_round(v[i], shift)) for 2 <= shift <= 31.
void silk_core_round_to16(int16_t* out, const int32_t* v, int32_t shift, int32_t n);
