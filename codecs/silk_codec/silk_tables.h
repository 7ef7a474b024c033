// Constant tables of the SILK bitstream, decoder and encoder costs.
//
// All cumulative frequency tables (CDFs) are unsigned 16-bit, start at 0 and
// end at 65535 (see silk_range_coder.h). Each comes with the symbol at which
// the decoder starts its search. Index conventions: signal type 0 is voiced,
// 1 unvoiced; rate index 0..3 stands for the internal rates 8, 12, 16, 24 kHz.
//
// Bit costs are in 1/64 bit: cost = round(-64 * log2(width / 65536)) for a
// symbol of the given CDF width. NLSF rates are in 1/32 bit by the same rule.
#pragma once

#include <cstdint>

// ---- frame header -----------------------------------------------------------
extern const uint16_t silk_rate_cdf[5];
constexpr int32_t silk_rate_start = 2;
extern const uint16_t silk_type_cdf[5];             // first frame of a payload
extern const uint16_t silk_type_joint_cdf[4][5];    // later frames, by the previous joint value
constexpr int32_t silk_type_start = 2;

// ---- gains ------------------------------------------------------------------
extern const uint16_t silk_gain_cdf[2][65];         // absolute index, by signal type
constexpr int32_t silk_gain_start = 32;
extern const uint16_t silk_delta_gain_cdf[46];      // symbol 4 = no change
constexpr int32_t silk_delta_gain_start = 5;
constexpr int32_t silk_gain_levels = 64;
constexpr int32_t silk_delta_gain_symbols = 45;

// ---- NLSF -------------------------------------------------------------------
extern const uint16_t silk_interp_cdf[6];
constexpr int32_t silk_interp_start = 4;

struct silk_core_nlsf_stage {
    int32_t vector_count;
    const int16_t* vectors;   // vector_count x order values, Q15
    const int16_t* rates_q5;  // cost of each index, 1/32 bit
    const uint16_t* cdf;      // vector_count + 1 values
    int32_t start;            // decoder's search start
};

struct silk_core_nlsf_codebook {
    int32_t order;
    int32_t stage_count;
    const silk_core_nlsf_stage* stages;
    const int32_t* delta_min_q15;  // order + 1 minimum spacings
};

constexpr int32_t silk_nlsf_max_stages = 10;
extern const silk_core_nlsf_codebook silk_nlsf_cb_nb_voiced;    // order 10
extern const silk_core_nlsf_codebook silk_nlsf_cb_nb_unvoiced;  // order 10
extern const silk_core_nlsf_codebook silk_nlsf_cb_wb_voiced;    // order 16
extern const silk_core_nlsf_codebook silk_nlsf_cb_wb_unvoiced;  // order 16

// Cosine table for NLSF to LPC conversion: 8192 * cos(pi * k / 128), Q12.
extern const int32_t silk_nlsf_cos_q12[129];

// ---- pitch ------------------------------------------------------------------
extern const uint16_t silk_lag_cdf_nb[130];   // 8 kHz: lags 16..144
extern const uint16_t silk_lag_cdf_mb[194];   // 12 kHz: lags 24..216
extern const uint16_t silk_lag_cdf_wb[258];   // 16 kHz: lags 32..288
extern const uint16_t silk_lag_cdf_swb[386];  // 24 kHz: lags 48..432
extern const uint16_t* const silk_lag_cdfs[4];  // by rate index
extern const int32_t silk_lag_starts[4];
extern const uint16_t silk_contour_nb_cdf[12];
constexpr int32_t silk_contour_nb_start = 5;
extern const uint16_t silk_contour_cdf[35];
constexpr int32_t silk_contour_start = 17;
extern const int8_t silk_contour_nb[4][11];  // lag offsets by subframe and vector, 8 kHz
extern const int8_t silk_contour[4][34];     // lag offsets by subframe and vector, 12..24 kHz

// ---- long-term prediction ---------------------------------------------------
extern const uint16_t silk_periodicity_cdf[4];
constexpr int32_t silk_periodicity_start = 1;
extern const uint16_t silk_ltp_gain_cdf_0[11];
extern const uint16_t silk_ltp_gain_cdf_1[21];
extern const uint16_t silk_ltp_gain_cdf_2[41];
extern const uint16_t* const silk_ltp_gain_cdfs[3];  // by periodicity
extern const int32_t silk_ltp_gain_starts[3];
extern const int32_t silk_ltp_codebook_sizes[3];     // 10, 20, 40
extern const int16_t silk_ltp_codebook_0[10][5];     // Q14 taps
extern const int16_t silk_ltp_codebook_1[20][5];
extern const int16_t silk_ltp_codebook_2[40][5];
extern const int16_t* const silk_ltp_codebooks[3];   // flat vector_count x 5
extern const int16_t silk_ltp_code_lengths_q6_0[10];
extern const int16_t silk_ltp_code_lengths_q6_1[20];
extern const int16_t silk_ltp_code_lengths_q6_2[40];
extern const int16_t* const silk_ltp_code_lengths_q6[3];
extern const uint16_t silk_ltp_scale_cdf[4];
constexpr int32_t silk_ltp_scale_start = 2;
extern const int16_t silk_ltp_scales_q14[3];

// ---- excitation -------------------------------------------------------------
extern const uint16_t silk_seed_cdf[5];
constexpr int32_t silk_seed_start = 2;
extern const uint16_t silk_rate_level_cdf[2][10];  // by signal type
constexpr int32_t silk_rate_level_start = 4;
extern const uint16_t silk_pulse_count_cdf[10][21];  // rows 0..8 by rate level, row 9 after an escape
constexpr int32_t silk_pulse_count_start = 6;
constexpr int32_t silk_pulse_escape = 19;
extern const uint16_t silk_low_bit_cdf[3];
constexpr int32_t silk_low_bit_start = 1;
extern const uint16_t silk_sign_table[36];  // 9 * (2 * signal type + offset type) + rate level
constexpr int32_t silk_sign_start = 1;
extern const uint16_t silk_shell_split_cdf_0[33];   // pairs, totals 1..6
extern const uint16_t silk_shell_split_cdf_1[52];   // quads, totals 1..8
extern const uint16_t silk_shell_split_cdf_2[102];  // octets, totals 1..12
extern const uint16_t silk_shell_split_cdf_3[207];  // the block, totals 1..18
extern const int16_t silk_shell_offsets[19];        // offset of total n: (n - 1)(n + 4) / 2
extern const int16_t silk_quant_offsets_q10[2][2];  // by signal type and offset type

// ---- frame end --------------------------------------------------------------
extern const uint16_t silk_vad_cdf[3];
constexpr int32_t silk_vad_start = 1;
extern const uint16_t silk_terminator_cdf[5];
constexpr int32_t silk_terminator_start = 2;

// ---- encoder costs (1/64 bit) -----------------------------------------------
extern const int16_t silk_rate_level_bits_q6[2][9];
extern const int16_t silk_pulse_count_bits_q6[9][20];

// ---- output high-pass, Q13 --------------------------------------------------
extern const int16_t silk_hp_num_q13[3];
extern const int16_t silk_hp_den_q13[4][2];  // by rate index
