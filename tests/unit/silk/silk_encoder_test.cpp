// The encoder through its interface: packets decode, the decoder's synthesis
// equals the encoder's own reconstruction sample for sample, settings that
// are refused are never used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"

namespace {

// Speech-like test signal: a gliding harmonic voice with syllables, pauses
// and a little noise.
struct Voice {
    // Phase of the fundamental in radians, carried from sample to sample. Because it is summed up
    // and not computed from the time, the changing pitch makes no jump at a block border.
    double phase = 0;
    // A fixed start makes the noise, and with it the whole signal, the same for every new Voice.
    uint32_t seed = 1;
    int64_t n = 0;  // samples given so far
    // The next block of samples at the rate.
    void fill(std::vector<int16_t>& pcm, int32_t rate)
    {
        // The sample counter runs on across calls, so at one rate the signal does not depend on
        // how it is cut: blocks of 480 and 960 samples hold the same values as one block of 1440.
        for (int16_t& x : pcm)
            x = next(rate, n++);
    }
    int16_t next(int32_t rate, int64_t sample)
    {
        const double t = static_cast<double>(sample) / rate;
        // The pitch glides between 70 and 150 Hz. The highest harmonic below, the twelfth, stays
        // at or under 1800 Hz and so fits under the 4 kHz limit of an 8 kHz stream.
        const double f0 = 110 + 40 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * f0 / rate;
        // The positive half of a 2.5 Hz sine: 200 ms of voice, then 200 ms in which only the noise
        // is left. With 20 ms calls that is ten calls of each in turn.
        const double syllable = std::fmax(0.0, std::sin(2 * M_PI * 2.5 * t));
        double v = 0;
        // The harmonic amplitudes 1 + 1/2 + ... + 1/12 add up to about 3.1, so the sample stays
        // below 6000 * 3.1 + 300, about 18900, and the cast to 16 bits cannot overflow.
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h;
        seed = seed * 1664525u + 1013904223u;
        // The upper half of the seed is 0 to 65535, which becomes -1 up to just under 1.
        const double noise = (static_cast<int32_t>(seed >> 16) - 32768) / 32768.0;
        return static_cast<int16_t>(std::lround(6000 * syllable * v + 300 * noise));
    }
};

// An encoder and a decoder joined in one object. The states live in memory owned here, and the
// tests look into them through enc() and dec() to compare what the two sides hold.
struct Codec {
    // Elements of 64 bits give the states 8-byte alignment. Moving a Codec hands over the heap
    // blocks, so the states keep their addresses.
    std::vector<uint64_t> enc_block, dec_block;
    silk_core_encoder_control control{};
    silk_core_decoder_control dec_control{};
    Codec(int32_t api, int32_t max_internal, int32_t packet_ms, int32_t bit_rate, int32_t complexity)
    {
        int32_t size = 0;
        silk_core_encoder_size(&size);
        // The size in bytes becomes a count of 8-byte words, with one added to cover the
        // remainder: 100 bytes need 13 words, while 100 / 8 alone gives 12.
        enc_block.assign(static_cast<size_t>(size) / 8 + 1, 0);
        silk_core_decoder_size(&size);
        dec_block.assign(static_cast<size_t>(size) / 8 + 1, 0);
        silk_core_encoder_init(enc_block.data(), &control);
        silk_core_decoder_init(dec_block.data());
        // The settings are written after the init call, which gets a pointer to the same control
        // and could otherwise overwrite them.
        control.api_sample_rate = api;
        control.max_internal_sample_rate = max_internal;
        // Counted in samples at the API rate, not in milliseconds: 20 ms at 48000 Hz are 960.
        control.packet_size = api * packet_ms / 1000;
        control.bit_rate = bit_rate;
        control.complexity = complexity;
        dec_control.api_sample_rate = api;
    }
    silk_core_encoder_state* enc() { return reinterpret_cast<silk_core_encoder_state*>(enc_block.data()); }
    silk_core_decoder_state* dec() { return reinterpret_cast<silk_core_decoder_state*>(dec_block.data()); }
};

// Totals of one run. A mismatch is a decoded frame that differs from the encoder's, or one for
// which the encoder had no frame waiting.
struct Stats {
    int packets = 0;
    int frames = 0;
    int mismatches = 0;
    int64_t bytes = 0;
};

// Encodes `calls` blocks of 20 ms and decodes every packet; compares each
// decoded frame's synthesis with the encoder's reconstruction of that frame.
// switch_at (>= 0): the maximum internal rate becomes switch_rate there.
Stats run_stream(Codec& c, int calls, int switch_at = -1, int32_t switch_rate = 0)
{
    Stats s;
    Voice voice;
    const int32_t api = c.control.api_sample_rate;
    std::vector<int16_t> pcm(static_cast<size_t>(api / 50));
    // Reconstructions wait in pending until their packet comes out, then move to expected, where
    // the decoder's frames are matched against them in order.
    std::deque<std::vector<int16_t>> pending, expected;
    for (int call = 0; call < calls; ++call) {
        if (call == switch_at)
            c.control.max_internal_sample_rate = switch_rate;
        voice.fill(pcm, api);
        // Read before the call, as the encoder may change its rate during it.
        const int32_t khz_before = c.enc()->internal_khz;
        uint8_t bytes[1024];
        // Goes in as the room in bytes and comes back as the packet length, so it has to be set
        // again before every call.
        int16_t count = sizeof bytes;
        EXPECT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), static_cast<int32_t>(pcm.size()),
                                   bytes, &count),
                  0);
        // A change of internal rate drops the frames of the unfinished packet.
        if (c.enc()->internal_khz != khz_before)
            pending.clear();
        // Read after the call, so that a frame coded at a new rate is copied with its new length.
        // The frame of this call is added after the clearing above and therefore survives a rate
        // change.
        const int32_t N = c.enc()->frame_length;
        pending.emplace_back(c.enc()->nsq.output_history, c.enc()->nsq.output_history + N);
        // No bytes means the packet is still being filled. With 100 ms packets this is so for four
        // calls out of five.
        if (count == 0)
            continue;
        ++s.packets;
        s.bytes += count;
        for (auto& f : pending)
            expected.push_back(std::move(f));
        pending.clear();
        // One call decodes one frame. The same bytes are passed again until the decoder reports no
        // further frame in the packet.
        do {
            // Enough for 20 ms at 48 kHz, the highest API rate used with this function.
            int16_t out[960];
            int16_t samples = 0;
            EXPECT_EQ(silk_core_decode(c.dec_block.data(), &c.dec_control, 0, bytes, count, out, &samples), 0);
            ++s.frames;
            if (expected.empty()) {
                ++s.mismatches;
                // In a do-while loop this goes to the condition below, so the loop still ends with
                // the packet's last frame.
                continue;
            }
            // A copy, because pop_front destroys the element.
            const std::vector<int16_t> want = expected.front();
            expected.pop_front();
            // The lengths are compared first, so memcmp reads only as many samples as both sides
            // have. The comparison is made on the decoder state's own frame, at the internal rate,
            // and not on out.
            if (want.size() != static_cast<size_t>(c.dec()->frame_length) ||
                std::memcmp(want.data(), c.dec()->output_frames, want.size() * 2) != 0)
                ++s.mismatches;
        } while (c.dec_control.more_internal_frames == 1);
    }
    return s;
}

TEST(SilkEncoder, DecoderSynthesisEqualsTheEncodersReconstruction)
{
    for (int32_t rate : {8000, 12000, 16000, 24000}) {
        for (int32_t complexity : {0, 1, 2}) {
            for (int32_t packet_ms : {20, 40, 60, 80, 100}) {
                // API rate and maximum internal rate are the same here; the next test uses
                // different ones.
                Codec c(rate, rate, packet_ms, 40000, complexity);
                const Stats s = run_stream(c, 50);
                EXPECT_EQ(s.mismatches, 0) << rate << " " << complexity << " " << packet_ms;
                // The integer division drops an unfinished packet at the end: 50 calls are 1000
                // ms, which gives 12 packets of 80 ms, and the last 40 ms are never decoded or
                // compared.
                EXPECT_EQ(s.packets, 50 * 20 / packet_ms) << rate << " " << packet_ms;
                EXPECT_EQ(s.frames, s.packets * packet_ms / 20) << rate << " " << packet_ms;
                EXPECT_EQ(c.dec_control.frames_per_packet, packet_ms / 20);
            }
        }
    }
}

TEST(SilkEncoder, ARateSwitchInTheMiddleOfAStreamStaysInStep)
{
    for (int32_t complexity : {0, 2}) {
        for (int32_t packet_ms : {20, 60}) {
            Codec c(48000, 24000, packet_ms, 40000, complexity);
            // With 60 ms packets, calls 0 to 29 fill ten packets and call 30 opens the next, so
            // the limit changes at call 31 with a packet half built.
            const Stats s = run_stream(c, 60, 31, 8000);
            EXPECT_EQ(s.mismatches, 0) << complexity << " " << packet_ms;
            // Shows that the switch took place; without it, a run free of mismatches would prove
            // nothing about switching.
            EXPECT_EQ(c.enc()->internal_khz, 8);
            EXPECT_GT(s.packets, 0);
        }
    }
}

TEST(SilkEncoder, TheSameInputGivesTheSameBytes)
{
    std::vector<uint8_t> first;
    for (int round = 0; round < 2; ++round) {
        // Encoder and voice are built anew in each round, so the bytes may depend only on the
        // input and the settings.
        Codec c(16000, 16000, 20, 20000, 2);
        Voice voice;
        std::vector<uint8_t> all;
        std::vector<int16_t> pcm(320);
        for (int call = 0; call < 30; ++call) {
            voice.fill(pcm, 16000);
            uint8_t bytes[1024];
            int16_t count = sizeof bytes;
            silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 320, bytes, &count);
            all.insert(all.end(), bytes, bytes + count);
        }
        if (round == 0)
            first = all;
        else
            EXPECT_EQ(all, first);
    }
}

TEST(SilkEncoder, RefusedSettingsAreNeverUsed)
{
    // A loss of -5 is refused: the state keeps its loss of 0, and the call
    // after it (before a frame is coded) does not configure again.
    Codec c(16000, 16000, 20, 20000, 2);
    c.control.packet_loss_percentage = -5;
    std::vector<int16_t> pcm(320, 100);
    uint8_t bytes[1024];
    int16_t count = sizeof bytes;
    EXPECT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 320, bytes, &count), silk_err_loss_rate);
    EXPECT_EQ(c.enc()->packet_loss_percent, 0);
    // The refused call may have changed count, so the full room is offered again.
    count = sizeof bytes;
    EXPECT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 320, bytes, &count), 0);
    EXPECT_GT(count, 0);
    EXPECT_EQ(c.enc()->packet_loss_percent, 0);
    // The next configuration refuses it again.
    count = sizeof bytes;
    EXPECT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 320, bytes, &count), silk_err_loss_rate);

    // A fresh state whose first complexity is refused has nothing to code
    // with: every call fails until the setting is corrected.
    Codec d(16000, 16000, 20, 20000, 7);
    // Two refusals in a row, unlike the encoder above, whose second call could go on with the
    // settings it already had.
    for (int i = 0; i < 2; ++i) {
        count = sizeof bytes;
        EXPECT_EQ(silk_core_encode(d.enc_block.data(), &d.control, pcm.data(), 320, bytes, &count),
                  silk_err_complexity);
        EXPECT_EQ(count, 0);
    }
    // The same state is used on, which shows that the refused calls have not spoiled it: the next
    // 20 ms block gives a packet at once.
    d.control.complexity = 1;
    count = sizeof bytes;
    EXPECT_EQ(silk_core_encode(d.enc_block.data(), &d.control, pcm.data(), 320, bytes, &count), 0);
    EXPECT_GT(count, 0);
}

TEST(SilkEncoder, InputAtAnApiRateIsConsumedInWholeBlocks)
{
    // 10 ms, then 20 ms, then 10 ms calls at 48 kHz and 44.1 kHz: one packet
    // for every 20 ms, and no read past the caller's block (checked by the
    // sanitizer build).
    for (int32_t api : {48000, 44100, 32000}) {
        // The internal limit of 16 kHz is below each of these API rates, so the input has to be
        // resampled.
        Codec c(api, 16000, 20, 20000, 1);
        Voice voice;
        int packets = 0;
        for (int round = 0; round < 10; ++round) {
            // The 20 ms block straddles a packet border: after 10 ms there is no packet, after 30
            // ms one with 10 ms left over, after 40 ms the second. Ten rounds give the 20 packets
            // expected below.
            for (int ms : {10, 20, 10}) {
                // Exactly as long as the call's input, 441 samples for 10 ms at 44.1 kHz, so a
                // read beyond it leaves the allocation.
                std::vector<int16_t> pcm(static_cast<size_t>(api * ms / 1000));
                voice.fill(pcm, api);
                uint8_t bytes[1024];
                int16_t count = sizeof bytes;
                EXPECT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(),
                                           static_cast<int32_t>(pcm.size()), bytes, &count),
                          0);
                packets += count > 0;
            }
        }
        EXPECT_EQ(packets, 20) << api;
    }
}

// Terminator of a single-frame packet and the bytes its frame took.
void read_packet(const uint8_t* p, int32_t n, int32_t* terminator, int32_t* used)
{
    // A range coder of its own, so looking into a packet does not move the decoder state that the
    // tests are following.
    silk_core_range_coder rc;
    silk_core_rc_decoder_init(&rc, p, n);
    silk_core_frame_indices ix;
    int32_t khz = 0;
    // Room for 20 ms at 24 kHz, the longest frame the callers pass.
    int32_t pulses[480];
    silk_core_read_frame_indices(&rc, &ix, &khz, 1, 0, pulses);
    *terminator = rc.error == 0 ? ix.terminator : -1;
    *used = silk_core_rc_length(&rc);
}

TEST(SilkEncoder, SilenceGoesIntoDiscontinuousTransmission)
{
    Codec c(16000, 16000, 20, 20000, 2);
    c.control.use_dtx = 1;
    uint32_t seed = 3;
    std::vector<int> sent;
    // Squares cannot cancel each other, so the sum is above zero as soon as one filled-in sample
    // is.
    double concealed_energy = 0;
    for (int frame = 1; frame <= 30; ++frame) {
        std::vector<int16_t> pcm(320);
        for (auto& x : pcm) {
            seed = seed * 1664525u + 1013904223u;
            // The top five bits give 0 to 31, so the samples lie between -16 and 15.
            x = static_cast<int16_t>(static_cast<int32_t>(seed >> 27) - 16);  // faint noise
        }
        uint8_t bytes[1024];
        int16_t count = sizeof bytes;
        ASSERT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 320, bytes, &count), 0);
        sent.push_back(count > 0);
        int16_t out[320];
        int16_t samples = 0;
        // A frame that was not sent is passed to the decoder as a lost one, and it must still give
        // a full 320 samples.
        silk_core_decode(c.dec_block.data(), &c.dec_control, count == 0, bytes, count, out, &samples);
        EXPECT_EQ(samples, 320);
        if (count == 0)
            for (int16_t v : out)
                concealed_energy += static_cast<double>(v) * v;
    }
    // Frames 6 to 20 and from 27 on are not sent; 1 to 5 and 21 to 26 are.
    for (int frame = 1; frame <= 30; ++frame) {
        const bool quiet = (frame >= 6 && frame <= 20) || frame >= 27;
        EXPECT_EQ(sent[static_cast<size_t>(frame - 1)], quiet ? 0 : 1) << frame;
    }
    // The decoder fills the gaps with comfort noise.
    EXPECT_GT(concealed_energy, 0);
}

// 24 kHz at 40 kbit/s with in-band redundancy for 10 % loss.
Codec with_redundancy()
{
    Codec c(24000, 24000, 20, 40000, 2);
    c.control.use_inband_fec = 1;
    c.control.packet_loss_percentage = 10;
    return c;
}

TEST(SilkEncoder, InBandRedundancyIsAppendedAndThePacketsStillDecode)
{
    Codec c = with_redundancy();
    Voice voice;
    std::vector<int16_t> pcm(480);
    int with_copy = 0, last_only = 0;
    for (int call = 0; call < 150; ++call) {
        voice.fill(pcm, 24000);
        uint8_t bytes[1024];
        int16_t count = sizeof bytes;
        ASSERT_EQ(silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 480, bytes, &count), 0);
        ASSERT_GT(count, 0);
        int32_t terminator = -1, used = 0;
        read_packet(bytes, count, &terminator, &used);
        ASSERT_TRUE(terminator == 0 || terminator == 2) << terminator;
        // The terminator and the length must agree: with 2 there are bytes behind the frame, with
        // 0 the packet ends where the frame does.
        if (terminator == 2) {
            ++with_copy;
            EXPECT_GT(count, used);  // the redundant copy follows the frame
        } else {
            ++last_only;
            EXPECT_EQ(count, used);
        }
        int16_t out[480];
        int16_t samples = 0;
        EXPECT_EQ(silk_core_decode(c.dec_block.data(), &c.dec_control, 0, bytes, count, out, &samples), 0);
        EXPECT_EQ(samples, 480);
    }
    EXPECT_GT(with_copy, 50);
    EXPECT_GT(last_only, 0);  // after a packet coded without speech
    EXPECT_EQ(c.dec_control.inband_fec_offset, 1);
}

TEST(SilkEncoder, ARedundantCopyThatDoesNotFitIsLeftOutAndNotPromised)
{
    Codec c = with_redundancy();
    Voice voice;
    std::vector<int16_t> pcm(480);
    int checked = 0;
    for (int call = 0; call < 80; ++call) {
        voice.fill(pcm, 24000);
        // Room for about the frame alone.
        uint8_t bytes[1024];
        // The first 40 calls have ample room, so redundancy is already running when the room
        // shrinks. At 40 kbit/s a 20 ms packet averages 100 bytes, so 110 leaves little beyond the
        // frame.
        int16_t count = call < 40 ? static_cast<int16_t>(sizeof bytes) : 110;
        const int32_t code = silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 480, bytes, &count);
        // Even the frame did not fit. Nothing was written, so there is no packet to parse.
        if (code == silk_err_output_room) {
            EXPECT_EQ(count, 0);
            continue;
        }
        ASSERT_EQ(code, 0);
        int32_t terminator = -1, used = 0;
        read_packet(bytes, count, &terminator, &used);
        if (call >= 40) {
            ++checked;
            EXPECT_LE(count, 110);
            if (terminator == 2)
                EXPECT_GT(count, used);
            else
                EXPECT_EQ(count, used);
        }
    }
    // If every tight call had been refused, the checks above would never have run.
    EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

// Long packets at high rates: the rate control must never push a packet past
// the largest payload, also after a pause.
TEST(SilkEncoder, LongPacketsAtHighRatesAlwaysFitThePayload)
{
    // The average packet sizes follow from rate times length: 100000 bit/s for 100 ms is 1250
    // bytes, 45000 bit/s for 60 ms about 337.
    struct Case {
        int32_t bit_rate;
        int32_t packet_ms;
    } cases[] = {{100000, 100}, {80000, 100}, {60000, 100}, {45000, 60}, {60000, 40}, {100000, 20}};
    for (const Case& k : cases) {
        Codec c(16000, 16000, k.packet_ms, k.bit_rate, 2);
        Voice voice;
        std::vector<int16_t> pcm(320);
        int failures = 0;
        int largest = 0;
        // Ten seconds of signal hold 25 syllables with pauses, so the rate control meets many
        // onsets after quiet input.
        for (int call = 0; call < 500; ++call) {
            voice.fill(pcm, 16000);
            uint8_t packet[1500];
            int16_t count = sizeof packet;
            if (silk_core_encode(c.enc_block.data(), &c.control, pcm.data(), 320, packet, &count) != 0)
                ++failures;
            // Calls that only fill a packet return 0 bytes and leave the maximum as it is.
            largest = std::max<int>(largest, count);
        }
        EXPECT_EQ(failures, 0) << k.bit_rate << " bit/s, " << k.packet_ms << " ms";
        EXPECT_LE(largest, silk_max_payload_bytes) << k.bit_rate << " bit/s, " << k.packet_ms << " ms";
    }
}

}  // namespace
