// The encoder control: the first internal rate, target quality by bit rate,
// complexity settings, in-band redundancy and the rate shortfall's floor.
#include <gtest/gtest.h>

#include <memory>

#include "codecs/silk_codec/silk_encoder.h"
#include "codecs/silk_codec/silk_interface.h"

namespace {

// The API rate and the maximum are set after the reset so that it cannot overwrite them. The
// internal rate is left unchosen, and tests that need one set it first.
std::unique_ptr<silk_core_encoder_state> fresh(int32_t api, int32_t max_khz)
{
    std::unique_ptr<silk_core_encoder_state> st(new silk_core_encoder_state());
    silk_core_encoder_reset(st.get());
    st->api_rate_hz = api;
    st->max_internal_khz = max_khz;
    return st;
}

TEST(SilkEncoderControl, FirstInternalRateFromBitRateApiRateAndMaximum)
{
    // The lowest limit wins. 24000 bit/s with a 24 kHz maximum still gives 16 because the input is
    // 16 kHz, and 30000 bit/s gives 12 when the maximum is 12.
    struct Case {
        int32_t bit_rate, api, max_khz, want;
    } cases[] = {{20000, 16000, 16, 16}, {12000, 16000, 16, 12}, {24000, 16000, 24, 16}, {30000, 48000, 24, 24},
                 {9000, 48000, 24, 8},   {30000, 8000, 24, 8},   {30000, 48000, 12, 12}};
    for (const Case& c : cases) {
        auto st = fresh(c.api, c.max_khz);
        EXPECT_EQ(silk_core_choose_internal_rate(st.get(), c.bit_rate), c.want) << c.bit_rate << " " << c.api;
    }
}

TEST(SilkEncoderControl, TargetQualityByBitRate)
{
    // One dB is 128 in Q7, so the factors of 64 count half dB: 54 * 64 is 27 dB. Between points
    // the fraction is cut before it is multiplied: (12700 << 6) / 26700 = 30, times 18 is 540,
    // giving 3456 + 540 = 3996.
    struct Case {
        int32_t khz, rate, snr_q7;
    } cases[] = {{8, 8000, 31 * 64}, {8, 8800, 35 * 64}, {16, 14800, 39 * 64}, {24, 37300, 54 * 64},
                 {16, 40000, 54 * 64 + ((40000 - 27300) << 6) / (54000 - 27300) * 18},
                 // At and above the map's last point, its SNR.
                 {16, 54000, 72 * 64}, {8, 100000, 72 * 64}, {24, 100000, 72 * 64}};
    for (const Case& c : cases) {
        auto st = fresh(48000, 24);
        // Has to come before the bit rate, since the map from rate to SNR differs by internal
        // rate.
        silk_core_set_internal_rate(st.get(), c.khz);
        silk_core_set_bit_rate(c.rate, st.get());
        EXPECT_EQ(st->snr_db_q7, c.snr_q7) << c.khz << " " << c.rate;
    }
}

TEST(SilkEncoderControl, ComplexitySettingsAndRefusal)
{
    auto st = fresh(16000, 16);
    silk_core_set_internal_rate(st.get(), 16);
    ASSERT_EQ(silk_core_set_complexity(st.get(), 1), 0);
    EXPECT_EQ(st->warping_q16, 15728);
    // 80 samples are 5 ms at 16 kHz and the window of 240 is 15 ms, so the internal rate must be
    // set before the complexity.
    EXPECT_EQ(st->shape_lookahead, 80);
    EXPECT_EQ(st->shape_window_length, 240);
    EXPECT_EQ(silk_core_set_complexity(st.get(), 3), silk_err_complexity);
    EXPECT_EQ(st->decision_paths, 2);  // the accepted settings stay
    auto nb = fresh(8000, 8);
    silk_core_set_internal_rate(nb.get(), 8);
    ASSERT_EQ(silk_core_set_complexity(nb.get(), 2), 0);
    EXPECT_EQ(nb->pitch_whitening_order, 10);
}

TEST(SilkEncoderControl, InBandRedundancyNeedsLossAndRate)
{
    auto st = fresh(16000, 16);
    silk_core_set_internal_rate(st.get(), 16);
    st->use_inband_fec = 1;
    st->target_rate_bps = 15000;
    st->packet_loss_percent = 0;
    EXPECT_EQ(silk_core_set_inband_fec(st.get()), 0);
    EXPECT_EQ(st->redundancy_enabled, 0);
    EXPECT_EQ(st->fec_snr_offset_q8, 0);
    st->use_inband_fec = 1;
    st->packet_loss_percent = 10;
    EXPECT_EQ(silk_core_set_inband_fec(st.get()), 0);
    EXPECT_EQ(st->redundancy_enabled, 1);
    EXPECT_EQ(st->redundancy_gain_increase, 3);
    // 1152 is 4.5 dB in Q8.
    EXPECT_EQ(st->fec_snr_offset_q8, 1152);
    st->use_inband_fec = 2;
    EXPECT_EQ(silk_core_set_inband_fec(st.get()), silk_err_fec_flag);
    EXPECT_EQ(st->use_inband_fec, 1);  // refused: the accepted flag stays
}

TEST(SilkEncoderControl, RateShortfallIsHeldAboveItsFloor)
{
    // Constant speech at 5 kbit/s on 24 kHz: the shortfall would pass the
    // range of 32 bits within two minutes.
    auto st = fresh(48000, 24);
    silk_core_set_internal_rate(st.get(), 24);
    st->packet_size_ms = 100;
    // Constant activity leaves no pause to switch in, so the rate stays at 24 kHz and the
    // shortfall goes on growing over 20000 frames, 400 s of speech.
    st->voice_activity = 1;
    for (int frame = 0; frame < 20000; ++frame) {
        EXPECT_EQ(silk_core_choose_internal_rate(st.get(), 5000), 24);
        // The shortfall grows downwards from zero, so a wrap past 32 bits would show as a positive
        // value. It is checked per frame because the final value alone could hide one.
        ASSERT_LE(st->rate_shortfall, 0);
    }
    EXPECT_EQ(st->rate_shortfall, silk_rate_shortfall_floor);
}

}  // namespace
