// Test support: SILK payloads from frame parameters, through the packet
// writer. Used by the unit tests, the fuzz seeds and the benchmarks.
//
//   silk_synth_frame f = silk_synth_silence(16);      // or random / voiced
//   uint8_t buf[1024];
//   int32_t n = silk_synth_payload(buf, sizeof buf, 16, &f, 1);
#pragma once

#include <cstdint>
#include <cstring>

#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_range_coder.h"

struct silk_synth_frame {
    silk_core_frame_indices ix;  // rate_index, rate_level_index and terminator are ignored
    int8_t pulses[silk_max_frame_length];
};

// Small deterministic generator (xorshift32); seed must not be 0.
inline uint32_t silk_synth_next(uint32_t* seed)
{
    uint32_t x = *seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *seed = x;
    return x;
}

// A draw from lo..hi, both included; any int32 bounds (the span is taken in
// 64 bits, where it cannot overflow).
inline int32_t silk_synth_uniform(uint32_t* seed, int32_t lo, int32_t hi)
{
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(silk_synth_next(seed) % span));
}

// An unvoiced frame without pulses at the given first-frame gain index.
inline silk_synth_frame silk_synth_silence(int32_t internal_khz, int32_t gain_index = 0)
{
    (void)internal_khz;
    silk_synth_frame f;
    std::memset(&f, 0, sizeof f);
    f.ix.signal_type = 1;
    f.ix.gain_indices[0] = gain_index;
    f.ix.gain_indices[1] = f.ix.gain_indices[2] = f.ix.gain_indices[3] = 4;  // no change
    f.ix.nlsf_interp_q2 = 4;
    return f;
}

// Random valid frame; first selects the absolute gain alphabet. density is
// the chance (0..100) of a non-zero pulse, magnitudes up to max_pulse.
inline silk_synth_frame silk_synth_random(int32_t internal_khz, int32_t first, uint32_t* seed,
                                          int32_t density = 20, int32_t max_pulse = 4)
{
    silk_synth_frame f;
    std::memset(&f, 0, sizeof f);
    silk_core_frame_indices& ix = f.ix;
    ix.signal_type = silk_synth_uniform(seed, 0, 1);
    ix.quant_offset_type = silk_synth_uniform(seed, 0, 1);
    ix.gain_indices[0] = first ? silk_synth_uniform(seed, 0, silk_gain_levels - 1)
                               : silk_synth_uniform(seed, 0, silk_delta_gain_symbols - 1);
    for (int k = 1; k < 4; ++k) {
        ix.gain_indices[k] = silk_synth_uniform(seed, 0, 8);
    }
    const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(internal_khz, ix.signal_type);
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        ix.nlsf_indices[s] = silk_synth_uniform(seed, 0, cb->stages[s].vector_count - 1);
    }
    ix.nlsf_interp_q2 = silk_synth_uniform(seed, 0, 4);
    if (ix.signal_type == 0) {
        ix.lag_index = silk_synth_uniform(seed, 0, 16 * internal_khz);
        ix.contour_index = silk_synth_uniform(seed, 0, internal_khz == 8 ? 10 : 33);
        ix.ltp_periodicity_index = silk_synth_uniform(seed, 0, 2);
        for (int k = 0; k < 4; ++k) {
            ix.ltp_indices[k] = silk_synth_uniform(seed, 0, silk_ltp_codebook_sizes[ix.ltp_periodicity_index] - 1);
        }
        ix.ltp_scale_index = silk_synth_uniform(seed, 0, 2);
    }
    ix.seed = silk_synth_uniform(seed, 0, 3);
    ix.vad_flag = silk_synth_uniform(seed, 0, 1);
    for (int32_t i = 0; i < 20 * internal_khz; ++i) {
        if (silk_synth_uniform(seed, 0, 99) < density) {
            const int32_t m = silk_synth_uniform(seed, 1, max_pulse);
            f.pulses[i] = static_cast<int8_t>(silk_synth_uniform(seed, 0, 1) ? m : -m);
        }
    }
    return f;
}

// Writes count frames (1..5) as one payload; frames after the first must use
// delta gain indexes. Every frame but the last ends with terminator 1, the
// last with last_terminator. Returns the payload length, or a negative range
// coder error (also when the payload exceeds capacity).
inline int32_t silk_synth_payload(uint8_t* out, int32_t capacity, int32_t internal_khz,
                                  const silk_synth_frame* frames, int32_t count, int32_t last_terminator = 0)
{
    silk_core_range_coder rc;
    silk_core_rc_encoder_init(&rc);
    int32_t prev_type_offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        silk_core_write_frame_indices(&rc, &frames[i].ix, internal_khz, i == 0, &prev_type_offset,
                                      frames[i].pulses, 20 * internal_khz);
        silk_core_write_terminator(&rc, i + 1 < count ? silk_terminator_more : last_terminator);
    }
    const int32_t n = silk_core_rc_length(&rc);
    silk_core_rc_encoder_finish(&rc);
    if (rc.error != 0) {
        return rc.error;
    }
    if (n > capacity) {
        return silk_rc_err_output_full;
    }
    std::memcpy(out, rc.buffer, static_cast<size_t>(n));
    return n;
}
