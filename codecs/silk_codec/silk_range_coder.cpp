/*
 * Packs symbols into bytes by range coding, and loads and checks such bytes for decoding. Encoding
 * narrows an interval, held as base_q32 and range_q16, to each symbol's slice of a cumulative
 * table and moves out leading bytes, which a later carry may still change. An encoder runs init,
 * the encode calls, then finish; a decoder runs init, the decode calls, then check. An error stays
 * in the struct and turns later encode, finish and check calls into no-ops.
 */
#include "codecs/silk_codec/silk_range_coder.h"

#include <cstring>

#include "codecs/silk_codec/silk_fixed.h"

namespace {

// Adds 1 to the bytes written so far, from the last one back, until a byte
// does not wrap from 255 to 0.
void propagate_carry(silk_core_range_coder* rc)
{
    for (int32_t i = rc->buffer_index - 1; i >= 0; --i) {
        rc->buffer[i] = static_cast<uint8_t>(rc->buffer[i] + 1);
        if (rc->buffer[i] != 0) {
            break;
        }
    }
}

// Bits the coder has fixed so far.
int32_t coded_bits(const silk_core_range_coder* rc)
{
    // A fresh range of 0xFFFF gives 16 - 14 = 2 bits; a range of 256 gives 24 - 14 = 10, so finish
    // may need two bytes.
    return 8 * rc->buffer_index + silk_clz32(static_cast<int32_t>(rc->range_q16 - 1)) - 14;
}

}  // namespace

void silk_core_rc_encoder_init(silk_core_range_coder* rc)
{
    rc->buffer_length = silk_rc_buffer_size;
    rc->buffer_index = 0;
    rc->base_q32 = 0;
    rc->range_q16 = 0xFFFF;
    rc->error = 0;
}

void silk_core_rc_encode(silk_core_range_coder* rc, int32_t symbol, const uint16_t* cdf)
{
    if (rc->error != 0) {
        return;
    }
    const uint32_t low = cdf[symbol];
    const uint32_t high = cdf[symbol + 1];
    // The product fits in 32 bits, so the sum wraps at most once; a result below the old base is
    // the carry.
    uint32_t base = rc->base_q32 + rc->range_q16 * low;
    const uint32_t r = rc->range_q16 * (high - low);

    // Bytes this symbol pushes out; check the room before touching anything.
    const int32_t out = r >= (1u << 24) ? 0 : (r >= (1u << 16) ? 1 : 2);
    if (rc->buffer_index + out > rc->buffer_length) {
        rc->error = silk_rc_err_output_full;
        return;
    }
    if (base < rc->base_q32) {
        propagate_carry(rc);
    }
    // Keeps the range within 256 .. 0xFFFF, provided the slice is not empty. From 0xFFFF, a slice
    // of 0x8000 moves out no byte and leaves 0x7FFF; a slice of 1 moves out two and leaves 0xFFFF.
    if (out == 0) {
        rc->range_q16 = r >> 16;
    } else if (out == 1) {
        rc->range_q16 = r >> 8;
    } else {
        rc->range_q16 = r;
    }
    for (int32_t i = 0; i < out; ++i) {
        rc->buffer[rc->buffer_index++] = static_cast<uint8_t>(base >> 24);
        base <<= 8;
    }
    rc->base_q32 = base;
}

void silk_core_rc_encode_multi(silk_core_range_coder* rc, const int32_t* symbols,
                               const uint16_t* const* cdfs, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        silk_core_rc_encode(rc, symbols[i], cdfs[i]);
    }
}

int32_t silk_core_rc_length(const silk_core_range_coder* rc)
{
    // Read this before finish, which advances buffer_index and would inflate the count.
    return (coded_bits(rc) + 7) >> 3;
}

void silk_core_rc_encoder_finish(silk_core_range_coder* rc)
{
    if (rc->error != 0) {
        return;
    }
    const int32_t nbits = coded_bits(rc);
    const int32_t t = nbits - 8 * rc->buffer_index;
    const int32_t needed = t > 8 ? 2 : 1;
    if (rc->buffer_index + needed > rc->buffer_length) {
        rc->error = silk_rc_err_output_full;
        return;
    }
    uint32_t b = rc->base_q32 >> 8;
    // Rounds up to a multiple of 2^(24 - t). The range is wider than two such steps, so the value
    // stays inside the interval whatever the bits after it are.
    b += 0x800000u >> (t - 1);
    b &= 0xFFFFFFFFu << (24 - t);
    if (b & 0x1000000u) {
        propagate_carry(rc);
    }
    rc->buffer[rc->buffer_index++] = static_cast<uint8_t>(b >> 16);
    if (t > 8) {
        rc->buffer[rc->buffer_index++] = static_cast<uint8_t>(b >> 8);
    }
    if ((nbits & 7) != 0) {
        const int32_t n = (nbits + 7) >> 3;
        rc->buffer[n - 1] = static_cast<uint8_t>(rc->buffer[n - 1] | (0xFFu >> (nbits & 7)));
    }
}

void silk_core_rc_decoder_init(silk_core_range_coder* rc, const uint8_t* payload, int32_t length)
{
    if (length < 0 || length > silk_rc_buffer_size) {
        rc->error = silk_rc_err_too_long;
        return;
    }
    if (length > 0) {
        std::memcpy(rc->buffer, payload, static_cast<size_t>(length));
    }
    rc->buffer_length = length;
    rc->buffer_index = 0;
    uint32_t base = 0;
    for (int32_t i = 0; i < 4; ++i) {
        // Payloads shorter than 4 bytes are extended with zeros.
        base = (base << 8) | (i < length ? rc->buffer[i] : 0u);
    }
    rc->base_q32 = base;
    rc->range_q16 = 0xFFFF;
    rc->error = 0;
}

int32_t silk_core_rc_decode(silk_core_range_coder* rc, const uint16_t* cdf, int32_t start)
{
    return silk_core_rc_decode_inline(rc, cdf, start);
}

void silk_core_rc_decode_multi(silk_core_range_coder* rc, int32_t* symbols,
                               const uint16_t* const* cdfs, const int32_t* starts, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        symbols[i] = silk_core_rc_decode(rc, cdfs[i], starts[i]);
    }
}

void silk_core_rc_check(silk_core_range_coder* rc)
{
    if (rc->error != 0) {
        return;
    }
    const int32_t nbits = coded_bits(rc);
    const int32_t n = (nbits + 7) >> 3;
    if (n - 1 >= rc->buffer_length) {
        rc->error = silk_rc_err_tail;
        return;
    }
    // Finish sets the unused low bits of the last byte to ones, so a zero there is an error; 10
    // bits give the mask 0x3F.
    if ((nbits & 7) != 0) {
        const uint32_t m = 0xFFu >> (nbits & 7);
        if ((rc->buffer[n - 1] & m) != m) {
            rc->error = silk_rc_err_tail;
        }
    }
}
