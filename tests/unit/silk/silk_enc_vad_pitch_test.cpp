// The SILK encoder's voice activity detector and pitch analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_tables.h"
#include "tests/unit/silk/silk_enc_support.h"

namespace {

using namespace silk_enc_test;

// Speech from espeak-ng, or a skip (a failure in CI) when the tools are missing.
#define REQUIRE_SPEECH(pcm)                                                    \
    if ((pcm).size() < 20000) {                                                \
        if (std::getenv("CI") != nullptr) {                                    \
            FAIL() << "espeak-ng and sox are needed for the speech cases";     \
        }                                                                      \
        GTEST_SKIP() << "espeak-ng or sox missing";                            \
    }

// Checks voice activity detection on streams of frames and pitch analysis on whole frames, then
// some of the pitch helpers on their own. A VadRun keeps one detector state across calls to feed,
// so a test can let the noise estimate settle on one signal and then see how the next is judged;
// feed also checks the ranges of what the detector returns. The pitch tests run analyse_frame
// several times on one state before trusting its lags, since the search needs past samples. The
// helper tests compare with direct calculation or with one undivided call.
struct VadRun {
    silk_core_vad_state st;
    int32_t khz;
    explicit VadRun(int32_t rate) : khz(rate) { silk_core_voice_activity_init(&st); }
    // Activity of each frame of the signal.
    std::vector<int32_t> feed(const std::vector<int16_t>& x)
    {
        std::vector<int32_t> out;
        const int32_t n = 20 * khz;
        // A partial frame at the end is dropped, so the result has one entry per whole 20 ms
        // frame.
        for (size_t f = 0; f + n <= x.size(); f += n) {
            int32_t sa = 0;
            int32_t snr = 0;
            int32_t quality[4];
            int32_t tilt = 0;
            // These checks are EXPECT because feed returns a value; the ASSERT forms need a
            // function returning void.
            EXPECT_EQ(silk_core_voice_activity(&st, &sa, &snr, quality, &tilt, x.data() + f, n), 0);
            EXPECT_GE(sa, 0);
            EXPECT_LE(sa, 255);
            for (int32_t q : quality) {
                EXPECT_GE(q, 0);
                EXPECT_LE(q, 32767);
            }
            EXPECT_GE(tilt, -32768);
            EXPECT_LE(tilt, 32767);
            out.push_back(sa);
        }
        return out;
    }
};

double mean(const std::vector<int32_t>& v, size_t from = 0)
{
    double s = 0;
    for (size_t i = from; i < v.size(); ++i) {
        s += v[i];
    }
    // Returns 0 when no entries remain after from, instead of dividing by zero.
    return v.size() > from ? s / static_cast<double>(v.size() - from) : 0;
}

// Activity at or above 26 counts as voice activity in the frame encoder.
constexpr int32_t kActive = 26;

TEST(SilkVad, StartStateAndDigitalSilence)
{
    silk_core_vad_state st;
    ASSERT_EQ(silk_core_voice_activity_init(&st), 0);
    const int32_t levels[4] = {5000, 2500, 1600, 1200};
    // Each is the largest 32-bit value divided by the noise level and rounded down: 2147483647 /
    // 5000 = 429496.
    const int32_t inverse[4] = {429496, 858993, 1342177, 1789569};
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(st.noise_level[b], levels[b]);
        EXPECT_EQ(st.inv_noise_level[b], inverse[b]);
        // In Q8 this is a ratio of 100.
        EXPECT_EQ(st.smoothed_ratio_q8[b], 25600);
    }
    EXPECT_EQ(st.frame_count, 15);
    // A silent frame right after the start: ratios 256, SNR 0, activity 2.
    for (int32_t khz : kRates) {
        // A new detector for each rate, so that the frame really is the first one after the start.
        VadRun run(khz);
        const std::vector<int32_t> sa = run.feed(std::vector<int16_t>(20 * khz, 0));
        EXPECT_EQ(sa[0], 2) << khz;
    }
}

TEST(SilkVad, SilenceAndLowNoiseInactiveVoiceActive)
{
    for (int32_t khz : kRates) {
        const int32_t n = 20 * khz;
        {
            VadRun run(khz);
            for (int32_t sa : run.feed(std::vector<int16_t>(100 * n, 0))) {
                EXPECT_LT(sa, kActive) << khz;
            }
        }
        {
            // Steady noise 60 dB below full scale: inactive once the noise
            // level has settled.
            VadRun run(khz);
            // An amplitude of 30 against 32768 is about -61 dB. The 300 frames last six seconds,
            // and the check leaves out the first two.
            const std::vector<int32_t> sa = run.feed(white_noise(30, 300 * n));
            for (size_t i = 100; i < sa.size(); ++i) {
                EXPECT_LT(sa[i], kActive) << khz << " frame " << i;
            }
            // A voiced sound after the noise is active throughout.
            const std::vector<int32_t> voiced = run.feed(vowel(khz, 7.3 * khz, 8000, 50 * n));
            // The voiced sound goes to the same detector, so it is judged against the settled
            // noise level. Its first frame, where the sound sets in, is not checked.
            for (size_t i = 1; i < voiced.size(); ++i) {
                EXPECT_GT(voiced[i], 200) << khz << " frame " << i;
            }
            // So is a pure tone.
            const std::vector<int32_t> sine = run.feed(tone(khz, 440, 6000, 20 * n));
            EXPECT_GT(mean(sine, 1), 200) << khz;
        }
    }
}

TEST(SilkVad, ActivityRisesWithLevel)
{
    for (int32_t khz : kRates) {
        const int32_t n = 20 * khz;
        std::vector<double> means;
        for (double peak : {60.0, 250.0, 1000.0, 8000.0}) {
            VadRun run(khz);
            // Each level gets its own detector with the same two seconds of noise, so the peak is
            // the one thing that differs between the means.
            run.feed(white_noise(20, 100 * n));
            means.push_back(mean(run.feed(vowel(khz, 5.1 * khz, peak, 10 * n))));
        }
        for (size_t i = 1; i < means.size(); ++i) {
            // Equality is allowed because activity is capped at 255 and loud signals can meet
            // there.
            EXPECT_GE(means[i], means[i - 1]) << khz << " level " << i;
        }
        EXPECT_LT(means.front(), 128) << khz;
        EXPECT_GT(means.back(), 240) << khz;
    }
}

TEST(SilkVad, RecordedSpeechIsMostlyActive)
{
    for (int32_t khz : kRates) {
        const std::vector<int16_t> pcm = speech(khz);
        // Has to stand in the test body itself, because failing or skipping returns from the
        // enclosing function. It asks for 20000 samples, which is 2.5 seconds at 8 kHz.
        REQUIRE_SPEECH(pcm);
        VadRun run(khz);
        const std::vector<int32_t> sa = run.feed(pcm);
        const size_t active = std::count_if(sa.begin(), sa.end(), [](int32_t v) { return v >= kActive; });
        // Integer arithmetic for 60 percent: with 300 frames, more than 180 must be active.
        EXPECT_GT(active, sa.size() * 6 / 10) << khz;
        // Quieter speech has no more activity than louder speech.
        VadRun quiet(khz);
        // A factor of 0.03 is about 30 dB quieter. The quiet copy has its own detector, so the
        // louder pass cannot have raised its noise estimate, and the 1 leaves room for rounding.
        EXPECT_LE(mean(quiet.feed(scaled(pcm, 0.03))), mean(sa) + 1) << khz;
    }
}

TEST(SilkVad, FullScaleInputAtEveryRate)
{
    // Square waves at full scale: every band far above its noise level, no
    // overflow in the band energies.
    for (int32_t khz : kRates) {
        VadRun run(khz);
        // Silence first, so that the square wave meets a detector that has heard nothing loud.
        run.feed(std::vector<int16_t>(10 * 20 * khz, 0));
        const std::vector<int32_t> sa = run.feed(square(khz, 3100, 10 * 20 * khz));
        // The very first loud frame must already reach the top value; an overflow in the energies
        // would most likely show as a lower one.
        EXPECT_EQ(sa[0], 255) << khz;
    }
}

// ---------------------------------------------------------------------------
// Pitch analysis
// ---------------------------------------------------------------------------

TEST(SilkPitch, FindsThePeriodOverTheWholeLagRange)
{
    for (int32_t khz : kRates) {
        for (int32_t complexity = 0; complexity < 3; ++complexity) {
            // Steps of 1.25 ms are whole samples at each rate (10, 15, 20 and 30), so the true
            // period is an integer. The last value, 17.5 ms, is still below the longest lag of 18
            // ms.
            for (double ms = 2.5; ms <= 17.6; ms += 1.25) {
                const double period = ms * khz;
                auto st = new_state(khz, complexity);
                const int32_t n = 20 * khz;
                const std::vector<int16_t> x = vowel(khz, period, 12000, 6 * n);
                FrameResult r;
                for (int32_t f = 0; f < 6; ++f) {
                    analyse_frame(st.get(), x.data() + f * n, &r);
                    // The first three frames fill the history and let the search settle; it
                    // compares the frame with samples up to a full lag earlier.
                    if (f < 3) {
                        continue;
                    }
                    // An unvoiced frame has lags of 0, so going on to the lag checks would only
                    // repeat the same failure.
                    ASSERT_EQ(r.fc.signal_type, 0) << khz << " kHz, complexity " << complexity << ", " << ms;
                    for (int32_t k = 0; k < 4; ++k) {
                        // One sample of tolerance is tight enough to reject half or double the
                        // period, the usual mistakes of a pitch search.
                        EXPECT_NEAR(r.fc.pitch_lags[k], period, 1.0)
                            << khz << " kHz, complexity " << complexity << ", " << ms << " ms";
                    }
                    // More than 0.5 in Q15.
                    EXPECT_GT(st->pitch_correlation_q15, 16384);
                }
            }
        }
    }
}

TEST(SilkPitch, NoiseAndSilenceAreUnvoiced)
{
    for (int32_t khz : kRates) {
        for (int32_t complexity = 0; complexity < 3; ++complexity) {
            const int32_t n = 20 * khz;
            auto st = new_state(khz, complexity);
            FrameResult r;
            const std::vector<int16_t> zeros(n, 0);
            for (int32_t f = 0; f < 3; ++f) {
                analyse_frame(st.get(), zeros.data(), &r);
                EXPECT_EQ(r.fc.signal_type, 1);
                EXPECT_EQ(r.fc.lag_index, 0);
                EXPECT_EQ(r.fc.contour_index, 0);
                EXPECT_EQ(st->pitch_correlation_q15, 0);
                for (int32_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(r.fc.pitch_lags[k], 0);
                }
            }
            // The noise follows the silent frames on the same state. The seed changes with the
            // rate, so each rate gets its own sequence.
            const std::vector<int16_t> noise = white_noise(6000, 20 * n, 99 + khz);
            int32_t voiced = 0;
            for (int32_t f = 0; f < 20; ++f) {
                analyse_frame(st.get(), noise.data() + f * n, &r);
                voiced += r.fc.signal_type == 0;
            }
            // Chance correlation may make noise look periodic now and then, so one frame in twenty
            // is tolerated.
            EXPECT_LE(voiced, 1) << khz << " kHz, complexity " << complexity;
        }
    }
}

TEST(SilkPitch, SpeechLagsAndIndicesInTheirRanges)
{
    for (int32_t khz : kRates) {
        const std::vector<int16_t> pcm = speech(khz);
        REQUIRE_SPEECH(pcm);
        for (int32_t complexity = 0; complexity < 3; ++complexity) {
            auto st = new_state(khz, complexity);
            const int32_t n = 20 * khz;
            FrameResult r;
            int32_t voiced = 0;
            int32_t frames = 0;
            for (size_t f = 0; f + n <= pcm.size(); f += n, ++frames) {
                analyse_frame(st.get(), pcm.data() + f, &r);
                if (r.fc.signal_type != 0) {
                    continue;
                }
                ++voiced;
                EXPECT_GE(r.fc.lag_index, 0);
                // The index spans 16 ms of lag, from 2 to 18 ms: 0 to 256 at 16 kHz.
                EXPECT_LE(r.fc.lag_index, khz == 8 ? 128 : 16 * khz);
                EXPECT_GE(r.fc.contour_index, 0);
                // The number of contours depends on the rate and, at 8 kHz, on the complexity: 3
                // or 11 there and 34 at the higher rates.
                EXPECT_LT(r.fc.contour_index, khz == 8 ? (complexity == 0 ? 3 : 11) : 34);
                // The decoder rebuilds the same lags from the two indices.
                int32_t rebuilt[4];
                // Only the two indices describe the lags to a decoder, so the encoder's own lags
                // must match what is rebuilt from them or both sides would predict from different
                // samples.
                silk_core_pitch_lags_from_index(r.fc.lag_index, r.fc.contour_index, rebuilt, khz);
                for (int32_t k = 0; k < 4; ++k) {
                    EXPECT_EQ(rebuilt[k], r.fc.pitch_lags[k]);
                    // A contour moves a subframe's lag by up to 9 samples from the common one, so
                    // at 16 kHz lags from 23 to 297 are accepted.
                    EXPECT_GE(r.fc.pitch_lags[k], 2 * khz - 9);
                    EXPECT_LE(r.fc.pitch_lags[k], 18 * khz + 9);
                }
            }
            // Speech has both voiced and unvoiced parts; these bounds catch a search that says
            // nearly always no or always yes.
            EXPECT_GT(voiced, frames / 5) << khz;
            EXPECT_LT(voiced, frames) << khz;
        }
    }
}

TEST(SilkPitch, FullScaleSquareWave)
{
    // Worst-case scaling at every stage; the 200 Hz fundamental is found.
    for (int32_t khz : kRates) {
        auto st = new_state(khz, 2);
        const int32_t n = 20 * khz;
        // At 200 Hz the period is 5 ms, which is 5 * khz samples: 40 at 8 kHz and 120 at 24 kHz.
        const std::vector<int16_t> x = square(khz, 200, 5 * n);
        FrameResult r;
        for (int32_t f = 0; f < 5; ++f) {
            analyse_frame(st.get(), x.data() + f * n, &r);
        }
        // The result holds the last of the five frames, when the history is filled with the wave.
        ASSERT_EQ(r.fc.signal_type, 0) << khz;
        EXPECT_NEAR(r.fc.pitch_lags[0], 5 * khz, 1) << khz;
    }
}

TEST(SilkPitch, ScalingKeepsSumsBelowTheTopBit)
{
    std::vector<int16_t> x(160, 0);
    EXPECT_EQ(silk_core_pitch_scaling(x.data(), 160, 80), 0);
    x[7] = -32768;  // full scale: 30 bits, plus 8 for 80 terms
    // The estimate is 30 + 8 = 38 bits and 30 are allowed, so 8 have to be shifted out. For the
    // value 1000 below it is 28, which already fits.
    EXPECT_EQ(silk_core_pitch_scaling(x.data(), 160, 80), 8);
    x[7] = 1000;  // 20 bits plus 8: no shift needed
    EXPECT_EQ(silk_core_pitch_scaling(x.data(), 160, 80), 0);
}

TEST(SilkPitch, DecimatorsKeepLevelAndJoinCalls)
{
    const std::vector<int16_t> dc(960, 3000);
    // Large enough for the 3 to 2 decimator, which turns 960 samples into 640; the 3 to 1
    // decimator yields 320.
    int16_t out[640];
    {
        int32_t st[8] = {};
        silk_core_downsample_by3(st, out, dc.data(), 960);
        // The last output is checked because the filter starts from an empty history and needs
        // some samples to reach the constant level.
        EXPECT_NEAR(out[319], 3000, 30);
    }
    {
        int32_t st[6] = {};
        silk_core_downsample_by3_2(st, out, dc.data(), 960);
        // At a DC gain of 0.984 the output is about 2952, 48 below the input, so the tolerance of
        // 60 covers it.
        EXPECT_NEAR(out[639], 3000, 60);  // its filter passes DC at 0.984
    }
    // Two calls give what one call gives (the history carries over).
    const std::vector<int16_t> noise = white_noise(10000, 960);
    int16_t whole[640];
    int16_t parts[640];
    int32_t a[8] = {};
    int32_t b[8] = {};
    silk_core_downsample_by3(a, whole, noise.data(), 960);
    silk_core_downsample_by3(b, parts, noise.data(), 510);
    // The split is at a multiple of three: 510 samples give 170 outputs, where the second part is
    // stored, and the other 450 give 150.
    silk_core_downsample_by3(b, parts + 170, noise.data() + 510, 450);
    EXPECT_TRUE(std::equal(whole, whole + 320, parts));
    int32_t c[6] = {};
    int32_t d[6] = {};
    silk_core_downsample_by3_2(c, whole, noise.data(), 960);
    silk_core_downsample_by3_2(d, parts, noise.data(), 480);
    // The same check with 480 + 480 samples, each part giving 320 outputs.
    silk_core_downsample_by3_2(d, parts + 320, noise.data() + 480, 480);
    EXPECT_TRUE(std::equal(whole, whole + 640, parts));
}

TEST(SilkPitch, Stage3TablesHoldTheContoursLags)
{
    // Every entry the full-rate search reads is the correlation (energy) of
    // the subframe at the lag its contour vector gives.
    const int32_t first[3] = {9, 5, 0};
    const int32_t count[3] = {16, 24, 34};
    for (int32_t khz : {12, 16, 24}) {
        const int32_t sf = 5 * khz;
        // 40 ms of signal, of which the first 20 ms are history. The longest lag tried stays below
        // 20 ms, so the delayed blocks never start before the buffer.
        const std::vector<int16_t> x = white_noise(3000, 40 * khz, 5);
        for (int32_t complexity = 0; complexity < 3; ++complexity) {
            // Start lags at the low end, in the middle and close to the high end of the range.
            for (int32_t start : {2 * khz, 10 * khz, 18 * khz - 2}) {
                static int32_t corr[4][34][5];
                static int32_t energy[4][34][5];
                silk_core_pitch_stage3_corr(corr, x.data(), start, sf, complexity);
                silk_core_pitch_stage3_energy(energy, x.data(), start, sf, complexity);
                for (int32_t k = 0; k < 4; ++k) {
                    const int16_t* t = x.data() + (4 + k) * sf;
                    for (int32_t j = first[complexity]; j < first[complexity] + count[complexity]; ++j) {
                        for (int32_t l = 0; l < 5; ++l) {
                            // The lag is the start, plus the contour's offset for this subframe,
                            // plus one of five neighbouring steps. A start of 160 with an offset
                            // of -2 and l = 3 reads 161 samples back.
                            const int16_t* b = t - (start + silk_contour[k][j] + l);
                            // Both sides are integer sums over the same samples, so they must
                            // agree exactly, however the table routine shares work between lags.
                            ASSERT_EQ(corr[k][j][l], silk_core_inner_product(t, b, sf));
                            ASSERT_EQ(energy[k][j][l], silk_core_inner_product(b, b, sf));
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
