// The SILK bitstream: the symbols of one 20 ms frame, their order and tables,
// the excitation pulses (shell coding) and the frame terminator.
//
// A payload holds 1 to 5 frames from one range coder; only the first frame
// starts with the sampling-rate symbol. Every frame ends with a terminator:
// 0 last frame, 1 another frame follows, 2 or 3 last frame with a redundant
// copy of the previous or the one before appended.
#pragma once

#include <cstdint>

#include "codecs/silk_codec/silk_range_coder.h"
#include "codecs/silk_codec/silk_tables.h"

struct silk_core_decoder_state;
struct silk_core_frame_params;

constexpr int32_t silk_max_frames_per_payload = 5;
constexpr int32_t silk_max_frame_length = 480;  // 20 ms at 24 kHz
constexpr int32_t silk_shell_block = 16;
// More low-bit planes than any encoder produces for 8-bit pulses; a payload
// asking for more is corrupt.
constexpr int32_t silk_max_low_bit_planes = 10;

constexpr int32_t silk_terminator_last = 0;
constexpr int32_t silk_terminator_more = 1;
constexpr int32_t silk_terminator_fec_1 = 2;
constexpr int32_t silk_terminator_fec_2 = 3;

// The symbols one frame carries, as indexes.
struct silk_core_frame_indices {
    int32_t rate_index;         // 0..3 (8, 12, 16, 24 kHz); first frame only
    int32_t signal_type;        // 0 voiced, 1 unvoiced
    int32_t quant_offset_type;  // 0 or 1
    int32_t gain_indices[4];    // first frame: absolute 0..63 then deltas; later: deltas 0..44
    int32_t nlsf_indices[silk_nlsf_max_stages];
    int32_t nlsf_interp_q2;     // 0..4, 4 = no interpolation
    int32_t lag_index;          // voiced: 0 .. 16 * fs
    int32_t contour_index;      // voiced: 0..10 at 8 kHz, else 0..33
    int32_t ltp_periodicity_index;  // voiced: 0..2
    int32_t ltp_indices[4];     // voiced: below 10, 20 or 40 by periodicity
    int32_t ltp_scale_index;    // voiced: 0..2
    int32_t seed;               // 0..3
    int32_t rate_level_index;   // read back; the writer chooses it
    int32_t vad_flag;           // 0 or 1
    int32_t terminator;         // read back; the writer codes it separately
};

// 8, 12, 16, 24 for rate index 0..3; index of a rate (24 kHz when none of 8,
// 12, 16 matches).
int32_t silk_core_rate_khz(int32_t rate_index);
int32_t silk_core_rate_index(int32_t internal_khz);

// NLSF codebook of a signal type for the LPC order of an internal rate.
const silk_core_nlsf_codebook* silk_core_nlsf_codebook_for(int32_t internal_khz, int32_t signal_type);

// lags[k] = 2 * fs + lag_index + contour offset of subframe k.
void silk_core_pitch_lags_from_index(int32_t lag_index, int32_t contour_index, int32_t* lags, int32_t fs);

// ---- writing ----------------------------------------------------------------

// Symbols 1 to 14 of one frame (everything but the terminator). The rate
// symbol and the first-frame tables are used when first_frame is non-zero;
// prev_type_offset holds the joint type of the previous frame and is updated.
// An index out of its range sets the coder's error (silk_rc_err_symbol).
void silk_core_write_frame_indices(silk_core_range_coder* rc, const silk_core_frame_indices* ix,
                                   int32_t internal_khz, int32_t first_frame,
                                   int32_t* prev_type_offset, const int8_t* pulses, int32_t length);
void silk_core_write_terminator(silk_core_range_coder* rc, int32_t terminator);

// Pulses of a frame: rate level (the cheapest), block counts, shells, low
// bits and signs. length is a multiple of 16.
void silk_core_write_pulses(silk_core_range_coder* rc, int32_t signal_type, int32_t quant_offset_type,
                            const int8_t* pulses, int32_t length);
void silk_core_write_shell(silk_core_range_coder* rc, const int32_t* magnitudes);
void silk_core_write_signs(silk_core_range_coder* rc, const int8_t* pulses, int32_t length,
                           int32_t signal_type, int32_t quant_offset_type, int32_t rate_level);

// ---- reading ----------------------------------------------------------------

// Symbols 1 to 15 of one frame. internal_khz holds the payload's rate for a
// later frame and receives it from the rate symbol of a first frame. pulses
// receives 20 * internal_khz values. Malformed input leaves an error in the
// coder; the indexes are then not to be used.
void silk_core_read_frame_indices(silk_core_range_coder* rc, silk_core_frame_indices* ix,
                                  int32_t* internal_khz, int32_t first_frame,
                                  int32_t prev_type_offset, int32_t* pulses);

// Reads one frame from the decoder's range coder and reconstructs its
// parameters; sets the internal rate from a first frame, stores the voice
// activity flag, the terminator and bytes_left in the state.
void silk_core_read_frame_params(silk_core_decoder_state* st, silk_core_frame_params* params,
                                 int32_t* pulses);
// Pulses with the decoder's coder; stores the rate level in params.
void silk_core_read_pulses(silk_core_decoder_state* st, silk_core_frame_params* params, int32_t* pulses,
                           int32_t length);

int32_t silk_core_read_pulses_rc(silk_core_range_coder* rc, int32_t signal_type, int32_t quant_offset_type,
                                 int32_t* pulses, int32_t length);  // returns the rate level
void silk_core_read_shell(int32_t* magnitudes, silk_core_range_coder* rc, int32_t total);
void silk_core_read_signs(silk_core_range_coder* rc, int32_t* pulses, int32_t length, int32_t signal_type,
                          int32_t quant_offset_type, int32_t rate_level);
