/*
 * Checks the decoder at three depths: whole payloads through silk_core_decode_frame, parameter
 * reading through silk_core_read_frame_params, and single steps such as gain dequantisation, NLSF
 * conversion and the high-pass, called directly. Valid input is built from silk_synth_frame values
 * that make_payload codes into bytes and decode_payload turns back into PCM. Tests that depend on
 * history (gain steps, pitch, junk input) keep one decoder state across payloads, while the others
 * start from a fresh one. Random content comes from fixed seeds, so a failure repeats exactly.
 */
#include "codecs/silk_codec/silk_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "tests/unit/silk/silk_payload_synth.h"

namespace {

// make_unique value-initialises the state before the reset runs, so a field that the reset leaves
// alone starts from zero and not from old heap contents.
std::unique_ptr<silk_core_decoder_state> fresh_decoder()
{
    auto st = std::make_unique<silk_core_decoder_state>();
    silk_core_decoder_reset(st.get());
    return st;
}

struct payload {
    uint8_t bytes[silk_rc_buffer_size];
    int32_t length;
};

// Only the first length bytes are meaningful, the rest of the buffer stays uninitialised. The
// length is passed on unchecked; a test that cares about a failed synthesis must assert that it is
// positive.
payload make_payload(int32_t khz, const std::vector<silk_synth_frame>& frames)
{
    payload p;
    p.length = silk_synth_payload(p.bytes, sizeof p.bytes, khz, frames.data(), static_cast<int32_t>(frames.size()));
    return p;
}

// Decodes every frame of a payload; returns the PCM, and the codes in codes.
std::vector<int16_t> decode_payload(silk_core_decoder_state* st, const payload& p, std::vector<int32_t>* codes = nullptr)
{
    std::vector<int16_t> pcm;
    // Marks the start of a new payload for the decoder. Everything else in the state (filter
    // history, running gain, rate) carries over from the payload before.
    st->frames_decoded = 0;
    for (int f = 0; f < silk_max_frames_per_payload; ++f) {
        int16_t out[silk_max_frame_length];
        int16_t count = 0;
        int32_t used = 0;
        const int32_t code = silk_core_decode_frame(st, out, &count, p.bytes, p.length, 0, &used);
        if (codes) {
            codes->push_back(code);
        }
        // Appended before the code is looked at, so the concealed frame that comes with an error
        // is part of the returned PCM too.
        pcm.insert(pcm.end(), out, out + count);
        if (code != 0 || st->bytes_left <= 0 || st->frame_terminator != silk_terminator_more) {
            break;
        }
    }
    return pcm;
}

// The sum is kept in double because squares of 16-bit samples soon pass 32 bits: two samples of
// -32768 already give 2^31. n must not be zero.
double rms(const int16_t* x, size_t n)
{
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += static_cast<double>(x[i]) * x[i];
    }
    return std::sqrt(s / static_cast<double>(n));
}

TEST(SilkDecoder, ResetStartsAt24kHz)
{
    auto st = fresh_decoder();
    EXPECT_EQ(st->internal_khz, 24);
    EXPECT_EQ(st->frame_length, 480);
    EXPECT_EQ(st->lpc_order, 16);
    EXPECT_EQ(st->after_reset, 1);
    EXPECT_EQ(st->prev_inv_gain_q16, 65536);
    EXPECT_EQ(st->comfort_noise.cn_seed, silk_cn_seed_reset);
}

TEST(SilkDecoder, PayloadsOfOneToFiveFramesAtEveryRate)
{
    // The seed runs on through all rates and frame counts, so each of the twenty payloads has
    // different content.
    uint32_t seed = 4242;
    for (int32_t khz : {8, 12, 16, 24}) {
        for (int32_t frames = 1; frames <= 5; ++frames) {
            std::vector<silk_synth_frame> fr;
            for (int32_t i = 0; i < frames; ++i) {
                fr.push_back(silk_synth_random(khz, i == 0, &seed, 10, 3));
            }
            const payload p = make_payload(khz, fr);
            ASSERT_GT(p.length, 0);
            auto st = fresh_decoder();
            std::vector<int32_t> codes;
            const std::vector<int16_t> pcm = decode_payload(st.get(), p, &codes);
            // Comparing the whole list also checks where decoding stopped: a terminator missed or
            // seen too early would change the number of codes, not just their values.
            EXPECT_EQ(codes, std::vector<int32_t>(static_cast<size_t>(frames), 0)) << khz << " kHz " << frames;
            EXPECT_EQ(pcm.size(), static_cast<size_t>(20 * khz * frames));
            EXPECT_EQ(st->frames_decoded, frames);
            EXPECT_EQ(st->bytes_left, 0);
            EXPECT_EQ(st->internal_khz, khz);
            EXPECT_EQ(st->lpc_order, khz == 8 ? 10 : 16);
        }
    }
}

TEST(SilkDecoder, FirstFrameAfterRateSwitchDoesNotInterpolate)
{
    uint32_t seed = 8;
    std::vector<silk_synth_frame> fr = {silk_synth_random(8, 1, &seed), silk_synth_random(8, 0, &seed)};
    // Both frames code the factor 1, so a result of 4 in the first one can only come from the
    // decoder overriding it.
    fr[0].ix.nlsf_interp_q2 = 1;
    fr[1].ix.nlsf_interp_q2 = 1;
    const payload p = make_payload(8, fr);
    auto st = fresh_decoder();
    silk_core_rc_decoder_init(&st->range_coder, p.bytes, p.length);
    silk_core_frame_params params{};
    int32_t pulses[silk_max_frame_length];
    silk_core_read_frame_params(st.get(), &params, pulses);
    ASSERT_EQ(st->range_coder.error, 0);
    EXPECT_EQ(st->frame_length, 160);
    EXPECT_EQ(params.nlsf_interp_q2, 4);
    // The parameter reader is called without silk_core_decode_frame around it, so the test itself
    // puts the state where a second frame of the payload would find it. The range coder is not
    // restarted and reads on into that frame, whose coded factor must now be kept.
    st->after_reset = 0;
    st->frames_decoded = 1;
    silk_core_read_frame_params(st.get(), &params, pulses);
    EXPECT_EQ(params.nlsf_interp_q2, 1);
}

TEST(SilkDecoder, GainStepsTrackTheOutputLevel)
{
    silk_synth_frame f = silk_synth_silence(16, 0);
    uint32_t seed = 3;
    for (int i = 0; i < 320; ++i) {
        f.pulses[i] = static_cast<int8_t>(silk_synth_uniform(&seed, -1, 1));
    }
    // One decoder serves all levels, so each frame starts from the filter memory of a quieter one.
    auto st = fresh_decoder();
    std::vector<double> level;
    for (int32_t index = 8; index <= 48; index += 8) {
        f.ix.gain_indices[0] = index;
        // The pulses stay the same and just the gain index changes. Measuring the second half of
        // the 320 samples leaves the first half for the change of level to settle.
        const std::vector<int16_t> pcm = decode_payload(st.get(), make_payload(16, {f}));
        level.push_back(rms(pcm.data() + 160, 160));
    }
    const double step = std::pow(2.0, 8 * 27.04 / 128.0);  // eight gain steps, about 10.2 dB
    // Begins at 2, so the step from index 8 to 16 is not compared. The expected ratio is 2^1.69,
    // about 3.23, with a tolerance of 10 %.
    for (size_t i = 2; i < level.size(); ++i) {
        EXPECT_NEAR(level[i] / level[i - 1], step, 0.1 * step) << "step " << i;
    }
}

// A single excitation pulse through strongly periodic frames: the output
// repeats at the coded lag.
TEST(SilkDecoder, VoicedLagShowsAsThePeriod)
{
    // The expected lag is the shortest one, 2 ms, plus the index: 2 * 16 + 48 = 80, 2 * 8 + 30 =
    // 46 and 2 * 24 + 100 = 148 samples.
    struct lag_case {
        int32_t khz, lag_index, contour_index, lag;
    } cases[] = {
        {16, 48, 17, 80},  // contour 17 holds no offsets at 12..24 kHz
        {8, 30, 0, 46},    // contour 0 holds none at 8 kHz
        {24, 100, 17, 148},
    };
    // The strongest centred vector of the strong-periodicity codebook.
    int32_t best = 0;
    for (int32_t v = 1; v < 40; ++v) {
        if (silk_ltp_codebook_2[v][2] > silk_ltp_codebook_2[best][2]) {
            best = v;
        }
    }
    for (const auto& c : cases) {
        auto st = fresh_decoder();
        silk_synth_frame f = silk_synth_silence(c.khz, 30);
        f.ix.signal_type = 0;
        f.ix.lag_index = c.lag_index;
        f.ix.contour_index = c.contour_index;
        // Must name the same codebook that was searched for best above, otherwise the index would
        // pick an unrelated vector.
        f.ix.ltp_periodicity_index = 2;
        for (int k = 0; k < 4; ++k) {
            f.ix.ltp_indices[k] = best;
        }
        f.pulses[3] = 20;
        std::vector<int16_t> pcm = decode_payload(st.get(), make_payload(c.khz, {f}));
        // The two frames that follow carry no coded pulse, so a period in them has to come from
        // the long-term history of the first.
        f.pulses[3] = 0;
        for (int frame = 0; frame < 2; ++frame) {
            const std::vector<int16_t> more = decode_payload(st.get(), make_payload(c.khz, {f}));
            pcm.insert(pcm.end(), more.begin(), more.end());
        }
        const int32_t L = 20 * c.khz;
        // Skips the first frame, which holds the pulse itself, and looks at the 2 * L samples
        // after it.
        const int16_t* x = pcm.data() + L;
        int32_t peak = 0;
        double peak_value = -1;
        for (int32_t lag = 2 * c.khz; lag <= 18 * c.khz; ++lag) {
            double s = 0;
            for (int32_t i = lag; i < 2 * L; ++i) {
                s += static_cast<double>(x[i]) * x[i - lag];
            }
            // Longer lags sum fewer products, so the mean is compared and not the sum. At 16 kHz,
            // lag 80 has 640 - 80 = 560 products.
            s /= 2 * L - lag;
            if (s > peak_value) {
                peak_value = s;
                peak = lag;
            }
        }
        EXPECT_NEAR(peak, c.lag, 1) << c.khz << " kHz";
        // The peak alone would prove little, as a nearly silent tail also has a largest
        // correlation somewhere.
        EXPECT_GT(rms(x + L, static_cast<size_t>(L)), 10.0) << "the pitch must still ring";
    }
}

TEST(SilkDecoder, MalformedPayloadsGiveAnErrorAndAConcealedFrame)
{
    auto st = fresh_decoder();
    std::vector<uint8_t> too_long(1025, 0x55);
    int16_t out[silk_max_frame_length];
    int16_t count = 0;
    int32_t used = 0;
    EXPECT_EQ(silk_core_decode_frame(st.get(), out, &count, too_long.data(), 1025, 0, &used), silk_err_payload_size);
    // Even a refused payload yields a full 20 ms frame, here 480 samples at the 24 kHz set by the
    // reset, and counts as consumed in full.
    EXPECT_EQ(count, 480);
    EXPECT_EQ(used, 1025);
    EXPECT_EQ(st->bytes_left, 0);
    EXPECT_EQ(st->loss_count, 1);

    uint32_t seed = 12345;
    int corrupt = 0;
    // The state is not reset between runs, so each junk payload meets the history left by the
    // earlier ones. Lengths start at 0, which covers the empty payload.
    for (int run = 0; run < 3000; ++run) {
        uint8_t junk[80];
        const int32_t n = silk_synth_uniform(&seed, 0, 80);
        for (int32_t i = 0; i < n; ++i) {
            junk[i] = static_cast<uint8_t>(silk_synth_next(&seed));
        }
        st->frames_decoded = 0;
        const int32_t khz_before = st->internal_khz;
        const int32_t code = silk_core_decode_frame(st.get(), out, &count, junk, n, 0, &used);
        // Random bytes may happen to form a readable frame, so success is allowed. The count of
        // corrupt payloads at the end makes sure that the error path really ran.
        ASSERT_TRUE(code == 0 || code == silk_err_payload_corrupt) << code;
        ASSERT_EQ(count, st->frame_length);
        if (code != 0) {
            ++corrupt;
            EXPECT_EQ(st->internal_khz, khz_before) << "the rate goes back on an error";
            EXPECT_EQ(used, n);
        }
    }
    EXPECT_GT(corrupt, 100);
}

TEST(SilkDecoder, FiltersAfterAConcealedFrameAreBandwidthExpanded)
{
    uint32_t seed = 21;
    silk_synth_frame f = silk_synth_random(16, 1, &seed);
    // Without interpolation both halves of the frame use the coded filter, so the two decoders
    // differ in the loss count alone.
    f.ix.nlsf_interp_q2 = 4;
    const payload p = make_payload(16, {f});
    silk_core_frame_params normal{}, after_loss{};
    int32_t pulses[silk_max_frame_length];
    for (int lost = 0; lost < 2; ++lost) {
        auto st = fresh_decoder();
        st->loss_count = lost;
        silk_core_rc_decoder_init(&st->range_coder, p.bytes, p.length);
        silk_core_read_frame_params(st.get(), lost ? &after_loss : &normal, pulses);
        ASSERT_EQ(st->range_coder.error, 0);
    }
    for (int half = 0; half < 2; ++half) {
        int16_t expected[16];
        std::copy(normal.pred_coef_q12[half], normal.pred_coef_q12[half] + 16, expected);
        // Applies to the normal filter the same expansion that the decoder is expected to apply
        // after a loss; the factor has to match the decoder's.
        silk_core_bwexpand(expected, 16, 63570);
        EXPECT_EQ(std::vector<int16_t>(expected, expected + 16),
                  std::vector<int16_t>(after_loss.pred_coef_q12[half], after_loss.pred_coef_q12[half] + 16));
    }
}

TEST(SilkDecoder, GainDequantisation)
{
    int32_t gains[4];
    int32_t running = 0;
    // With the last argument 1 the first index is absolute. The others are steps offset by 4, so 4
    // means no change and all four gains stay equal.
    const int32_t first[4] = {0, 4, 4, 4};
    silk_core_dequantize_gains(gains, first, &running, 1);
    EXPECT_EQ(gains[0], silk_core_log2lin(2176));
    // The log scale has 128 units per octave: 2176 / 128 = 17, and 2^17 = 131072. The conversion
    // is approximate, hence the 2 % margin.
    EXPECT_NEAR(gains[0], 131072, 131072 / 50);
    EXPECT_EQ(gains[3], gains[0]);
    const int32_t up[4] = {44, 44, 4, 0};  // +40, +40, 0, -4 from the running index
    silk_core_dequantize_gains(gains, up, &running, 0);
    // The index runs 40, 80, 80, 76. It may pass 63, because the cap acts on the log gain and not
    // on the index: 80 would give 2176 + 2166 = 4342, held at 3967.
    EXPECT_EQ(running, 76);
    EXPECT_EQ(gains[1], silk_core_log2lin(3967)) << "capped";
    EXPECT_EQ(gains[3], silk_core_log2lin(silk_min32(2176 + silk_mulw(1774673, 76), 3967)));
    const int32_t top[4] = {63, 4, 4, 4};
    silk_core_dequantize_gains(gains, top, &running, 1);
    // An absolute index ignores the running 76. 1774673 * 63 / 65536 falls just short of 1706 and
    // is cut to 1705, so the log gain is 2176 + 1705 = 3881.
    EXPECT_EQ(gains[0], silk_core_log2lin(3881));
}

TEST(SilkDecoder, StabilisedNlsfsKeepTheMinimumSpacings)
{
    for (const silk_core_nlsf_codebook* cb : {&silk_nlsf_cb_nb_voiced, &silk_nlsf_cb_nb_unvoiced,
                                              &silk_nlsf_cb_wb_voiced, &silk_nlsf_cb_wb_unvoiced}) {
        const int32_t d = cb->order;
        const int32_t* m = cb->delta_min_q15;
        for (int pattern = 0; pattern < 3; ++pattern) {
            int32_t x[16];
            for (int32_t i = 0; i < d; ++i) {
                // Three violations: all values crowded at the bottom, all crowded at the top, and
                // values out of order (9001, 9000, 8999, 9000, ...).
                x[i] = pattern == 0 ? 100 + i : (pattern == 1 ? 32767 - (d - i) : (i % 2 ? 9000 : 9001 - i));
            }
            silk_core_nlsf_stabilize(x, m, d);
            EXPECT_GE(x[0], m[0]);
            for (int32_t i = 1; i < d; ++i) {
                EXPECT_GE(x[i] - x[i - 1], m[i]) << "order " << d << " pattern " << pattern << " at " << i;
            }
            // The spacing table has one entry more than the order; the last is the distance to
            // 32768, the top of the range.
            EXPECT_LE(x[d - 1], 32768 - m[d]);
        }
    }
}

// Coefficients of the predictor whose line spectrum is nlsf, in doubles:
// even-indexed frequencies belong to the sum polynomial, odd ones to the
// difference polynomial.
std::vector<double> reference_lpc(const int32_t* nlsf, int32_t d)
{
    // Multiplies the factors 1 - 2 cos(w) z^-1 + z^-2 of every second frequency, where 32768
    // stands for pi. With d even this leaves d + 1 coefficients, so p[k + 1] below stays in range
    // up to k = d - 1.
    auto product = [&](int32_t first) {
        std::vector<double> p = {1.0};
        for (int32_t k = first; k < d; k += 2) {
            const double c = 2 * std::cos(M_PI * nlsf[k] / 32768.0);
            std::vector<double> q(p.size() + 2, 0.0);
            for (size_t i = 0; i < p.size(); ++i) {
                q[i] += p[i];
                q[i + 1] -= c * p[i];
                q[i + 2] += p[i];
            }
            p = q;
        }
        return p;
    };
    std::vector<double> p = product(0), q = product(1);
    std::vector<double> a(static_cast<size_t>(d));
    for (int32_t k = 0; k < d; ++k) {
        // (P (1 + z^-1) + Q (1 - z^-1)) / 2 = 1 - sum a z^-k
        const double pk = p[k + 1] + p[k];
        // For order 2 with frequencies pi/3 and 2 pi/3, p is {1, -1, 1} and q is {1, 1, 1}: a[0] =
        // -(0 + 0) / 2 and a[1] = -(0 + 0) / 2, so evenly spaced frequencies give no prediction.
        const double qk = q[k + 1] - q[k];
        a[k] = -(pk + qk) / 2;
    }
    return a;
}

TEST(SilkDecoder, NlsfToLpcMatchesTheLineSpectrumReference)
{
    for (const silk_core_nlsf_codebook* cb : {&silk_nlsf_cb_nb_voiced, &silk_nlsf_cb_wb_unvoiced}) {
        const int32_t d = cb->order;
        int32_t uniform[16];
        for (int32_t i = 0; i < d; ++i) {
            uniform[i] = (i + 1) * 32768 / (d + 1);
        }
        int16_t a[16];
        silk_core_nlsf_to_lpc(a, uniform, d);
        for (int32_t i = 0; i < d; ++i) {
            EXPECT_NEAR(a[i], 0, 8) << "a flat spectrum predicts nothing";
        }
        for (int32_t v = 0; v < 8; ++v) {
            int32_t nlsf[16];
            const int32_t idx[10] = {v, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            silk_core_nlsf_vq_decode(nlsf, cb, idx, d);
            silk_core_nlsf_to_lpc(a, nlsf, d);
            const std::vector<double> ref = reference_lpc(nlsf, d);
            for (int32_t i = 0; i < d; ++i) {
                // A 16-bit coefficient with 12 fraction bits ends just below 8, so larger
                // reference values have no counterpart to compare with.
                if (std::fabs(ref[i]) < 7.9) {
                    EXPECT_NEAR(a[i] / 4096.0, ref[i], 0.01) << "vector " << v << " coefficient " << i;
                }
            }
        }
    }
}

TEST(SilkDecoder, HighPassTurnsSilenceIntoOnes)
{
    // Input and state are all zero, so the ones can come only from the filter's own arithmetic.
    // The comparison is exact, and a change in rounding shows here.
    int16_t in[100] = {0}, out[100];
    int32_t state[2] = {0, 0};
    silk_core_biquad(in, silk_hp_num_q13, silk_hp_den_q13[2], state, out, 100);
    for (int16_t v : out) {
        ASSERT_EQ(v, 1);
    }
}

}  // namespace
