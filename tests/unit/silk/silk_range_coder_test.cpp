/*
 * Drives the range coder in both directions and checks that the decoder returns the symbols the
 * encoder was given, using the same cumulative tables in the same order. A normal run encodes the
 * symbols, asks for the length, finishes, then decodes that many bytes and checks the tail. Other
 * tests set the coder's fields by hand or feed it hostile lengths and bytes to reach carries, a
 * full buffer and decoding errors. Errors are kept in the coder's error field and persist, so
 * later calls have no further effect or return 0.
 */
#include "codecs/silk_codec/silk_range_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/unit/silk/silk_payload_synth.h"

namespace {

// Cumulative table for four symbols: symbol s covers quarters[s] up to quarters[s + 1], so the
// last one is slightly wider than the others.
const uint16_t quarters[5] = {0, 16000, 32000, 48000, 65535};

TEST(SilkRangeCoder, SingleSymbolRoundTripPassesTailCheck)
{
    silk_core_range_coder enc;
    silk_core_rc_encoder_init(&enc);
    silk_core_rc_encode(&enc, 1, quarters);
    // The length is asked for before finishing: it already counts the bytes that finishing will
    // flush, as the check on buffer_index confirms.
    const int32_t n = silk_core_rc_length(&enc);
    silk_core_rc_encoder_finish(&enc);
    ASSERT_EQ(enc.error, 0);
    ASSERT_EQ(enc.buffer_index, n);

    silk_core_range_coder dec;
    silk_core_rc_decoder_init(&dec, enc.buffer, n);
    EXPECT_EQ(silk_core_rc_decode(&dec, quarters, 2), 1);
    EXPECT_EQ(silk_core_rc_length(&dec), n);
    silk_core_rc_check(&dec);
    EXPECT_EQ(dec.error, 0);
}

// Random tables (2..40 symbols, some very narrow symbols so that two bytes
// go out at once and carries happen), random symbols and start indexes.
TEST(SilkRangeCoder, RandomSymbolsAndTablesRoundTrip)
{
    uint32_t seed = 0x1234567u;
    for (int run = 0; run < 200; ++run) {
        std::vector<std::vector<uint16_t>> tables(8);
        for (auto& t : tables) {
            const int32_t n = silk_synth_uniform(&seed, 2, 40);
            std::vector<uint32_t> w(n);
            uint32_t sum = 0;
            for (auto& x : w) {
                // About a quarter of the weights are 1 next to others of up to 4000, which makes
                // very narrow symbols.
                x = silk_synth_uniform(&seed, 0, 3) == 0 ? 1 : silk_synth_uniform(&seed, 1, 4000);
                sum += x;
            }
            t.assign(1, 0);
            uint32_t acc = 0;
            for (int32_t i = 0; i < n; ++i) {
                acc += w[i];
                // Spread over 0..65535 keeping every width at least 1.
                uint32_t v = static_cast<uint32_t>((static_cast<uint64_t>(acc) * (65535 - n)) / sum) + i + 1;
                t.push_back(static_cast<uint16_t>(i + 1 == n ? 65535 : v));
            }
        }
        const int32_t count = silk_synth_uniform(&seed, 1, 300);
        std::vector<int32_t> syms(count), which(count), starts(count);
        silk_core_range_coder enc;
        silk_core_rc_encoder_init(&enc);
        for (int32_t i = 0; i < count; ++i) {
            which[i] = silk_synth_uniform(&seed, 0, 7);
            const int32_t n = static_cast<int32_t>(tables[which[i]].size()) - 1;
            // Symbols are drawn evenly, not by their width, so the narrow ones come up often.
            syms[i] = silk_synth_uniform(&seed, 0, n - 1);
            // The start index tells the decoder where to begin its search. A random one makes it
            // search in both directions, and the symbol found must not depend on it.
            starts[i] = silk_synth_uniform(&seed, 0, n - 1);
            silk_core_rc_encode(&enc, syms[i], tables[which[i]].data());
        }
        const int32_t len = silk_core_rc_length(&enc);
        silk_core_rc_encoder_finish(&enc);
        ASSERT_EQ(enc.error, 0);
        ASSERT_EQ(len, enc.buffer_index);

        silk_core_range_coder dec;
        silk_core_rc_decoder_init(&dec, enc.buffer, len);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(silk_core_rc_decode(&dec, tables[which[i]].data(), starts[i]), syms[i])
                << "run " << run << " symbol " << i;
        }
        EXPECT_EQ(silk_core_rc_length(&dec), len);
        silk_core_rc_check(&dec);
        EXPECT_EQ(dec.error, 0);
    }
}

// Tables of four and two symbols alternate, so a shift between symbols, tables and start indexes
// would show in the output.
TEST(SilkRangeCoder, MultiCallsCodeEachPairInOrder)
{
    const uint16_t bits[3] = {0, 30000, 65535};
    const uint16_t* cdfs[4] = {quarters, bits, quarters, bits};
    const int32_t syms[4] = {3, 1, 0, 0};
    const int32_t starts[4] = {2, 1, 2, 1};
    silk_core_range_coder enc;
    silk_core_rc_encoder_init(&enc);
    silk_core_rc_encode_multi(&enc, syms, cdfs, 4);
    silk_core_rc_encoder_finish(&enc);
    silk_core_range_coder dec;
    silk_core_rc_decoder_init(&dec, enc.buffer, enc.buffer_index);
    int32_t out[4];
    silk_core_rc_decode_multi(&dec, out, cdfs, starts, 4);
    EXPECT_EQ(std::vector<int32_t>(out, out + 4), std::vector<int32_t>(syms, syms + 4));
}

TEST(SilkRangeCoder, CarryRunsThroughFfBytes)
{
    silk_core_range_coder enc;
    silk_core_rc_encoder_init(&enc);
    enc.buffer[0] = 0x12;
    enc.buffer[1] = 0xFF;
    enc.buffer_index = 2;
    // The new base is 0xFFFF0000 + 2 * 0xFFFF = 0x10000FFFE, one bit too many for 32 bits. The
    // carry turns the 0xFF into 0x00 and moves on to make 0x12 into 0x13.
    enc.base_q32 = 0xFFFF0000u;
    enc.range_q16 = 0xFFFF;
    const uint16_t cdf[4] = {0, 2, 60000, 65535};  // symbol 1 starts 2 * range above base: wraps
    silk_core_rc_encode(&enc, 1, cdf);
    ASSERT_EQ(enc.error, 0);
    EXPECT_EQ(enc.buffer[0], 0x13);
    EXPECT_EQ(enc.buffer[1], 0x00);
}

TEST(SilkRangeCoder, FullBufferStopsWithErrorAndKeepsBytes)
{
    const uint16_t narrow[3] = {0, 1, 65535};  // symbol 0 pushes two bytes out
    silk_core_range_coder enc;
    silk_core_rc_encoder_init(&enc);
    uint8_t before[silk_rc_buffer_size];
    int32_t index_before = 0;
    while (enc.error == 0) {
        // Saved before each call, because the call that fails must leave the index and the bytes
        // already written as they were.
        std::memcpy(before, enc.buffer, sizeof before);
        index_before = enc.buffer_index;
        silk_core_rc_encode(&enc, 0, narrow);
    }
    EXPECT_EQ(enc.error, silk_rc_err_output_full);
    EXPECT_LE(enc.buffer_index, silk_rc_buffer_size);
    EXPECT_EQ(enc.buffer_index, index_before);
    EXPECT_EQ(0, std::memcmp(before, enc.buffer, static_cast<size_t>(index_before)));
    // Everything after the error is ignored, finishing too.
    silk_core_rc_encode(&enc, 1, narrow);
    silk_core_rc_encoder_finish(&enc);
    EXPECT_EQ(enc.buffer_index, index_before);
    EXPECT_EQ(enc.error, silk_rc_err_output_full);
}

TEST(SilkRangeCoder, FinishWithoutRoomReportsFullBuffer)
{
    silk_core_range_coder enc;
    silk_core_rc_encoder_init(&enc);
    // Set after the initialisation, so that even the closing bytes of an empty payload have
    // nowhere to go.
    enc.buffer_length = 0;
    silk_core_rc_encoder_finish(&enc);
    EXPECT_EQ(enc.error, silk_rc_err_output_full);
}

TEST(SilkRangeCoder, TooLongPayloadDecodesOnlyZeros)
{
    std::vector<uint8_t> payload(1025, 0xA5);
    silk_core_range_coder dec;
    silk_core_rc_decoder_init(&dec, payload.data(), 1025);
    EXPECT_EQ(dec.error, silk_rc_err_too_long);
    // Read normally, bytes of 0xA5 would give symbol 2 (0xA5A5 = 42405 lies between 32000 and
    // 48000), so a 0 shows that the payload is ignored. A negative length gives the same error.
    EXPECT_EQ(silk_core_rc_decode(&dec, quarters, 2), 0);
    EXPECT_EQ(silk_core_rc_decode(&dec, quarters, 2), 0);
    silk_core_rc_decoder_init(&dec, payload.data(), -1);
    EXPECT_EQ(dec.error, silk_rc_err_too_long);
}

TEST(SilkRangeCoder, CorruptPaddingFailsTailCheck)
{
    // Find a short symbol run whose payload ends with padding bits.
    for (int count = 1; count < 40; ++count) {
        silk_core_range_coder enc;
        silk_core_rc_encoder_init(&enc);
        for (int i = 0; i < count; ++i) {
            silk_core_rc_encode(&enc, i & 3, quarters);
        }
        // Bits the finished payload needs, worked out before finishing changes the buffer. With no
        // bytes out and a range of 0xFFFF this is 0 + 16 - 14 = 2, which leaves six bits of
        // padding. A multiple of 8 leaves none to corrupt, so a longer run is tried.
        const int32_t nbits = 8 * enc.buffer_index + __builtin_clz(enc.range_q16 - 1) - 14;
        if ((nbits & 7) == 0) {
            continue;
        }
        silk_core_rc_encoder_finish(&enc);
        const int32_t n = enc.buffer_index;
        // The first pass is the control with intact bytes. Padding consists of ones, so clearing
        // the lowest bit spoils it without changing a symbol; just the tail check can notice.
        for (int corrupt = 0; corrupt < 2; ++corrupt) {
            uint8_t bytes[silk_rc_buffer_size];
            std::memcpy(bytes, enc.buffer, static_cast<size_t>(n));
            if (corrupt) {
                bytes[n - 1] = static_cast<uint8_t>(bytes[n - 1] & ~1u);  // lowest padding bit to 0
            }
            silk_core_range_coder dec;
            silk_core_rc_decoder_init(&dec, bytes, n);
            for (int i = 0; i < count; ++i) {
                EXPECT_EQ(silk_core_rc_decode(&dec, quarters, 2), i & 3);
            }
            silk_core_rc_check(&dec);
            EXPECT_EQ(dec.error, corrupt ? silk_rc_err_tail : 0);
        }
        return;
    }
    FAIL() << "no symbol run with padding bits";
}

TEST(SilkRangeCoder, OffsetBeyondTableGivesSymbolErrorThatSticks)
{
    const uint8_t payload[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint16_t cdf[3] = {0, 100, 65535};
    silk_core_range_coder dec;
    silk_core_rc_decoder_init(&dec, payload, 4);
    // The table ends at 65535 * 0xFFFF = 0xFFFE0001, below the offset 0xFFFFFFFF read from the
    // payload, so no symbol matches.
    EXPECT_EQ(silk_core_rc_decode(&dec, cdf, 0), 0);
    EXPECT_EQ(dec.error, silk_rc_err_symbol);
    EXPECT_EQ(dec.base_q32, 0xFFFFFFFFu);  // the coder kept its values
    EXPECT_EQ(silk_core_rc_decode(&dec, quarters, 2), 0);
    EXPECT_EQ(dec.error, silk_rc_err_symbol);
}

TEST(SilkRangeCoder, ShortPayloadReadsZerosPastTheEnd)
{
    const uint8_t payload[1] = {0x80};
    silk_core_range_coder dec;
    silk_core_rc_decoder_init(&dec, payload, 1);
    // The first byte goes to the top of the base and the three missing ones count as zero. A short
    // payload is not an error at this point.
    EXPECT_EQ(dec.base_q32, 0x80000000u);
    EXPECT_EQ(dec.error, 0);
}

}  // namespace
