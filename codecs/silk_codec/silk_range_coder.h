// Range coder of the SILK bitstream.
//
// Every payload is one range-coded byte string. Each symbol is coded with a
// cumulative frequency table (CDF) of unsigned 16-bit values
// c[0] = 0 <= c[1] <= ... <= c[N] = 65535 for an alphabet of N symbols; the
// value 65535 closes a table (no earlier entry may hold it). The coder works
// in 32-bit unsigned words with a 16-bit range and never divides.
//
// Errors stick: the first one is kept in `error` and every later operation
// does nothing (decoding then yields symbol 0) until the next start.
#pragma once

#include <cstdint>

constexpr int32_t silk_rc_buffer_size = 1024;

// Values of silk_core_range_coder::error.
constexpr int32_t silk_rc_err_output_full = -1;  // encoding: no room for a byte
constexpr int32_t silk_rc_err_symbol = -2;       // decoding: search ran off the table
constexpr int32_t silk_rc_err_normalise = -3;    // decoding: offset too large to shift
constexpr int32_t silk_rc_err_zero_range = -4;   // decoding: interval width became 0
constexpr int32_t silk_rc_err_tail = -5;         // tail check after the last frame
constexpr int32_t silk_rc_err_overrun = -6;      // a frame used more bytes than the payload has
constexpr int32_t silk_rc_err_rate_index = -7;   // sampling-rate index above 3
constexpr int32_t silk_rc_err_too_long = -8;     // payload longer than 1024 bytes

struct silk_core_range_coder {
    int32_t buffer_length;  // encoder: capacity (1024); decoder: payload length
    int32_t buffer_index;   // encoder: bytes written; decoder: bytes taken after the first four
    uint32_t base_q32;      // low end of the interval (encoder), offset in it (decoder)
    uint32_t range_q16;     // width of the interval, 16 significant bits
    int32_t error;          // 0 or the first error value
    uint8_t buffer[silk_rc_buffer_size];
};

void silk_core_rc_encoder_init(silk_core_range_coder* rc);
void silk_core_rc_encode(silk_core_range_coder* rc, int32_t symbol, const uint16_t* cdf);
void silk_core_rc_encode_multi(silk_core_range_coder* rc, const int32_t* symbols,
                               const uint16_t* const* cdfs, int32_t count);

// Encoder, before finishing: the size the payload will have once finished
// (afterwards buffer_index holds it). Decoder: bytes consumed so far, counted
// from the payload's start.
int32_t silk_core_rc_length(const silk_core_range_coder* rc);

// Writes the closing bytes; the payload is then buffer_index bytes long.
void silk_core_rc_encoder_finish(silk_core_range_coder* rc);

// Copies the payload; a length outside 0..1024 sets silk_rc_err_too_long.
void silk_core_rc_decoder_init(silk_core_range_coder* rc, const uint8_t* payload, int32_t length);
int32_t silk_core_rc_decode(silk_core_range_coder* rc, const uint16_t* cdf, int32_t start);
void silk_core_rc_decode_multi(silk_core_range_coder* rc, int32_t* symbols,
                               const uint16_t* const* cdfs, const int32_t* starts, int32_t count);

// Sets silk_rc_err_tail when the payload does not end as the encoder
// finished it (run when a frame has consumed exactly the whole payload).
void silk_core_rc_check(silk_core_range_coder* rc);
