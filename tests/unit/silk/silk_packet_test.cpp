/*
 * Round-trips SILK payloads through the packet writer and reader and checks that the coded indexes
 * and pulses come back. The synth helpers build frames and range-code them into a buffer,
 * read_payload takes the buffer apart again, and expect_same compares the records. Reading depends
 * on order: the first frame tells the rate, and the joint type of each frame selects how the type
 * of the next one is coded, so one range coder has to pass through the frames in sequence. Further
 * tests follow the symbols by hand, offer the writer bad indexes and feed the reader random bytes.
 */
#include "codecs/silk_codec/silk_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/unit/silk/silk_payload_synth.h"

namespace {

// ix and pulses run in parallel, with 20 * khz pulses per frame. Frames read before an error are
// kept, so a nonzero error does not mean that ix is empty.
struct read_back {
    std::vector<silk_core_frame_indices> ix;
    std::vector<std::vector<int32_t>> pulses;
    int32_t khz = 0;
    int32_t used = 0;
    int32_t error = 0;
};

// Reads frames until a terminator other than 1 or an error.
read_back read_payload(const uint8_t* p, int32_t n)
{
    read_back r;
    silk_core_range_coder rc;
    silk_core_rc_decoder_init(&rc, p, n);
    int32_t prev = 0;
    for (int f = 0; f < silk_max_frames_per_payload; ++f) {
        silk_core_frame_indices ix;
        // The rate is unknown until the first frame has been read, so the buffer has the largest
        // size and is cut down afterwards.
        std::vector<int32_t> pulses(silk_max_frame_length);
        silk_core_read_frame_indices(&rc, &ix, &r.khz, f == 0, prev, pulses.data());
        // Leaving before the push keeps the half-read indexes of a failed frame out of the result.
        if (rc.error != 0) {
            break;
        }
        // Joint type for the next frame: signal type 1 with offset type 1 gives 3. The first frame
        // is read with 0.
        prev = 2 * ix.signal_type + ix.quant_offset_type;
        pulses.resize(static_cast<size_t>(20 * r.khz));
        r.ix.push_back(ix);
        r.pulses.push_back(pulses);
        if (ix.terminator != silk_terminator_more) {
            break;
        }
    }
    r.used = silk_core_rc_length(&rc);
    // The tail is checked only when the reader has used exactly n bytes. With bytes left over,
    // error stays 0 and the caller has to compare used with the length.
    if (rc.error == 0 && r.used == n) {
        silk_core_rc_check(&rc);
    }
    r.error = rc.error;
    return r;
}

void expect_same(const silk_synth_frame& w, const silk_core_frame_indices& r, int32_t khz, bool first)
{
    const silk_core_frame_indices& x = w.ix;
    EXPECT_EQ(r.signal_type, x.signal_type);
    EXPECT_EQ(r.quant_offset_type, x.quant_offset_type);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.gain_indices[k], x.gain_indices[k]);
    }
    // Stage counts belong to the codebook, so only the entries that this rate and signal type
    // really code are compared.
    const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(khz, x.signal_type);
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        EXPECT_EQ(r.nlsf_indices[s], x.nlsf_indices[s]);
    }
    EXPECT_EQ(r.nlsf_interp_q2, x.nlsf_interp_q2);
    // Pitch indexes are coded for type 0 only; for the other type the two records may differ here
    // without harm.
    if (x.signal_type == 0) {
        EXPECT_EQ(r.lag_index, x.lag_index);
        EXPECT_EQ(r.contour_index, x.contour_index);
        EXPECT_EQ(r.ltp_periodicity_index, x.ltp_periodicity_index);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.ltp_indices[k], x.ltp_indices[k]);
        }
        EXPECT_EQ(r.ltp_scale_index, x.ltp_scale_index);
    }
    EXPECT_EQ(r.seed, x.seed);
    EXPECT_EQ(r.vad_flag, x.vad_flag);
    // Only the first frame of a payload carries the rate.
    if (first) {
        EXPECT_EQ(r.rate_index, silk_core_rate_index(khz));
    }
}

TEST(SilkPacket, RandomFramesRoundTripAtEveryRateAndPacketSize)
{
    uint32_t seed = 0xC0FFEEu;
    for (int32_t khz : {8, 12, 16, 24}) {
        for (int32_t frames = 1; frames <= 5; ++frames) {
            for (int run = 0; run < 12; ++run) {
                SCOPED_TRACE(testing::Message() << khz << " kHz, " << frames << " frames, run " << run);
                std::vector<silk_synth_frame> fr;
                // Dense and sparse excitation, with large pulses now and then
                // so that blocks need low-bit planes.
                const int32_t max_pulse = run % 4 == 1 ? 127 : 6;
                // Runs 1, 5 and 9 use few pulses of up to 127. Of the others, runs 0, 3 and 6 are
                // dense and the rest sparse, with pulses up to 6.
                const int32_t density = max_pulse > 6 ? 4 : (run % 3 == 0 ? 35 : 15);
                for (int32_t i = 0; i < frames; ++i) {
                    fr.push_back(silk_synth_random(khz, i == 0, &seed, density, max_pulse));
                }
                // About one payload in four ends with the FEC terminator instead of 0. The reader
                // has to stop at both and report which one it saw.
                const int32_t last = silk_synth_uniform(&seed, 0, 3) == 0 ? silk_terminator_fec_1 : 0;
                uint8_t buf[silk_rc_buffer_size];
                const int32_t n = silk_synth_payload(buf, sizeof buf, khz, fr.data(), frames, last);
                ASSERT_GT(n, 0);
                const read_back r = read_payload(buf, n);
                ASSERT_EQ(r.error, 0);
                ASSERT_EQ(r.khz, khz);
                // Must hold before the loop below, which indexes r.ix and r.pulses by the written
                // frame count.
                ASSERT_EQ(static_cast<int32_t>(r.ix.size()), frames);
                EXPECT_EQ(r.used, n);
                for (int32_t i = 0; i < frames; ++i) {
                    expect_same(fr[i], r.ix[i], khz, i == 0);
                    EXPECT_EQ(r.ix[i].terminator, i + 1 < frames ? silk_terminator_more : last);
                    for (int32_t s = 0; s < 20 * khz; ++s) {
                        ASSERT_EQ(r.pulses[i][s], fr[i].pulses[s]) << "frame " << i << " sample " << s;
                    }
                }
            }
        }
    }
}

// The frames differ only in their pitch fields, so identical bytes prove that the writer ignores
// those for an unvoiced frame.
TEST(SilkPacket, UnvoicedFrameCarriesNoPitchSymbols)
{
    silk_synth_frame a = silk_synth_silence(16, 30);
    silk_synth_frame b = a;
    b.ix.lag_index = 77;
    b.ix.contour_index = 9;
    b.ix.ltp_periodicity_index = 2;
    b.ix.ltp_indices[0] = 33;
    b.ix.ltp_scale_index = 1;
    uint8_t pa[64], pb[64];
    const int32_t na = silk_synth_payload(pa, sizeof pa, 16, &a, 1);
    const int32_t nb = silk_synth_payload(pb, sizeof pb, 16, &b, 1);
    ASSERT_GT(na, 0);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(0, std::memcmp(pa, pb, static_cast<size_t>(na)));
}

TEST(SilkPacket, BlockOfTwosIsHalvedOnceAndComesBack)
{
    silk_synth_frame f = silk_synth_silence(8, 10);
    // Sixteen pulses of 2 fill the second block and add up to 32. Halving them once leaves sixteen
    // ones, a sum of 16, and the lost low bit is sent separately.
    for (int i = 0; i < 16; ++i) {
        f.pulses[16 + i] = 2;
    }
    uint8_t buf[128];
    const int32_t n = silk_synth_payload(buf, sizeof buf, 8, &f, 1);
    ASSERT_GT(n, 0);

    // The second block's count symbol is the escape, then 16 from row 9.
    silk_core_range_coder rc;
    silk_core_rc_decoder_init(&rc, buf, n);
    silk_core_frame_indices ix;
    int32_t khz = 0;
    int32_t pulses[silk_max_frame_length];
    silk_core_read_frame_indices(&rc, &ix, &khz, 1, 0, pulses);
    ASSERT_EQ(rc.error, 0);
    for (int i = 0; i < 160; ++i) {
        EXPECT_EQ(pulses[i], (i >= 16 && i < 32) ? 2 : 0) << i;
    }

    // A second coder walks the same bytes symbol by symbol. The calls must keep the writer's order
    // and tables, since one skipped or wrong table would shift every later symbol.
    silk_core_range_coder by_hand;
    silk_core_rc_decoder_init(&by_hand, buf, n);
    silk_core_rc_decode(&by_hand, silk_rate_cdf, silk_rate_start);
    silk_core_rc_decode(&by_hand, silk_type_cdf, silk_type_start);
    // The first gain is absolute and uses the row of signal type 1; the other three are
    // differences from the gain before.
    for (int k = 0; k < 4; ++k) {
        silk_core_rc_decode(&by_hand, k == 0 ? silk_gain_cdf[1] : silk_delta_gain_cdf, k == 0 ? 32 : 5);
    }
    for (int32_t s = 0; s < silk_nlsf_cb_nb_unvoiced.stage_count; ++s) {
        silk_core_rc_decode(&by_hand, silk_nlsf_cb_nb_unvoiced.stages[s].cdf, silk_nlsf_cb_nb_unvoiced.stages[s].start);
    }
    silk_core_rc_decode(&by_hand, silk_interp_cdf, silk_interp_start);
    silk_core_rc_decode(&by_hand, silk_seed_cdf, silk_seed_start);
    const int32_t level = silk_core_rc_decode(&by_hand, silk_rate_level_cdf[1], silk_rate_level_start);
    EXPECT_EQ(ix.rate_level_index, level);
    // The first block, samples 0 to 15, is empty. It uses the row of the frame's rate level, while
    // the count after the escape uses row 9.
    EXPECT_EQ(silk_core_rc_decode(&by_hand, silk_pulse_count_cdf[level], 6), 0);
    EXPECT_EQ(silk_core_rc_decode(&by_hand, silk_pulse_count_cdf[level], 6), silk_pulse_escape);
    EXPECT_EQ(silk_core_rc_decode(&by_hand, silk_pulse_count_cdf[9], 6), 16);
}

TEST(SilkPacket, SecondFrameUsesDeltaGainAndJointRow)
{
    uint32_t seed = 77;
    silk_synth_frame fr[2] = {silk_synth_random(12, 1, &seed), silk_synth_random(12, 0, &seed)};
    // Forces joint type 2 * 1 + 1 = 3 on the first frame, so the second frame's type is written
    // with row 3.
    fr[0].ix.signal_type = 1;
    fr[0].ix.quant_offset_type = 1;
    uint8_t two[silk_rc_buffer_size];
    const int32_t n = silk_synth_payload(two, sizeof two, 12, fr, 2);
    ASSERT_GT(n, 0);
    silk_core_range_coder rc;
    silk_core_rc_decoder_init(&rc, two, n);
    silk_core_frame_indices ix;
    int32_t khz = 0;
    int32_t pulses[silk_max_frame_length];
    // Reading the first frame sets khz and moves the coder to the start of the second, where the
    // copy is taken.
    silk_core_read_frame_indices(&rc, &ix, &khz, 1, 0, pulses);
    // Reading the second frame as if it followed a different joint type
    // gives other symbols: its type is coded with row 3.
    silk_core_range_coder wrong = rc;
    silk_core_frame_indices a, b;
    silk_core_read_frame_indices(&rc, &a, &khz, 0, 3, pulses);
    silk_core_read_frame_indices(&wrong, &b, &khz, 0, 0, pulses);
    EXPECT_EQ(rc.error, 0);
    expect_same(fr[1], a, 12, false);
    // The wrong row need not cause an error, so the test is also satisfied when any one of the
    // compared fields differs.
    EXPECT_FALSE(wrong.error == 0 && b.signal_type == a.signal_type && b.quant_offset_type == a.quant_offset_type &&
                 b.gain_indices[0] == a.gain_indices[0] && b.seed == a.seed && b.terminator == a.terminator);
}

TEST(SilkPacket, WriterRejectsIndexesOutsideTheirAlphabets)
{
    uint32_t seed = 5;
    // Each case spoils a valid frame with an index beyond its range, such as lag 257 where 16 kHz
    // ends at 256. The lag and ltp cases also set type 0, because the writer skips pitch indexes
    // otherwise.
    struct bad_case {
        const char* what;
        void (*spoil)(silk_core_frame_indices&);
    } cases[] = {
        {"gain", [](silk_core_frame_indices& x) { x.gain_indices[2] = 45; }},
        {"nlsf stage", [](silk_core_frame_indices& x) { x.nlsf_indices[1] = 99; }},
        {"interpolation", [](silk_core_frame_indices& x) { x.nlsf_interp_q2 = 5; }},
        {"lag", [](silk_core_frame_indices& x) { x.signal_type = 0; x.lag_index = 16 * 16 + 1; }},
        {"ltp", [](silk_core_frame_indices& x) { x.signal_type = 0; x.lag_index = 0; x.ltp_periodicity_index = 0; x.ltp_indices[3] = 10; }},
        {"seed", [](silk_core_frame_indices& x) { x.seed = 4; }},
    };
    for (const auto& c : cases) {
        silk_synth_frame f = silk_synth_random(16, 1, &seed);
        c.spoil(f.ix);
        uint8_t buf[silk_rc_buffer_size];
        EXPECT_EQ(silk_synth_payload(buf, sizeof buf, 16, &f, 1), silk_rc_err_symbol) << c.what;
    }
}

TEST(SilkPacket, PitchLagsFromIndex)
{
    int32_t lags[4];
    // The base lag is 2 ms plus the index, and the contour adds an offset per subframe. Here 16 +
    // 0 with offsets 2, 1, 0, -1 gives 18 to 15, so a lag may fall below the base.
    silk_core_pitch_lags_from_index(0, 1, lags, 8);
    EXPECT_EQ(std::vector<int32_t>(lags, lags + 4), (std::vector<int32_t>{18, 17, 16, 15}));
    // At 16 kHz the base is 32 + 10 = 42, and the offsets -9, -3, 3, 9 give 33 to 51.
    silk_core_pitch_lags_from_index(10, 0, lags, 16);
    EXPECT_EQ(std::vector<int32_t>(lags, lags + 4), (std::vector<int32_t>{33, 39, 45, 51}));
}

// Garbage never reads outside the payload or the tables, and every index
// that comes out lies in its alphabet.
TEST(SilkPacket, RandomBytesGiveIndexesInRangeOrAnError)
{
    uint32_t seed = 99;
    for (int run = 0; run < 3000; ++run) {
        uint8_t buf[64];
        // Zero is included, so the reader also meets an empty payload.
        const int32_t n = silk_synth_uniform(&seed, 0, 64);
        for (int32_t i = 0; i < n; ++i) {
            buf[i] = static_cast<uint8_t>(silk_synth_next(&seed));
        }
        const read_back r = read_payload(buf, n);
        // Only frames read without error are here, so the limits apply to what the reader
        // accepted; a payload that fails at once passes with no checks.
        for (size_t f = 0; f < r.ix.size(); ++f) {
            const silk_core_frame_indices& x = r.ix[f];
            ASSERT_LE(x.nlsf_interp_q2, 4);
            ASSERT_LE(x.lag_index, 16 * r.khz);
            for (int32_t v : r.pulses[f]) {
                // Each low-bit plane doubles a pulse and adds 0 or 1. With one plane 18 becomes at
                // most 37, below the limit of 36 + 2.
                ASSERT_LE(v < 0 ? -v : v, (18 << silk_max_low_bit_planes) + (1 << silk_max_low_bit_planes));
            }
        }
    }
}

}  // namespace
