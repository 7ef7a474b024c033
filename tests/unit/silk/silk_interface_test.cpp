// The SILK codec's entry points: sizes, control records and every error.
#include "codecs/silk_codec/silk_interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_range_coder.h"

namespace {

// A payload of `frames` simple unvoiced frames at internal_khz: a few pulses,
// steady gain, the first NLSF vectors.
std::vector<uint8_t> simple_payload(int32_t internal_khz, int32_t frames)
{
    silk_core_range_coder rc;
    silk_core_rc_encoder_init(&rc);
    int32_t prev_type = 0;
    const int32_t length = 20 * internal_khz;
    std::vector<int8_t> pulses(length, 0);
    for (int32_t i = 0; i < length; i += 7) {
        pulses[i] = static_cast<int8_t>(i % 3 - 1);
    }
    for (int32_t f = 0; f < frames; ++f) {
        silk_core_frame_indices ix = {};
        ix.rate_index = silk_core_rate_index(internal_khz);
        ix.signal_type = 1;
        ix.gain_indices[0] = f == 0 ? 40 : 4;
        ix.gain_indices[1] = ix.gain_indices[2] = ix.gain_indices[3] = 4;
        ix.nlsf_interp_q2 = 4;
        ix.vad_flag = 1;
        silk_core_write_frame_indices(&rc, &ix, internal_khz, f == 0, &prev_type, pulses.data(),
                                      length);
        silk_core_write_terminator(&rc, f + 1 < frames ? silk_terminator_more : silk_terminator_last);
    }
    const int32_t n = silk_core_rc_length(&rc);
    silk_core_rc_encoder_finish(&rc);
    EXPECT_EQ(rc.error, 0);
    return std::vector<uint8_t>(rc.buffer, rc.buffer + n);
}

class SilkDecoderFixture : public testing::Test {
protected:
    void SetUp() override
    {
        int32_t size = 0;
        ASSERT_EQ(silk_core_decoder_size(&size), 0);
        state.assign(static_cast<size_t>(size) / sizeof(uint64_t) + 1, 0);
        ASSERT_EQ(silk_core_decoder_init(state.data()), 0);
    }

    // Decodes one call into a buffer of exactly the caller's room (rate / 50)
    // followed by a guard area that must stay untouched.
    int32_t decode(int32_t rate, const std::vector<uint8_t>& payload, int32_t lost = 0)
    {
        control.api_sample_rate = rate;
        const size_t room = static_cast<size_t>(rate > 0 ? rate / 50 : 0);
        out.assign(room + 1024, kGuard);
        count = -1;
        const int32_t code =
            silk_core_decode(state.data(), &control, lost, payload.data(),
                             static_cast<int32_t>(payload.size()), out.data(), &count);
        const size_t written = count > 0 ? static_cast<size_t>(count) : 0;
        const size_t limit = rate > 48000 ? room : std::max(room, written);
        for (size_t i = limit; i < out.size(); ++i) {
            EXPECT_EQ(out[i], kGuard) << "wrote past the caller's room at " << i;
            if (out[i] != kGuard) {
                break;
            }
        }
        return code;
    }

    static constexpr int16_t kGuard = 0x2B2B;
    std::vector<uint64_t> state;
    silk_core_decoder_control control = {};
    std::vector<int16_t> out;
    int16_t count = 0;
};

TEST(SilkInterface, StateSizesComeFromTheRecords)
{
    int32_t size = 0;
    EXPECT_EQ(silk_core_decoder_size(&size), 0);
    EXPECT_EQ(size, static_cast<int32_t>(sizeof(silk_core_decoder_state)));
    EXPECT_EQ(silk_core_encoder_size(&size), 0);
    EXPECT_GT(size, 0);
}

TEST(SilkInterface, EncoderInitReportsAFreshState)
{
    int32_t size = 0;
    silk_core_encoder_size(&size);
    std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1, ~0ull);
    silk_core_encoder_control c;
    std::memset(&c, 0x7F, sizeof(c));
    EXPECT_EQ(silk_core_encoder_init(enc.data(), &c), 0);
    EXPECT_EQ(c.api_sample_rate, 0);
    EXPECT_EQ(c.max_internal_sample_rate, 0);
    EXPECT_EQ(c.packet_size, 0);
    EXPECT_EQ(c.bit_rate, 0);
    EXPECT_EQ(c.packet_loss_percentage, 0);
    EXPECT_EQ(c.complexity, 0);
    EXPECT_EQ(c.use_inband_fec, 0);
    EXPECT_EQ(c.use_dtx, 0);
}

TEST(SilkInterface, EncoderChecksItsControlRecord)
{
    const silk_core_encoder_control good = {16000, 16000, 320, 20000, 0, 2, 0, 0};
    struct Case {
        const char* what;
        silk_core_encoder_control c;
        int32_t samples;
        int32_t expected;
    };
    auto with = [&](auto change) {
        silk_core_encoder_control c = good;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"API rate 22050", with([](auto& c) { c.api_sample_rate = 22050; c.complexity = 9; }), 441,
         silk_err_api_rate},
        {"maximum internal 32000", with([](auto& c) { c.max_internal_sample_rate = 32000; }), 320,
         silk_err_api_rate},
        {"packet of 25 ms", with([](auto& c) { c.packet_size = 400; }), 320, silk_err_packet_size},
        {"loss 101", with([](auto& c) { c.packet_loss_percentage = 101; }), 320, silk_err_loss_rate},
        {"loss -1", with([](auto& c) { c.packet_loss_percentage = -1; }), 320, silk_err_loss_rate},
        {"complexity 3", with([](auto& c) { c.complexity = 3; }), 320, silk_err_complexity},
        {"FEC 2", with([](auto& c) { c.use_inband_fec = 2; }), 320, silk_err_fec_flag},
        {"DTX 2", with([](auto& c) { c.use_dtx = 2; }), 320, silk_err_dtx_flag},
        // A bad loss percentage replaces the errors found before it.
        {"loss 101 and complexity 3",
         with([](auto& c) { c.packet_loss_percentage = 101; c.complexity = 3; }), 320,
         silk_err_loss_rate},
        {"packet 25 ms and complexity 3", with([](auto& c) { c.packet_size = 400; c.complexity = 3; }),
         320, silk_err_packet_size + silk_err_complexity},
        {"loss 101 and FEC 2", with([](auto& c) { c.packet_loss_percentage = 101; c.use_inband_fec = 2; }),
         320, silk_err_loss_rate + silk_err_fec_flag},
        {"DTX 2 wins", with([](auto& c) { c.complexity = 3; c.use_dtx = 2; }), 320, silk_err_dtx_flag},
        {"30 ms of input", good, 480, silk_err_sample_count},
        {"15 ms of input", good, 240 - 1, silk_err_sample_count},
        {"150 samples", good, 150, silk_err_sample_count},
        {"negative count", good, -160, silk_err_sample_count},
    };
    int32_t size = 0;
    silk_core_encoder_size(&size);
    std::vector<int16_t> pcm(960, 0);
    for (const Case& t : cases) {
        std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1, 0);
        silk_core_encoder_control init;
        silk_core_encoder_init(enc.data(), &init);
        uint8_t bytes[1250];
        int16_t byte_count = sizeof(bytes);
        EXPECT_EQ(silk_core_encode(enc.data(), &t.c, pcm.data(), t.samples, bytes, &byte_count),
                  t.expected)
            << t.what;
        EXPECT_EQ(byte_count, 0) << t.what;
    }
}

TEST_F(SilkDecoderFixture, ConcealedFramesAtEveryOutputRate)
{
    for (int32_t rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        SetUp();
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(decode(rate, {}, 1), 0) << rate;
            EXPECT_EQ(count, rate / 50) << rate;
            EXPECT_EQ(control.frame_size, rate / 50);
            EXPECT_EQ(control.more_internal_frames, 0);
        }
    }
}

TEST_F(SilkDecoderFixture, DecodesOneFrameAtAnyOutputRate)
{
    const std::vector<uint8_t> p24 = simple_payload(24, 1);
    for (int32_t rate : {8000, 12000, 16000, 24000, 44100, 48000}) {
        SetUp();
        EXPECT_EQ(decode(rate, p24), 0) << rate;
        EXPECT_EQ(count, rate / 50) << rate;
        EXPECT_EQ(control.frames_per_packet, 1);
        EXPECT_EQ(control.more_internal_frames, 0);
    }
}

TEST_F(SilkDecoderFixture, PayloadRaisingTheRateStaysInTheCallersRoom)
{
    // The decoder starts at 8 kHz with 8 kHz output, then a 24 kHz payload
    // arrives: its 480 internal samples must not reach the 160-sample output.
    EXPECT_EQ(decode(8000, simple_payload(8, 1)), 0);
    EXPECT_EQ(count, 160);
    EXPECT_EQ(decode(8000, simple_payload(24, 1)), 0);
    EXPECT_EQ(count, 160);
    EXPECT_EQ(decode(8000, simple_payload(16, 1)), 0);
    EXPECT_EQ(count, 160);
    EXPECT_EQ(decode(12000, simple_payload(24, 1)), 0);
    EXPECT_EQ(count, 240);
}

TEST_F(SilkDecoderFixture, RateChangeDuringAnUnconvertedCallSetsTheConversionUpAgain)
{
    // 8 kHz payloads converted to 48 kHz; then a call at an output rate that
    // is not converted brings a 24 kHz payload. Back at 48 kHz the conversion
    // must start from 24 kHz, not from the 8 kHz it was set up for.
    EXPECT_EQ(decode(48000, simple_payload(8, 1)), 0);
    EXPECT_EQ(count, 960);
    EXPECT_EQ(decode(96000, simple_payload(24, 1)), silk_err_decoder_rate);
    EXPECT_EQ(decode(48000, simple_payload(24, 1)), 0);
    EXPECT_EQ(count, 960);
    EXPECT_EQ(decode(4000, simple_payload(8, 1)), silk_err_decoder_rate);
    EXPECT_EQ(decode(48000, simple_payload(8, 1)), 0);
    EXPECT_EQ(count, 960);
}

TEST_F(SilkDecoderFixture, PayloadOfSeveralFramesNeedsOneCallEach)
{
    const std::vector<uint8_t> p = simple_payload(16, 2);
    EXPECT_EQ(decode(16000, p), 0);
    EXPECT_EQ(count, 320);
    EXPECT_EQ(control.more_internal_frames, 1);
    EXPECT_EQ(decode(16000, p), 0);
    EXPECT_EQ(count, 320);
    EXPECT_EQ(control.more_internal_frames, 0);
    EXPECT_EQ(control.frames_per_packet, 2);

    // At most five frames are taken from one payload.
    const std::vector<uint8_t> six = simple_payload(8, 6);
    for (int call = 0; call < 5; ++call) {
        EXPECT_EQ(decode(8000, six), 0);
        EXPECT_EQ(control.more_internal_frames, call < 4 ? 1 : 0) << call;
    }
    EXPECT_EQ(control.frames_per_packet, 5);
}

TEST_F(SilkDecoderFixture, DecoderErrors)
{
    // Payload too long: concealed frame and -11.
    std::vector<uint8_t> long_payload = simple_payload(16, 1);
    long_payload.resize(1025, 0);
    EXPECT_EQ(decode(16000, long_payload), silk_err_payload_size);
    EXPECT_EQ(count, 320);

    // Corrupt payload: its padding bits broken, so the tail check fails; the
    // frame is concealed and -12 reported, also when the output rate needs a
    // new resampler set-up in the same call.
    std::vector<uint8_t> corrupt = simple_payload(16, 1);
    corrupt.back() &= 0xFE;
    SetUp();
    EXPECT_EQ(decode(8000, corrupt), silk_err_payload_corrupt);
    EXPECT_EQ(count, 160);
    EXPECT_EQ(decode(16000, corrupt), silk_err_payload_corrupt);
    EXPECT_EQ(count, 320);

    // A negative payload length is corrupt input, concealed.
    control.api_sample_rate = 16000;
    const uint8_t one = 0;
    EXPECT_EQ(silk_core_decode(state.data(), &control, 0, &one, -3, out.data(), &count),
              silk_err_payload_corrupt);
    EXPECT_EQ(count, 320);

    // Output rate outside 8000..48000: -10 and no converted output; below
    // the range nothing is written at all.
    EXPECT_EQ(decode(4000, simple_payload(16, 1)), silk_err_decoder_rate);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out[0], kGuard);
    EXPECT_EQ(decode(96000, simple_payload(16, 1)), silk_err_decoder_rate);
    EXPECT_EQ(count, 320);
    // The control record follows the payload also then: the second frame of
    // a two-frame payload ends it.
    const std::vector<uint8_t> two = simple_payload(16, 2);
    EXPECT_EQ(decode(16000, two), 0);
    EXPECT_EQ(control.more_internal_frames, 1);
    EXPECT_EQ(decode(4000, two), silk_err_decoder_rate);
    EXPECT_EQ(control.more_internal_frames, 0);
    EXPECT_EQ(control.frames_per_packet, 2);

    // The decoder keeps working afterwards.
    EXPECT_EQ(decode(16000, simple_payload(16, 1)), 0);
    EXPECT_EQ(count, 320);
}

}  // namespace
