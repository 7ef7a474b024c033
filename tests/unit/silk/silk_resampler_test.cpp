// Sample-rate converter of the SILK codec.
#include "codecs/silk_codec/silk_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The state holds function pointers and flags; kernel_of turns them into one of these values, so
// that a row of kPairs can name the kernel it expects.
enum class Kernel { copy, up2_hq, iir_fir_up2_hq, iir_fir_up2, down_fir, pole_zero };

// Two rates in Hz and what silk_core_resampler_init must set up for them. The set-up test compares
// phases on down_fir rows only, and a first_coef of 0 skips the check of the coefficient table.
struct RatePair {
    int32_t in;
    int32_t out;
    Kernel kernel;
    int32_t phases;       // down-FIR only
    int32_t double_input;
    int16_t first_coef;   // first entry of the coefficient table, 0 for none
    int32_t pre;          // n_pre_down
    int32_t post;         // n_post_up
};

// One or more pairs per kernel and stage.
const RatePair kPairs[] = {
    {16000, 16000, Kernel::copy, 0, 0, 0, 0, 0},
    {8000, 16000, Kernel::up2_hq, 0, 0, 0, 0, 0},
    {24000, 48000, Kernel::up2_hq, 0, 0, 0, 0, 0},
    {8000, 12000, Kernel::iir_fir_up2_hq, 0, 1, 0, 0, 0},
    {16000, 44100, Kernel::iir_fir_up2_hq, 0, 1, 0, 0, 0},
    {12000, 32000, Kernel::iir_fir_up2_hq, 0, 1, 0, 0, 0},
    {32000, 48000, Kernel::iir_fir_up2, 0, 1, 0, 0, 0},
    {16000, 12000, Kernel::down_fir, 3, 0, -18249, 0, 0},
    {24000, 16000, Kernel::down_fir, 2, 0, -11891, 0, 0},
    {12000, 8000, Kernel::down_fir, 2, 0, -11891, 0, 0},
    {16000, 8000, Kernel::down_fir, 1, 0, 2415, 0, 0},
    {32000, 12000, Kernel::down_fir, 3, 0, 13270, 0, 0},
    {24000, 8000, Kernel::down_fir, 1, 0, 16643, 0, 0},
    {48000, 12000, Kernel::down_fir, 1, 1, 2415, 0, 0},
    {48000, 8000, Kernel::down_fir, 1, 1, 16643, 0, 0},
    {44100, 8000, Kernel::pole_zero, 0, 0, 13248, 0, 0},
    {44100, 12000, Kernel::pole_zero, 0, 0, 19311, 0, 0},
    {44100, 16000, Kernel::pole_zero, 0, 0, 23492, 0, 0},
    {44100, 24000, Kernel::pole_zero, 0, 0, 28721, 0, 0},
    {44100, 32000, Kernel::pole_zero, 0, 0, 31454, 0, 0},
    {48000, 44100, Kernel::iir_fir_up2, 0, 1, 0, 0, 0},
    {11025, 16000, Kernel::iir_fir_up2_hq, 0, 1, 0, 0, 0},
    {22050, 8000, Kernel::pole_zero, 0, 0, 23492, 0, 0},  // same ratio as 160/441
    {96000, 16000, Kernel::down_fir, 1, 0, 16643, 1, 0},
    {192000, 8000, Kernel::down_fir, 1, 1, 16643, 2, 0},
    {16000, 96000, Kernel::iir_fir_up2_hq, 0, 1, 0, 0, 1},
    {8000, 192000, Kernel::iir_fir_up2_hq, 0, 1, 0, 0, 2},
};

// Three of the kinds share silk_core_resample_iir_fir, so the main pointer alone cannot tell them
// apart: double_input splits off pole_zero, then up2_kernel separates the two doublers.
Kernel kernel_of(const silk_core_resampler_state& st)
{
    if (st.kernel == silk_core_resample_copy) {
        return Kernel::copy;
    }
    if (st.kernel == silk_core_resample_down_fir) {
        return Kernel::down_fir;
    }
    if (st.kernel == silk_core_resample_iir_fir) {
        if (st.double_input == 0) {
            return Kernel::pole_zero;
        }
        return st.up2_kernel == silk_core_resample_up2 ? Kernel::iir_fir_up2
                                                        : Kernel::iir_fir_up2_hq;
    }
    // Whatever matched none of the pointers above counts as up2_hq, so a further kernel needs its
    // own branch before this line.
    return Kernel::up2_hq;
}

std::vector<int16_t> tone(int32_t rate, double hz, int32_t samples, double amplitude)
{
    // Starts at phase 0. The amplitude has to stay within 32767, or the rounded value no longer
    // fits the 16-bit sample.
    std::vector<int16_t> v(samples);
    for (int32_t i = 0; i < samples; ++i) {
        v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    }
    return v;
}

// Power of x at frequency hz (Goertzel).
double power_at(const int16_t* x, int32_t n, int32_t rate, double hz)
{
    // Each sample goes through a two-tap recursion tuned to hz, and the last two states give the
    // squared magnitude. Dividing by n squared makes results for different lengths comparable: a
    // steady sine of amplitude A gives about A * A / 4, so 10000 gives about 25 million.
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(n) * n);
}

int32_t zero_crossings(const int16_t* x, int32_t n)
{
    int32_t count = 0;
    for (int32_t i = 1; i < n; ++i) {
        // Zero counts as positive, so a sample of exactly 0 between a positive and a negative one
        // adds one crossing, not two.
        if ((x[i - 1] < 0) != (x[i] < 0)) {
            ++count;
        }
    }
    return count;
}

// Input samples of one batch: 10 ms, or whole rate cycles for a rate that is
// no multiple of 100.
int32_t batch_of(int32_t rate_in, int32_t rate_out)
{
    silk_core_resampler_state st;
    silk_core_resampler_init(&st, rate_in, rate_out);
    // With a halving stage before or a doubling stage after the kernel, a call has to be sized for
    // the outer rate: 96000 -> 16000 takes 960 samples, which is 10 ms at 96 kHz.
    return st.pre_down_kernel || st.post_up_kernel ? st.batch_size_pre_post : st.batch_size;
}

// Runs the input through the converter in blocks of block_in samples and
// checks every block's exact output count (a sentinel after it stays).
std::vector<int16_t> convert(silk_core_resampler_state* st, const std::vector<int16_t>& in,
                             int32_t rate_in, int32_t rate_out, int32_t block_in)
{
    // 441 samples at 44100 -> 16000 give 441 * 16000 / 44100 = 160. Multiplying back, in 64 bits,
    // shows that the division left no remainder; a block that is no whole number of output samples
    // fails here.
    const int32_t block_out =
        static_cast<int32_t>(static_cast<int64_t>(block_in) * rate_out / rate_in);
    EXPECT_EQ(static_cast<int64_t>(block_out) * rate_in, static_cast<int64_t>(block_in) * rate_out);
    std::vector<int16_t> out;
    // The 64 spare samples hold the sentinel and keep a small overrun inside the buffer, where it
    // can be detected.
    std::vector<int16_t> buf(block_out + 64);
    // A remainder shorter than block_in is not converted, so callers pass whole blocks.
    for (size_t pos = 0; pos + block_in <= in.size(); pos += block_in) {
        // Refilled for each block, since samples of the previous one would hide a missing write.
        std::fill(buf.begin(), buf.end(), static_cast<int16_t>(0x5A5A));
        EXPECT_EQ(silk_core_resample(st, buf.data(), in.data() + pos, block_in), 0);
        // The last expected sample must have been written. This relies on no real sample equalling
        // 0x5A5A, which is 23130; the callers' tones peak at 10000 and 12000.
        EXPECT_NE(buf[block_out - 1], 0x5A5A);
        EXPECT_EQ(buf[block_out], 0x5A5A) << rate_in << " -> " << rate_out << " wrote too much";
        out.insert(out.end(), buf.begin(), buf.begin() + block_out);
    }
    return out;
}

TEST(SilkResampler, SetUpChoosesTheKernelForEachRatePair)
{
    for (const RatePair& p : kPairs) {
        silk_core_resampler_state st;
        ASSERT_EQ(silk_core_resampler_init(&st, p.in, p.out), 0);
        SCOPED_TRACE(testing::Message() << p.in << " -> " << p.out);
        EXPECT_EQ(st.check_value, silk_resampler_check_value);
        EXPECT_EQ(kernel_of(st), p.kernel);
        EXPECT_EQ(st.double_input, p.double_input);
        EXPECT_EQ(st.n_pre_down, p.pre);
        EXPECT_EQ(st.n_post_up, p.post);
        if (p.kernel == Kernel::down_fir) {
            EXPECT_EQ(st.fir_phases, p.phases);
        }
        if (p.first_coef != 0) {
            ASSERT_NE(st.coef_table, nullptr);
            EXPECT_EQ(st.coef_table[0], p.first_coef);
        }
        EXPECT_LE(st.batch_size, silk_resampler_max_batch);
    }

    silk_core_resampler_state st;
    silk_core_resampler_init(&st, 8000, 12000);
    // The step counts doubled input samples per output sample: 2 * 8000 / 12000 * 65536 =
    // 87381.33, rounded up.
    EXPECT_EQ(st.inv_ratio_q16, 87382);
    silk_core_resampler_init(&st, 44100, 16000);
    EXPECT_EQ(st.batch_size, 441);
    silk_core_resampler_init(&st, 96000, 16000);
    EXPECT_EQ(st.batch_size_pre_post, 960);
    // A rate that is no multiple of 100 gets whole rate cycles, at most 480.
    silk_core_resampler_init(&st, 11025, 16000);
    // The greatest common divisor is 25, so one cycle is 441 samples in and 640 out. A second
    // cycle would make 882, beyond the limit of 480.
    EXPECT_EQ(st.batch_size, 441);
    silk_core_resampler_init(&st, 11025, 8000);
    EXPECT_EQ(st.batch_size, 441);
    silk_core_resampler_init(&st, 22050, 12000);
    EXPECT_EQ(st.batch_size, 441);  // gcd 150: cycles of 147, three of them
}

TEST(SilkResampler, EveryKernelKeepsCountsAndToneFrequency)
{
    for (const RatePair& p : kPairs) {
        SCOPED_TRACE(testing::Message() << p.in << " -> " << p.out);
        const int32_t low = std::min(p.in, p.out);
        // For a lower rate of 8000 this is 837 Hz, about a fifth of the way to the 4000 Hz band
        // edge.
        const double hz = low / 10.0 + 37;  // well inside both bands
        // One second of input, which every batch size here divides evenly, so the output must be
        // exactly p.out samples.
        const std::vector<int16_t> in = tone(p.in, hz, p.in, 10000);
        silk_core_resampler_state st;
        ASSERT_EQ(silk_core_resampler_init(&st, p.in, p.out), 0);
        const std::vector<int16_t> out = convert(&st, in, p.in, p.out, batch_of(p.in, p.out));
        ASSERT_EQ(out.size(), static_cast<size_t>(p.out));

        // Steady-state half second: frequency by zero crossings and Goertzel,
        // level within 1.5 dB.
        const int32_t start = p.out / 2;
        // The first half second is skipped because the filters are still settling there. A sine
        // crosses zero twice per cycle, so half a second holds about hz crossings: 837 for a tone
        // of 837 Hz.
        const int32_t n = p.out / 2;
        EXPECT_NEAR(zero_crossings(out.data() + start, n), hz, 3);
        const double at = power_at(out.data() + start, n, p.out, hz);
        // The tone must stand about 17 dB above the frequencies 10 percent to either side. Half a
        // second resolves about 2 Hz, so those probes lie far outside its main peak.
        EXPECT_GT(at, 50 * power_at(out.data() + start, n, p.out, hz * 1.1));
        EXPECT_GT(at, 50 * power_at(out.data() + start, n, p.out, hz * 0.9));
        // The input is measured over the same half second, and the normalised powers can be
        // divided although the sample counts differ.
        const double in_power = power_at(in.data() + p.in / 2, p.in / 2, p.in, hz);
        EXPECT_NEAR(10 * std::log10(at / in_power), 0.0, 1.5);
    }
}

// Runs the same input through two fresh states, in single and in double batches. Equal output
// means that the filter history carries over between calls just as it does between batches inside
// one call.
TEST(SilkResampler, BlocksJoinWithoutSeam)
{
    for (const RatePair& p : kPairs) {
        SCOPED_TRACE(testing::Message() << p.in << " -> " << p.out);
        const int32_t batch = batch_of(p.in, p.out);
        // An even number of batches lets both block sizes use up the whole input, in 20 and in 10
        // calls.
        const std::vector<int16_t> in = tone(p.in, 523.0, batch * 20, 12000);
        silk_core_resampler_state a;
        silk_core_resampler_state b;
        silk_core_resampler_init(&a, p.in, p.out);
        silk_core_resampler_init(&b, p.in, p.out);
        EXPECT_EQ(convert(&a, in, p.in, p.out, batch), convert(&b, in, p.in, p.out, 2 * batch));
    }
}

TEST(SilkResampler, EqualRatesCopy)
{
    // 480 samples are 20 ms at 24 kHz. The comparison is exact, so the copy may add neither delay
    // nor rounding.
    const std::vector<int16_t> in = tone(24000, 1000, 480, 30000);
    silk_core_resampler_state st;
    silk_core_resampler_init(&st, 24000, 24000);
    std::vector<int16_t> out(480);
    EXPECT_EQ(silk_core_resample(&st, out.data(), in.data(), 480), 0);
    EXPECT_EQ(out, in);
}

TEST(SilkResampler, RejectsBadRatesAndUnsetStates)
{
    // The first four rows lie one step outside the limits; 8000 and 192000 themselves are accepted
    // in kPairs.
    const int32_t bad[][2] = {{7999, 16000}, {16000, 7999}, {192001, 16000}, {16000, 192001},
                              {0, 0}, {-8000, 8000}};
    const int16_t in[160] = {};
    for (const auto& r : bad) {
        silk_core_resampler_state st;
        // The pattern makes sure that the zero check_value was written by the failing set-up and
        // was not there before.
        std::memset(&st, 0x33, sizeof(st));
        EXPECT_EQ(silk_core_resampler_init(&st, r[0], r[1]), -1);
        EXPECT_EQ(st.check_value, 0);
        // Room for four samples is enough because the call must be refused before it writes
        // anything; the 9s show that it did not touch the output.
        int16_t out[4] = {9, 9, 9, 9};
        EXPECT_EQ(silk_core_resample(&st, out, in, 160), -1);
        EXPECT_EQ(out[0], 9);
    }
    // An all-zero state that was never set up must be refused as well.
    silk_core_resampler_state never;
    std::memset(&never, 0, sizeof(never));
    int16_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(silk_core_resample(&never, out, in, 4), -1);
    EXPECT_EQ(out[0], 9);
}

TEST(SilkResampler, DirectStagesHalveAndFilter)
{
    // 2x downsampler: count / 2 outputs, trailing odd sample unused, DC kept.
    int32_t s[2] = {0, 0};
    // 401 samples give 200 outputs, so out[200] keeps its sentinel. By out[199] the filter has
    // settled on the constant input, within 0.1 percent.
    std::vector<int16_t> in(401, 8000);
    std::vector<int16_t> out(201, 0x5A5A);
    silk_core_resample_down2(s, out.data(), in.data(), 401);
    EXPECT_EQ(out[200], 0x5A5A);
    EXPECT_NEAR(out[199], 8000, 8);

    // All-pole section: impulse response of y = x + a0 y[-1] + a1 y[-2] in Q8.
    int32_t ar[2] = {0, 0};
    const int16_t a[2] = {8192, -4096};  // 0.5, -0.25 in Q14
    const int16_t impulse[4] = {1, 0, 0, 0};
    int32_t y[4];
    silk_core_resample_ar2(ar, y, impulse, a, 4);
    // An input of 1 is 256 in Q8, and the next output is 0.5 * 256 = 128.
    EXPECT_EQ(y[0], 256);
    EXPECT_EQ(y[1], 128);
    EXPECT_EQ(y[2], 0);     // 0.5 * 128 - 0.25 * 256
    EXPECT_EQ(y[3], -32);   // -0.25 * 128
}

}  // namespace
