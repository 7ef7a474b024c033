// Bit-exactness of the decoder. Its exact output over a fixed payload
// sequence is kept as a stored hash per internal rate. The sequence mixes
// voiced and unvoiced frames (some at the longest lag), one- to three-frame
// payloads, lost packets (single and in bursts, so concealment, the fade-in
// after it and comfort noise all run), truncated payloads and garbage. Any
// change of a single output sample shows here; a change that is meant to
// alter the output must update the hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "tests/unit/silk/silk_payload_synth.h"

namespace {

// FNV-1a, 64 bits.
struct output_hash {
    uint64_t value = 1469598103934665603ull;
    void add(uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            value = (value ^ ((v >> (8 * i)) & 0xFFu)) * 1099511628211ull;
        }
    }
};

struct packet {
    std::vector<uint8_t> bytes;
    int32_t lost = 0;
};

std::vector<packet> fixed_sequence(int32_t khz)
{
    std::vector<packet> seq;
    uint32_t seed = 0x5EED0000u + static_cast<uint32_t>(khz);
    for (int32_t i = 0; i < 120; ++i) {
        const int32_t frames = i % 7 == 5 ? 3 : (i % 11 == 4 ? 2 : 1);
        const int32_t density = 10 + (i * 13) % 50;
        const int32_t max_pulse = 1 + i % 6;
        std::vector<silk_synth_frame> f;
        for (int32_t k = 0; k < frames; ++k) {
            f.push_back(silk_synth_random(khz, k == 0, &seed, density, max_pulse));
        }
        if (i % 17 == 8) {
            // Voiced at the longest lag the format can code, so that the
            // long-term history reaches back to the oldest output samples.
            while (f[0].ix.signal_type != 0) {
                f[0] = silk_synth_random(khz, 1, &seed, density, max_pulse);
            }
            f[0].ix.lag_index = 16 * khz;
            f[0].ix.contour_index = khz == 8 ? 1 : 33;  // the largest first-subframe offset
        }
        // Mostly moderate levels, now and then a loud packet that saturates.
        f[0].ix.gain_indices[0] = i % 10 == 9 ? 60 : 18 + i % 25;
        packet p;
        p.bytes.resize(silk_max_payload_bytes);
        const int32_t n = silk_synth_payload(p.bytes.data(), silk_max_payload_bytes, khz, f.data(), frames);
        p.bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (i % 31 == 17) {
            p.bytes.resize(p.bytes.size() / 2);  // truncated: unreadable, concealed
        }
        if (i % 13 == 6) {
            // Garbage: the range decoder's error exits.
            p.bytes.resize(static_cast<size_t>(silk_synth_uniform(&seed, 4, 80)));
            for (uint8_t& b : p.bytes) {
                b = static_cast<uint8_t>(silk_synth_next(&seed));
            }
        }
        const int32_t in_burst = i % 23;
        p.lost = i % 9 == 3 || (in_burst >= 10 && in_burst <= 12) ? 1 : 0;
        seq.push_back(p);
    }
    return seq;
}

uint64_t decode_hash(int32_t khz)
{
    int32_t size = 0;
    silk_core_decoder_size(&size);
    std::vector<uint64_t> state(static_cast<size_t>(size) / 8 + 1);
    silk_core_decoder_init(state.data());
    silk_core_decoder_control control = {};
    control.api_sample_rate = 1000 * khz;
    output_hash h;
    for (const packet& p : fixed_sequence(khz)) {
        for (int call = 0; call < silk_max_frames_per_payload; ++call) {
            int16_t out[960];
            int16_t count = 0;
            const int32_t code = silk_core_decode(state.data(), &control, p.lost, p.bytes.data(),
                                                  static_cast<int32_t>(p.bytes.size()), out, &count);
            h.add(static_cast<uint32_t>(code), 4);
            h.add(static_cast<uint32_t>(count), 2);
            for (int16_t i = 0; i < count; ++i) {
                h.add(static_cast<uint16_t>(out[i]), 2);
            }
            if (control.more_internal_frames == 0) {
                break;
            }
        }
    }
    return h.value;
}

TEST(SilkBitExact, OutputHashOfAFixedPayloadSequenceAtEveryRate)
{
    struct expected {
        int32_t khz;
        uint64_t hash;
    };
    const expected cases[] = {
        {8, 0x2bded9a192135d29ull},
        {12, 0xf89d75ec51483f6dull},
        {16, 0xd0a96869352d2873ull},
        {24, 0x9f4815bb812f2278ull},
    };
    for (const expected& c : cases) {
        const uint64_t got = decode_hash(c.khz);
        EXPECT_EQ(got, c.hash) << c.khz << " kHz gives 0x" << std::hex << got;
    }
}

// The short-term synthesis step computes its taps on split halves of the
// history; it must equal the filter as defined, also where the history and
// the coefficients sit at the ends of their ranges.
TEST(SilkBitExact, ShortTermSynthesisEqualsTheDefinition)
{
    uint32_t seed = 0x13572468u;
    for (int32_t round = 0; round < 400; ++round) {
        const int32_t order = round % 2 == 0 ? 16 : 10;
        const int32_t length = 1 + silk_synth_uniform(&seed, 0, 119);
        const int32_t kind = round % 4;  // 0: random, 1: extreme history, 2: extreme taps, 3: both
        int16_t a[16];
        for (int16_t& c : a) {
            c = kind >= 2 ? static_cast<int16_t>(silk_synth_next(&seed) % 2 ? 32767 : -32768)
                          : static_cast<int16_t>(silk_synth_next(&seed));
        }
        int32_t state[136];
        int32_t expected_state[136];
        for (int32_t k = 0; k < 16; ++k) {
            const uint32_t r = silk_synth_next(&seed);
            const uint32_t extreme = r % 2 ? 0x7FFFFFFFu - (r >> 20) : 0x80000000u + (r >> 20);
            state[k] = expected_state[k] = static_cast<int32_t>(kind % 2 == 1 ? extreme : r);
        }
        int32_t residual[120];
        for (int32_t i = 0; i < length; ++i) {
            residual[i] = static_cast<int32_t>(silk_synth_next(&seed));
        }

        int32_t expected[120];
        for (int32_t i = 0; i < length; ++i) {
            int32_t v = residual[i];
            for (int32_t j = 0; j < order; ++j) {
                v = silk_mlaw(v, expected_state[16 + i - 1 - j], a[j]);
            }
            expected_state[16 + i] = silk_lshift32(v, 4);
            expected[i] = v;
        }
        int32_t out[120];
        silk_core_lpc_synthesis_step(out, residual, state, a, order, length);
        ASSERT_TRUE(std::equal(out, out + length, expected)) << "round " << round;
        ASSERT_TRUE(std::equal(state, state + 16 + length, expected_state)) << "round " << round;
    }
}

}  // namespace
