// The SILK encoder's LPC and NLSF analysis and its long-term prediction analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "tests/unit/silk/silk_enc_support.h"

namespace {

using namespace silk_enc_test;

// Predictor coefficients (x[t] = sum a[j] x[t - 1 - j] + e[t]) of pole pairs
// at the given radii and angles (fractions of pi).
std::vector<double> predictor_from_poles(const std::vector<std::pair<double, double>>& poles)
{
    // poly holds the denominator's coefficients in rising powers of the delay and starts as the
    // constant 1. Each pole pair multiplies it by 1 - 2 r cos(angle) z^-1 + r^2 z^-2; a pole and
    // its conjugate go in together, so the coefficients stay real. An empty list of poles gives an
    // empty predictor.
    std::vector<double> poly{1.0};
    for (const auto& [r, angle] : poles) {
        const double c1 = -2 * r * std::cos(M_PI * angle);
        const double c2 = r * r;
        // The product is two terms longer than poly and starts from zeros, because an element can
        // collect up to three contributions. poly itself must stay unchanged until the loop is
        // done, as each old coefficient feeds three new ones.
        std::vector<double> next(poly.size() + 2, 0.0);
        for (size_t i = 0; i < poly.size(); ++i) {
            next[i] += poly[i];
            next[i + 1] += c1 * poly[i];
            next[i + 2] += c2 * poly[i];
        }
        poly = next;
    }
    // The leading 1 belongs to x[t] itself and is dropped; the other terms change sign as they
    // move to the predicting side. For the single pair {0.8, 0.5} the cosine is zero, poly becomes
    // {1, 0, 0.64} and the result is {0, -0.64}.
    std::vector<double> a;
    for (size_t i = 1; i < poly.size(); ++i) {
        a.push_back(-poly[i]);
    }
    return a;
}

// Five pole pairs give ten coefficients. Every radius is below 1, which makes the synthesis filter
// stable.
std::vector<double> order10()
{
    return predictor_from_poles({{0.95, 0.08}, {0.9, 0.25}, {0.85, 0.45}, {0.8, 0.65}, {0.75, 0.85}});
}

// Eight pole pairs give sixteen coefficients, the most that the fixed arrays of 16 in the helpers
// below can take.
std::vector<double> order16()
{
    return predictor_from_poles({{0.95, 0.05}, {0.9, 0.15}, {0.88, 0.27}, {0.85, 0.38}, {0.8, 0.5},
                                 {0.8, 0.62}, {0.75, 0.75}, {0.7, 0.9}});
}

// Mean squared prediction error of the predictor over x (from sample d on).
double prediction_error(const std::vector<int16_t>& x, const std::vector<double>& a)
{
    double e = 0;
    const size_t d = a.size();
    // Starting at d keeps x[t - 1 - j] inside the vector. The divisor counts the same samples, so
    // x must be longer than the predictor.
    for (size_t t = d; t < x.size(); ++t) {
        double p = x[t];
        for (size_t j = 0; j < d; ++j) {
            p -= a[j] * x[t - 1 - j];
        }
        e += p * p;
    }
    return e / static_cast<double>(x.size() - d);
}

std::vector<double> from_q16(const int32_t* a, int32_t d)
{
    std::vector<double> out(d);
    for (int32_t i = 0; i < d; ++i) {
        out[i] = a[i] / 65536.0;
    }
    return out;
}

struct BurgResult {
    std::vector<double> a;
    double energy;  // residual energy, true scale
};

// The analysis returns the energy as an integer e with a scale q, worth e / 2^q. Undoing the scale
// here lets blocks of different loudness be compared: e = 1000 with q = -3 stands for 8000. d may
// be at most 16, the size of a.
BurgResult burg(const int16_t* x, int32_t seg, int32_t segments, int32_t d)
{
    int32_t e = 0;
    int32_t q = 0;
    int32_t a[16];
    silk_core_burg(&e, &q, a, x, seg, segments, 107374, d);
    return {from_q16(a, d), std::ldexp(static_cast<double>(e), -q)};
}

TEST(SilkLpc, BurgRecoversAnAllPoleFilter)
{
    for (const std::vector<double>& truth : {order10(), order16()}) {
        const int32_t d = static_cast<int32_t>(truth.size());
        for (int32_t khz : kRates) {
            // Each segment carries d samples of history in front of its 5 ms of signal, so that
            // prediction can start at the first real sample. Order 16 at 24 kHz gives 16 + 120 =
            // 136 samples, and the block of four segments 544.
            const int32_t seg = d + 5 * khz;
            const std::vector<int16_t> x = ar_noise(truth, 400, 4 * seg, 31 * khz);
            const BurgResult r = burg(x.data(), seg, 4, d);
            // The fitted predictor does nearly as well as the true one on a
            // long stretch of the same process.
            const std::vector<int16_t> test = ar_noise(truth, 400, 20000, 4242);
            // Both predictors are measured on samples that the fit has not seen, so one that
            // merely suits its short block would show up here. The factor 1.25 allows a loss of
            // about 1 dB.
            EXPECT_LT(prediction_error(test, r.a), 1.25 * prediction_error(test, truth)) << d << " " << khz;
            // Coefficients are compared one by one only at this rate. On shorter blocks they can
            // stray further while still predicting well, so there the error ratio alone decides.
            if (khz == 24) {
                for (int32_t i = 0; i < d; ++i) {
                    EXPECT_NEAR(r.a[i], truth[i], 0.25) << d << " coefficient " << i;
                }
            }
        }
    }
    // A second-order resonance is recovered closely.
    const std::vector<double> two = predictor_from_poles({{0.9, 0.2}});
    const std::vector<int16_t> x = ar_noise(two, 1000, 4 * 136, 3);
    // The expected values are 2 * 0.9 * cos(0.2 pi), about 1.456, and -0.81.
    const BurgResult r = burg(x.data(), 136, 4, 2);
    EXPECT_NEAR(r.a[0], two[0], 0.05);
    EXPECT_NEAR(r.a[1], two[1], 0.05);
}

TEST(SilkLpc, BurgEnergyScaleHoldsForLoudBlocks)
{
    // Four 24 kHz segments near and at full scale (clipped noise): the
    // residual energy and the coefficients agree with those of the same block
    // at a quarter of the level.
    const std::vector<double> truth = order16();
    for (double gain : {1.0, 4.0, 40.0}) {
        const int32_t seg = 16 + 120;
        const std::vector<int16_t> base = ar_noise(truth, 300, 4 * seg, 17);
        const std::vector<int16_t> loud = scaled(base, gain);
        // The quiet block is made from the loud one after clipping, not from base. Both then have
        // the same waveform apart from rounding, and a difference in the results comes from the
        // scaling inside the analysis.
        const std::vector<int16_t> quarter = scaled(loud, 0.25);
        const BurgResult a = burg(loud.data(), seg, 4, 16);
        const BurgResult b = burg(quarter.data(), seg, 4, 16);
        ASSERT_GT(a.energy, 0) << gain;
        // Energy goes with the square of the level, so a quarter of the level means a sixteenth of
        // the energy.
        EXPECT_NEAR(a.energy / (16 * b.energy), 1.0, 0.1) << gain;
        // A predictor does not depend on level, so the one fitted to the quiet block may be tried
        // on the loud samples directly.
        EXPECT_LT(prediction_error(loud, a.a), 1.1 * prediction_error(loud, b.a)) << gain;
    }
    // An all-zero block: zero coefficients, by the ordinary path.
    const std::vector<int16_t> zeros(4 * 96, 0);
    const BurgResult z = burg(zeros.data(), 96, 4, 16);
    for (double c : z.a) {
        EXPECT_EQ(c, 0.0);
    }
}

// NLSFs of the predictor, through the analysis's root search.
std::vector<int32_t> nlsfs_of(const std::vector<double>& a)
{
    std::vector<int32_t> q16(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        q16[i] = static_cast<int32_t>(std::lround(a[i] * 65536));
    }
    std::vector<int32_t> nlsf(a.size());
    // The root search gets a local Q16 copy, so the caller's predictor is unchanged whatever the
    // search does with its input. The length of a sets the order, so a shorter predictor has to be
    // padded with zeros by the caller.
    silk_core_lpc_to_nlsf(nlsf.data(), q16.data(), static_cast<int32_t>(a.size()));
    return nlsf;
}

// Checks one set of NLSFs in two steps: first as the analysis delivers them, where equal
// neighbours are allowed, then after stabilisation, where the codebook's minimum distances must
// hold. The text in what only labels a failure.
void expect_usable(const int32_t* nlsf, int32_t d, const char* what)
{
    for (int32_t i = 0; i < d; ++i) {
        EXPECT_GE(nlsf[i], 0) << what;
        EXPECT_LE(nlsf[i], 32767) << what;
        if (i > 0) {
            EXPECT_GE(nlsf[i], nlsf[i - 1]) << what << " " << i;
        }
    }
    // What the quantiser keeps (the codec's stabilisation) holds the minimum
    // spacings and gives a stable filter.
    const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(d == 10 ? 8 : 16, 1);
    // Stabilisation works in place, so it gets a copy and the caller's values survive.
    std::vector<int32_t> stable(nlsf, nlsf + d);
    silk_core_nlsf_stabilize(stable.data(), cb->delta_min_q15, d);
    // d frequencies have d + 1 spacings. Entry 0 is the distance from zero, entries 1 to d - 1 lie
    // between neighbours, and entry d is the distance from the last frequency to 32768.
    EXPECT_GE(stable[0], cb->delta_min_q15[0]) << what;
    for (int32_t i = 1; i < d; ++i) {
        EXPECT_GE(stable[i] - stable[i - 1], cb->delta_min_q15[i]) << what << " " << i;
    }
    EXPECT_LE(stable[d - 1], 32768 - cb->delta_min_q15[d]) << what;
    int16_t a[16];
    // The stable conversion yields the Q12 coefficients that the gain check takes. Its return
    // value of 0 is the verdict on stability; the gain written to inv is not looked at.
    silk_core_nlsf_to_lpc_stable(a, stable.data(), d);
    int32_t inv = 0;
    EXPECT_EQ(silk_core_inverse_pred_gain_q12(&inv, a, d), 0) << what;
}

TEST(SilkLpc, NlsfsRoundTripAndStayUsable)
{
    // NLSFs -> predictor -> NLSFs returns nearly the same frequencies.
    for (int32_t d : {10, 16}) {
        int32_t nlsf[16];
        for (int32_t i = 0; i < d; ++i) {
            // Evenly spaced frequencies, each moved by -350 to 349. For order 10 the first is 2978
            // - 350 = 2628 and the second 5957 + 277 - 350 = 5884. Even at order 16, with a
            // spacing of about 1927, the shifts are too small to change the order.
            nlsf[i] = (i + 1) * 32768 / (d + 1) + ((i * 977) % 700) - 350;
        }
        int16_t a_q12[16];
        silk_core_nlsf_to_lpc(a_q12, nlsf, d);
        int32_t a_q16[16];
        for (int32_t i = 0; i < d; ++i) {
            // From Q12 to the Q16 that the root search expects. The rounding to Q12 has already
            // happened, which is one reason the way back is compared with a tolerance.
            a_q16[i] = a_q12[i] * 16;
        }
        int32_t back[16];
        silk_core_lpc_to_nlsf(back, a_q16, d);
        for (int32_t i = 0; i < d; ++i) {
            EXPECT_NEAR(back[i], nlsf[i], 80) << d << " " << i;
        }
    }
    // Filters fitted to an AR process, a pure tone, silence and speech.
    const std::vector<double> tenth = order10();
    std::vector<int32_t> n10 = nlsfs_of(tenth);
    expect_usable(n10.data(), 10, "order 10");
    std::vector<int32_t> n16 = nlsfs_of(order16());
    expect_usable(n16.data(), 16, "order 16");
    for (int32_t khz : kRates) {
        const int32_t d = khz == 8 ? 10 : 16;
        const int32_t seg = d + 5 * khz;
        for (int32_t kind = 0; kind < 3; ++kind) {
            std::vector<int16_t> x = kind == 0   ? tone(khz, 1000, 20000, 4 * seg)
                                     : kind == 1 ? std::vector<int16_t>(4 * seg, 0)
                                                 : square(khz, 150, 4 * seg);
            int32_t nlsf[16];
            // index starts at 0, so the 4 expected below must have been written by the call.
            // Interpolation is not permitted here, hence the zero after prev.
            int32_t index = 0;
            int32_t prev[16] = {};
            silk_core_find_lpc(nlsf, &index, prev, 0, d, x.data(), seg);
            EXPECT_EQ(index, 4);
            expect_usable(nlsf, d, kind == 0 ? "tone" : kind == 1 ? "silence" : "square");
        }
    }
}

TEST(SilkLpc, MissedRootsGiveEquallySpacedNlsfs)
{
    // A predictor whose sum polynomial is dominated by a large constant has
    // no root to find, through 30 rounds of bandwidth expansion.
    int32_t a[16] = {};
    // Each value is -16.0 in Q16. These two middle coefficients meet in the sum polynomial, 1 + 32
    // z^-8 + 32 z^-9 + z^-17. Without its fixed root at -1 the centre term is 33, while the
    // sixteen others are 1 or -1 and can add up to 16 at most, so it has no zero on the unit
    // circle.
    a[7] = -(16 << 16);
    a[8] = -(16 << 16);
    int32_t nlsf[16];
    silk_core_lpc_to_nlsf(nlsf, a, 16);
    for (int32_t i = 0; i < 16; ++i) {
        // Sixteen frequencies divide the range into 17 gaps, and 32768 / 17 rounds down to 1927.
        // The last one is then 16 * 1927 = 30832.
        EXPECT_EQ(nlsf[i], 1927 * (i + 1));
    }
}

TEST(SilkLpc, InterpolationFollowsTheFirstHalf)
{
    // First half of the frame like the previous frame, second half different:
    // an interpolation index is chosen; without permission index 4.
    const int32_t khz = 16;
    const int32_t d = 16;
    const int32_t seg = d + 5 * khz;
    const std::vector<double> first = predictor_from_poles({{0.95, 0.1}, {0.9, 0.3}});
    const std::vector<double> second = predictor_from_poles({{0.95, 0.6}, {0.9, 0.8}});
    // The block is made of four segments of 96 samples: two from the first process, then two
    // appended from the second. The change therefore falls exactly on the middle of the frame.
    std::vector<int16_t> x = ar_noise(first, 500, 2 * seg, 1);
    const std::vector<int16_t> y = ar_noise(second, 500, 2 * seg, 2);
    x.insert(x.end(), y.begin(), y.end());
    // first has only four coefficients. Zeros bring it to the order of the analysis without
    // changing what it predicts, so the previous frame's NLSFs describe the same spectrum as the
    // first half.
    const std::vector<int32_t> prev_raw = nlsfs_of([&] {
        std::vector<double> p = first;
        p.resize(d, 0.0);
        return p;
    }());
    int32_t nlsf[16];
    int32_t index = 0;
    silk_core_find_lpc(nlsf, &index, prev_raw.data(), 1, d, x.data(), seg);
    EXPECT_LT(index, 4);
    // Same signal and same previous NLSFs as before; only the permission differs. index still
    // holds a value below 4 from the first call, so the 4 has to be written anew.
    silk_core_find_lpc(nlsf, &index, prev_raw.data(), 0, d, x.data(), seg);
    EXPECT_EQ(index, 4);
}

TEST(SilkLpc, ResidualEnergiesCarryTheirScale)
{
    const int32_t khz = 12;
    const int32_t d = 16;
    const int32_t sub = 5 * khz;
    const int32_t seg = d + sub;
    const std::vector<int16_t> x = ar_noise(order16(), 800, 4 * seg, 9);
    int16_t a[2][16];
    int32_t nlsf[16];
    int32_t index = 0;
    int32_t prev[16] = {};
    silk_core_find_lpc(nlsf, &index, prev, 0, d, x.data(), seg);
    silk_core_nlsf_to_lpc_stable(a[0], nlsf, d);
    // The energy function takes one filter for each half of the frame. With both the same, the
    // direct sum below can use a[0] for all four subframes.
    std::copy(a[0], a[0] + 16, a[1]);
    const int32_t gains[4] = {65536, 2 * 65536, 65536 / 2, 10 * 65536};
    int32_t e[4];
    int32_t q[4];
    silk_core_residual_energy(e, q, x.data(), a, gains, sub, d);
    for (int32_t k = 0; k < 4; ++k) {
        double expect = 0;
        const int16_t* s = x.data() + k * seg;
        for (int32_t t = d; t < seg; ++t) {
            // The coefficients are Q12, so the sample is raised by 4096 before they are
            // subtracted. Rounding each residual back to an integer before squaring follows
            // fixed-point filtering; the d leading samples of the segment serve only as history.
            double r = s[t] * 4096.0;
            for (int32_t j = 0; j < d; ++j) {
                r -= a[0][j] * static_cast<double>(s[t - 1 - j]);
            }
            r = std::round(r / 4096);
            expect += r * r;
        }
        // Gains are Q16, so the second one, 131072, means 2.0 and multiplies the energy by 4. In
        // integers its square is 4 * 2^32, which is why 32 is taken off the exponent along with q.
        const double g = gains[k] / 65536.0;
        // The energy's Q value includes the gain's (Q16 squared).
        EXPECT_NEAR(std::ldexp(static_cast<double>(e[k]), -32 - q[k]) / (expect * g * g), 1.0, 0.01) << k;
    }
}

TEST(SilkLpc, SpeechFramesGiveUsableNlsfs)
{
    for (int32_t khz : kRates) {
        const std::vector<int16_t> pcm = speech(khz);
        if (pcm.size() < 20000) {
            // With CI set, missing tools fail the test instead of letting it pass as skipped.
            // Either way the test function ends here, with no further rates tried.
            if (std::getenv("CI") != nullptr) {
                FAIL() << "espeak-ng and sox are needed for the speech cases";
            }
            GTEST_SKIP() << "espeak-ng or sox missing";
        }
        const int32_t d = khz == 8 ? 10 : 16;
        for (int32_t complexity : {0, 2}) {
            // Each rate and complexity gets a state of its own, which then runs through all the
            // frames in order. A trailing piece shorter than 20 ms is left out by the loop
            // condition.
            auto st = new_state(khz, complexity);
            const int32_t n = 20 * khz;
            FrameResult r;
            double gain_sum = 0;
            int32_t voiced = 0;
            for (size_t f = 0; f + n <= pcm.size(); f += n) {
                analyse_frame(st.get(), pcm.data() + f, &r);
                expect_usable(r.nlsf_q15, d, "speech");
                EXPECT_GE(r.fc.nlsf_interp_q2, 0);
                EXPECT_LE(r.fc.nlsf_interp_q2, 4);
                // Interpolation is expected only at complexity 2; below that, every frame must
                // report index 4.
                if (complexity < 2) {
                    EXPECT_EQ(r.fc.nlsf_interp_q2, 4);
                }
                if (r.fc.signal_type == 0) {
                    ++voiced;
                    gain_sum += r.ltp_gain_q7;
                    for (int16_t t : r.ltp_taps_q14) {
                        EXPECT_GE(t, -16000);
                        EXPECT_LE(t, 28000);
                    }
                }
                // Ends the test after the first bad frame, since the frames after it would repeat
                // the same messages.
                if (HasFailure()) {
                    return;
                }
            }
            // Voiced speech is predicted from one period back: on average
            // more than 3 dB.
            ASSERT_GT(voiced, 0);
            EXPECT_GT(gain_sum / voiced, 3 * 128) << khz;
        }
    }
}

// ---------------------------------------------------------------------------
// Long-term prediction
// ---------------------------------------------------------------------------

// A residual buffer (frame history + frame) whose current frame repeats the
// history with the given period, plus a little noise.
std::vector<int16_t> periodic_residual(int32_t khz, int32_t period, double noise)
{
    const int32_t n = 20 * khz;
    // One period of noise, repeated through the history and the frame alike, so a sample and the
    // one a period earlier differ only by their jitter.
    const std::vector<int16_t> seed = white_noise(5000, period, 11);
    const std::vector<int16_t> jitter = white_noise(noise, 2 * n, 12);
    std::vector<int16_t> x(2 * n);
    for (int32_t i = 0; i < 2 * n; ++i) {
        x[i] = silk_sat16(seed[i % period] + jitter[i]);
    }
    return x;
}

// The LTP analysis of the frame in the middle of x (20 ms at khz, after 10 ms
// of history). The gain starts at a value the analysis must overwrite.
struct Ltp {
    // Four subframes with five Q14 taps each, and for each subframe a 5 by 5 weighting matrix
    // stored row by row in w.
    int16_t taps[20];
    int32_t w[100];
    int32_t gain = 99;
    int32_t shifts[4];
};
Ltp find_ltp(const std::vector<int16_t>& x, const int32_t* lags, const int32_t* weights, int32_t khz)
{
    const int32_t n = 20 * khz;
    Ltp r;
    silk_core_find_ltp(r.taps, r.w, &r.gain, x.data(), x.data() + n / 2, lags, weights, 5 * khz, n, r.shifts);
    return r;
}

TEST(SilkLtp, PeriodicSignalIsPredictedAtItsLag)
{
    for (int32_t khz : kRates) {
        // From just over 2 ms to 18 ms: at 16 kHz the periods are 35, 144 and 288 samples.
        for (int32_t period : {2 * khz + 3, 9 * khz, 18 * khz}) {
            const std::vector<int16_t> x = periodic_residual(khz, period, 100);
            const int32_t lags[4] = {period, period, period, period};
            const int32_t weights[4] = {2048, 2048, 1024, 512};
            const auto [taps, w, gain, shifts] = find_ltp(x, lags, weights, khz);
            for (int32_t k = 0; k < 4; ++k) {
                // The middle of the five taps sits exactly at the lag, so it should be 1.0, which
                // is 16384 in Q14, and its neighbours close to zero. The tolerance of 2000 is
                // about 0.12.
                EXPECT_NEAR(taps[5 * k + 2], 16384, 2000) << khz << " " << period << " " << k;
                for (int32_t j : {0, 1, 3, 4}) {
                    EXPECT_LT(std::abs(taps[5 * k + j]), 2000) << khz << " " << period;
                }
            }
            // About 30 dB of prediction gain (Q7), well above 6 dB.
            EXPECT_GT(gain, 6 * 128) << khz << " " << period;
        }
    }
}

TEST(SilkLtp, TapsStayInRangeOnAnyInput)
{
    const int32_t khz = 16;
    const int32_t n = 20 * khz;
    // The last input has a period of 77 and no jitter, and none of the lags tried below is a
    // multiple of 77. The taps must keep their limits even when the lag does not fit the signal.
    const std::vector<std::vector<int16_t>> inputs = {
        std::vector<int16_t>(2 * n, 0),
        white_noise(32767, 2 * n, 3),
        square(khz, 400, 2 * n),
        periodic_residual(khz, 77, 0),
    };
    for (const std::vector<int16_t>& x : inputs) {
        for (int32_t lag : {2 * khz - 9, 100, 18 * khz + 9}) {
            // At 16 kHz the lags are 23, 100 and 297, moved by one in the middle subframes so that
            // the taps cannot simply repeat. The weights go from 1 to 2048 within a single frame.
            const int32_t lags[4] = {lag, lag + 1, lag - 1, lag};
            const int32_t weights[4] = {2048, 1, 2048, 300};
            const auto [taps, w, gain, shifts] = find_ltp(x, lags, weights, khz);
            for (int16_t t : taps) {
                EXPECT_GE(t, -16000);
                EXPECT_LE(t, 28000);
            }
            for (int32_t k = 0; k < 4; ++k) {
                // The weighting is symmetric with a non-negative diagonal.
                for (int32_t i = 0; i < 5; ++i) {
                    // In a 5 by 5 matrix stored by rows, the diagonal is every sixth entry: for k
                    // = 1 and i = 2 it is w[37].
                    EXPECT_GE(w[25 * k + 6 * i], 0);
                    for (int32_t j = 0; j < 5; ++j) {
                        EXPECT_EQ(w[25 * k + 5 * i + j], w[25 * k + 5 * j + i]);
                    }
                }
            }
        }
    }
    // Silence: the regularised system still has a solution, and no gain.
    const std::vector<int16_t> zeros(2 * n, 0);
    const int32_t lags[4] = {100, 100, 100, 100};
    const int32_t weights[4] = {2048, 2048, 2048, 2048};
    EXPECT_LE(std::abs(find_ltp(zeros, lags, weights, khz).gain), 3);
}

TEST(SilkLtp, CorrelationsMatchDirectSums)
{
    const int32_t len = 80;
    for (double level : {30.0, 3000.0, 32767.0}) {
        // Five columns of 80 samples overlap in these 84. Column i starts at x[4 - i], so column 4
        // begins at x[0] and column 0 ends at x[83].
        const std::vector<int16_t> x = white_noise(level, len + 4, 21);
        const std::vector<int16_t> t = white_noise(level, len, 22);
        int32_t m[25];
        int32_t shift = 0;
        // The matrix must come first, because it sets the shift that the vector then uses. Near
        // full scale, 80 squares can add up to about 8.6e10, far beyond 32 bits. A common shift
        // keeps both sides of the normal equations on one scale.
        silk_core_corr_matrix(x.data(), len, 5, 2, m, &shift);
        int32_t v[5];
        silk_core_corr_vector(x.data(), t.data(), len, 5, v, shift);
        const double scale = std::ldexp(1.0, shift);
        for (int32_t i = 0; i < 5; ++i) {
            double c = 0;
            for (int32_t s = 0; s < len; ++s) {
                c += static_cast<double>(x[4 - i + s]) * t[s];
            }
            // Allows one unit of the shifted scale for each of the 80 products, and twice that for
            // the matrix below. With a shift of 6 this makes 80 * 64 = 5120.
            EXPECT_NEAR(v[i] * scale, c, 1e-6 * std::fabs(c) + len * scale) << level;
            for (int32_t j = 0; j < 5; ++j) {
                double e = 0;
                for (int32_t s = 0; s < len; ++s) {
                    e += static_cast<double>(x[4 - i + s]) * x[4 - j + s];
                }
                EXPECT_NEAR(m[5 * i + j] * scale, e, 1e-6 * std::fabs(e) + 2 * len * scale) << level;
            }
        }
    }
}

TEST(SilkLtp, LdlSolvesTheNormalEquations)
{
    // A symmetric positive definite system with a known solution (Q16).
    const double sol[5] = {0.1, -0.25, 0.9, 0.3, -0.05};
    double a[5][5];
    int32_t m[25];
    for (int32_t i = 0; i < 5; ++i) {
        for (int32_t j = 0; j < 5; ++j) {
            // Correlation that fades with distance: 1.2 million on the diagonal, then 600000,
            // 360000 and so on. The extra 200000 on the diagonal keeps the system well away from
            // singular.
            a[i][j] = 1e6 * std::pow(0.6, std::abs(i - j)) + (i == j ? 2e5 : 0);
            m[5 * i + j] = static_cast<int32_t>(a[i][j]);
        }
    }
    int32_t b[5];
    // The right-hand side comes from the integer matrix, not from a, so cutting the entries to
    // integers does not move the known solution.
    for (int32_t i = 0; i < 5; ++i) {
        double s = 0;
        for (int32_t j = 0; j < 5; ++j) {
            s += m[5 * i + j] * sol[j];
        }
        b[i] = static_cast<int32_t>(std::lround(s));
    }
    int32_t x[5];
    silk_core_ldl_solve(m, 5, b, x);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(x[i] / 65536.0, sol[i], 0.002) << i;
    }
    // The residual energy from the correlations matches the direct formula.
    int16_t taps[5];
    // The energy functions take Q14 taps, so the Q16 solution is converted first; 0.9 becomes
    // about 14746.
    silk_core_ltp_coefs_to_q14(x, taps);
    const int32_t rr = 3000000;
    // rr - 2 c'b + c'Mc, with c the taps. At the exact solution c'Mc equals c'b, here about 1.17
    // million, which leaves about 1.83 million of the 3 million. With rr = 0 the same formula is
    // negative, the case for the last check.
    double e = rr;
    for (int32_t i = 0; i < 5; ++i) {
        e -= 2 * taps[i] / 16384.0 * b[i];
        for (int32_t j = 0; j < 5; ++j) {
            e += taps[i] / 16384.0 * m[5 * i + j] * taps[j] / 16384.0;
        }
    }
    EXPECT_NEAR(silk_core_covariance_residual_energy(taps, m, b, rr, 5, 14), e, 0.01 * e);
    // Driven to zero or below, the energy is reported as 1.
    EXPECT_EQ(silk_core_covariance_residual_energy(taps, m, b, 0, 5, 14), 1);
}

}  // namespace
