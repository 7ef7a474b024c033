// The noise shaping quantisers against the decoder: what the quantiser keeps
// as its reconstruction equals what the decoder synthesises from the same
// parameters and pulses, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_packet.h"
#include "silk_payload_synth.h"

namespace {

// The two states form a pair that must advance together: each frame passed through the quantiser
// also has to go through this decoder, or their histories stop matching.
struct Coder {
    std::unique_ptr<silk_core_encoder_state> enc{new silk_core_encoder_state()};
    std::unique_ptr<silk_core_decoder_state> dec{new silk_core_decoder_state()};
};

// Restarts both sides at one rate. A frame is 20 ms in four subframes, so at 16 kHz that is 320
// samples of 80 each. The complexity indexes the tables below and must be 0 to 2.
void set_rate(Coder& c, int32_t fs, int32_t complexity)
{
    silk_core_encoder_state& st = *c.enc;
    st.internal_khz = fs;
    st.frame_length = 20 * fs;
    st.subframe_length = 5 * fs;
    st.prediction_order = fs == 8 ? 10 : 16;
    const int32_t shaping[] = {8, 12, 16};
    const int32_t paths[] = {1, 2, 4};
    st.shaping_order = shaping[complexity];
    st.decision_paths = paths[complexity];
    // Warping grows with the rate: 983 * 16 = 15728, about 0.24 in Q16. Complexity 0 runs without
    // it.
    st.warping_q16 = complexity == 0 ? 0 : 983 * fs;
    // The clear has to come first, because the lag and the gain set next must not start at zero;
    // 65536 is 1.0 in Q16.
    std::memset(&st.nsq, 0, sizeof st.nsq);
    st.nsq.previous_lag = 100;
    st.nsq.prev_inv_gain_q16 = 65536;
    silk_core_set_decoder_rate(c.dec.get(), fs);
}

// A frame of parameters in the ranges the analysis produces.
void random_frame(silk_core_frame_control& fc, silk_core_frame_params& dp, int32_t fs, int32_t order,
                  uint32_t* seed)
{
    // Fields that are not drawn below stay zero.
    std::memset(&fc, 0, sizeof fc);
    fc.signal_type = silk_synth_uniform(seed, 0, 1);
    fc.quant_offset_type = silk_synth_uniform(seed, 0, 1);
    fc.nlsf_interp_q2 = silk_synth_uniform(seed, 0, 4);
    fc.seed = silk_synth_uniform(seed, 0, 3);
    // The codebook depends on the signal type, so the type has to be drawn before this.
    const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(fs, fc.signal_type);
    for (int h = 0; h < 2; ++h) {
        int32_t idx[silk_nlsf_max_stages];
        for (int32_t s = 0; s < cb->stage_count; ++s)
            idx[s] = silk_synth_uniform(seed, 0, cb->stages[s].vector_count - 1);
        int32_t nlsf[16];
        // The filter is derived from codebook vectors, as in a real frame; coefficients drawn
        // directly at random could give an unstable synthesis filter.
        silk_core_nlsf_vq_decode(nlsf, cb, idx, order);
        silk_core_nlsf_to_lpc_stable(fc.pred_coef_q12[h], nlsf, order);
    }
    // At 4 there is no interpolation, so both halves of the frame must hold the same filter.
    if (fc.nlsf_interp_q2 == 4)
        std::memcpy(fc.pred_coef_q12[0], fc.pred_coef_q12[1], sizeof fc.pred_coef_q12[0]);
    // At 8 kHz this gives 24 to 140, and the change of up to 2 per subframe keeps the lags within
    // 22 to 142, below 18 * 8 = 144.
    const int32_t base_lag = silk_synth_uniform(seed, 3 * fs, 18 * fs - 4);
    const int32_t per = silk_synth_uniform(seed, 0, 2);
    for (int k = 0; k < 4; ++k) {
        fc.pitch_lags[k] = fc.signal_type == 0 ? base_lag + silk_synth_uniform(seed, -2, 2) : 0;
        // The argument is a base 2 logarithm in steps of 1/128: 2176 is 2^17, a gain of 2 in Q16.
        fc.gains_q16[k] = silk_core_log2lin(silk_synth_uniform(seed, 2176, 3300));
        const int32_t v = silk_synth_uniform(seed, 0, silk_ltp_codebook_sizes[per] - 1);
        for (int j = 0; j < 5; ++j)
            fc.ltp_coef_q14[5 * k + j] = fc.signal_type == 0 ? silk_ltp_codebooks[per][5 * v + j] : 0;
        // The shift halves the range after every four coefficients: 3000, 1500, 750 and 375 at
        // most.
        for (int j = 0; j < 16; ++j)
            fc.synthesis_shaping_q13[k][j] = static_cast<int16_t>(silk_synth_uniform(seed, -3000, 3000) >> (j / 4));
        fc.tilt_q14[k] = silk_synth_uniform(seed, -6000, 0);
        // Two signed 16-bit values share one word. The mask stops the sign bits of the negative
        // low half from overwriting the high half.
        fc.lf_shaping_q14[k] = static_cast<int32_t>((static_cast<uint32_t>(silk_synth_uniform(seed, 0, 8000)) << 16) |
                                                    static_cast<uint32_t>(silk_synth_uniform(seed, -8000, 0) & 0xFFFF));
        fc.harm_shape_gain_q14[k] = silk_synth_uniform(seed, 0, 6000);
    }
    fc.ltp_scale_q14 = silk_ltp_scales_q14[silk_synth_uniform(seed, 0, 2)];
    fc.lambda_q10 = silk_synth_uniform(seed, 500, 1600);

    // The decoder gets the same values. The seed is left out here because run() copies it after
    // quantising.
    std::memset(&dp, 0, sizeof dp);
    std::memcpy(dp.pitch_lags, fc.pitch_lags, sizeof dp.pitch_lags);
    std::memcpy(dp.gains_q16, fc.gains_q16, sizeof dp.gains_q16);
    std::memcpy(dp.pred_coef_q12, fc.pred_coef_q12, sizeof dp.pred_coef_q12);
    std::memcpy(dp.ltp_coef_q14, fc.ltp_coef_q14, sizeof dp.ltp_coef_q14);
    dp.ltp_scale_q14 = fc.ltp_scale_q14;
    dp.ltp_periodicity_index = per;
    dp.quant_offset_type = fc.quant_offset_type;
    dp.signal_type = fc.signal_type;
    dp.nlsf_interp_q2 = fc.nlsf_interp_q2;
}

enum class Input { Speech, FullScale, Dc, Silence };

// Time runs on across frames, so the sines have no jump between them: at 16 kHz frame 1 starts at
// 320 / 16000 = 0.02 s. Only Speech draws from the seed.
void make_input(int16_t* x, int32_t n, int32_t fs, Input kind, int32_t frame, uint32_t* seed)
{
    for (int32_t i = 0; i < n; ++i) {
        const double t = (frame * n + i) / (1000.0 * fs);
        double v = 0;
        switch (kind) {
        case Input::Speech:
            v = 6000 * std::sin(2 * M_PI * 140 * t) + 3000 * std::sin(2 * M_PI * 420 * t + 1) +
                static_cast<double>(silk_synth_uniform(seed, -1500, 1500));
            break;
        case Input::FullScale:
            // A square wave between the two 16-bit limits that flips every 7 samples and starts
            // again with each frame.
            v = (i / 7) % 2 ? 32767 : -32768;
            break;
        case Input::Dc:
            v = 20000;
            break;
        case Input::Silence:
            v = 0;
            break;
        }
        x[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
}

// Runs frames through the quantiser and the decoder's synthesis; returns
// the number of frames whose reconstructions differ.
int run(int32_t fs, int32_t complexity, bool delayed, Input kind, int frames, uint32_t seed, Coder* reuse = nullptr)
{
    // With reuse the caller's state carries on and complexity is ignored, so set_rate must already
    // have been called with the same fs.
    Coder local;
    Coder& c = reuse ? *reuse : local;
    if (!reuse)
        set_rate(c, fs, complexity);
    const int32_t N = 20 * fs;
    int mismatches = 0;
    for (int f = 0; f < frames; ++f) {
        silk_core_frame_control fc;
        silk_core_frame_params dp;
        random_frame(fc, dp, fs, c.enc->prediction_order, &seed);
        // 480 samples hold the longest frame, 20 ms at 24 kHz.
        int16_t x[480];
        make_input(x, N, fs, kind, f, &seed);
        int8_t pulses[480] = {};
        if (delayed)
            silk_core_quantize_excitation_dd(c.enc.get(), &fc, &c.enc->nsq, x, pulses);
        else
            silk_core_quantize_excitation(c.enc.get(), &fc, &c.enc->nsq, x, pulses);
        // Taken after quantising, so that a seed the quantiser may have chosen itself is the one
        // the decoder uses.
        dp.seed = fc.seed;
        int32_t p32[480];
        for (int32_t i = 0; i < N; ++i) {
            p32[i] = pulses[i];
            EXPECT_LE(std::abs(p32[i]), 64);
        }
        int16_t out[480];
        silk_core_synthesis(c.dec.get(), &dp, out, p32);
        // What the decoder's frame step does after the synthesis.
        std::memcpy(c.dec->output_frames, out, static_cast<size_t>(N) * 2);
        // The synthesis is called on its own here, so what the next frame needs from this one is
        // stored by hand.
        c.dec->previous_lag = dp.pitch_lags[3];
        c.dec->prev_signal_type = dp.signal_type;
        // After the call the newest frame lies at the start of output_history. One differing
        // sample counts the whole frame as a mismatch.
        if (std::memcmp(out, c.enc->nsq.output_history, static_cast<size_t>(N) * 2) != 0)
            ++mismatches;
    }
    return mismatches;
}

TEST(SilkNsq, ReconstructionEqualsTheDecodersAtEveryRateAndComplexity)
{
    for (int32_t fs : {8, 12, 16, 24}) {
        for (int32_t complexity : {0, 1, 2}) {
            EXPECT_EQ(run(fs, complexity, false, Input::Speech, 30, 11u + fs), 0) << fs << " single " << complexity;
            EXPECT_EQ(run(fs, complexity, true, Input::Speech, 30, 17u + fs), 0) << fs << " delayed " << complexity;
        }
    }
}

TEST(SilkNsq, ExtremeInputStaysDefinedAndInStep)
{
    for (Input kind : {Input::FullScale, Input::Dc, Input::Silence}) {
        for (int32_t fs : {8, 24}) {
            EXPECT_EQ(run(fs, 0, false, kind, 12, 5u), 0) << fs;
            EXPECT_EQ(run(fs, 2, true, kind, 12, 7u), 0) << fs;
        }
    }
}

// One Coder goes through all three rates, so old history left by either side would show up as a
// mismatch after a switch. The last step also goes from 4 decision paths to 2.
TEST(SilkNsq, ARateSwitchStartsBothSidesAfresh)
{
    Coder c;
    set_rate(c, 16, 2);
    EXPECT_EQ(run(16, 2, true, Input::Speech, 10, 3u, &c), 0);
    set_rate(c, 8, 2);
    EXPECT_EQ(run(8, 2, true, Input::Speech, 10, 4u, &c), 0);
    set_rate(c, 24, 1);
    EXPECT_EQ(run(24, 1, true, Input::Speech, 10, 5u, &c), 0);
}

}  // namespace
