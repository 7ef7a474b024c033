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
// Decodes one symbol of the table cdf, searching from the symbol `start`
// (the table's most likely one).
int32_t silk_core_rc_decode(silk_core_range_coder* rc, const uint16_t* cdf, int32_t start);
void silk_core_rc_decode_multi(silk_core_range_coder* rc, int32_t* symbols,
                               const uint16_t* const* cdfs, const int32_t* starts, int32_t count);

// Next payload byte for the decoder: position 4 + buffer_index, 0 past the end.
inline uint32_t silk_core_rc_next_byte(silk_core_range_coder* rc)
{
    if (rc->buffer_index >= rc->buffer_length) {
        return 0;
    }
    const int32_t pos = 4 + rc->buffer_index;
    rc->buffer_index++;
    return pos < rc->buffer_length ? rc->buffer[pos] : 0u;
}

// silk_core_rc_decode inline, for the packet reader's loops over the pulse splits and
// signs, which take most of the symbols of a frame.
inline int32_t silk_core_rc_decode_inline(silk_core_range_coder* rc, const uint16_t* cdf, int32_t start)
{
    if (rc->error != 0) {
        return 0;
    }
    const uint32_t range = rc->range_q16;
    uint32_t base = rc->base_q32;
    // An offset at or above the closing value lies beyond every symbol: the
    // upward search would run onto the closing 65535 and fail there. Checked
    // once here, the searches below need no test of the table's ends: a
    // downward search stops at the opening 0 (an offset is never below it),
    // an upward one below the closing 65535.
    if (base >= range * 65535u) {
        rc->error = silk_rc_err_symbol;
        return 0;
    }
    int32_t s = start;
    uint32_t low = range * cdf[s];
    uint32_t high;
    if (base < low) {
        // Downwards: stop at the first value at or below the offset.
        do {
            high = low;
            --s;
            low = range * cdf[s];
        } while (base < low);
    } else {
        // Upwards: stop below the first value above the offset.
        high = range * cdf[s + 1];
        while (base >= high) {
            ++s;
            low = high;
            high = range * cdf[s + 1];
        }
    }
    base -= low;
    const uint32_t r = high - low;
    uint32_t new_range;
    int32_t shift_in = 0;
    if (r >= (1u << 24)) {
        new_range = r >> 16;
    } else if (r >= (1u << 16)) {
        new_range = r >> 8;
        if ((base >> 24) != 0) {
            rc->error = silk_rc_err_normalise;
            return 0;
        }
        shift_in = 1;
    } else {
        new_range = r;
        if ((base >> 16) != 0) {
            rc->error = silk_rc_err_normalise;
            return 0;
        }
        shift_in = 2;
    }
    if (new_range == 0) {
        rc->error = silk_rc_err_zero_range;
        return 0;
    }
    for (int32_t i = 0; i < shift_in; ++i) {
        base = (base << 8) | silk_core_rc_next_byte(rc);
    }
    rc->base_q32 = base;
    rc->range_q16 = new_range;
    return s;
}

// Sets silk_rc_err_tail when the payload does not end as the encoder
// finished it (run when a frame has consumed exactly the whole payload).
void silk_core_rc_check(silk_core_range_coder* rc);
