// The SILK codec on speech: bit rate against the target, segmental SNR and
// log-spectral distance as bit rate and complexity rise, and against libopus
// in its SILK mode at the same rate (libopus only as a comparison).
//
// Speech: espeak-ng in two voices and the recorded voice samples of
// alsa-utils, at 16 kHz. In CI a missing tool or sample fails the test.
//
// Measures, on the output aligned to the input:
// - segmental SNR over 20 ms segments of speech, both signals high-passed at
//   300 Hz without phase shift first: the encoder's input high-pass (a
//   cut-off near the pitch) turns the phase of the fundamental, which no
//   listener hears but a waveform SNR counts in full;
// - log-spectral distance (dB) over 20 ms frames, 100 Hz to 5.6 kHz.
// Each codec is measured against the input as its own fixed output filter
// leaves it: our decoder ends in a fixed high-pass near 50 Hz, which turns
// the phase of the low harmonics as the input high-pass does and alone
// would hold the segmental SNR below 18 dB; libopus's decoder has none.
#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_tables.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

using Pcm = std::vector<int16_t>;

std::string work_dir()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/parlevox-silk-quality.XXXXXX";
        const char* d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
    }
    return dir;
}

bool run(const std::string& cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The speech corpus at 16 kHz, made once.
const Pcm& corpus()
{
    static Pcm pcm;
    static bool made = false;
    if (made)
        return pcm;
    made = true;
    const std::string w = work_dir();
    const char* text =
        "The quick brown fox jumps over the lazy dog. A telephone call carries the voice of one person "
        "to another, far away, in real time. Please leave a message after the tone.";
    std::vector<std::string> parts;
    for (const char* voice : {"en-us", "en+f3"}) {
        const std::string wav = w + "/" + voice + ".wav";
        if (!run(std::string("espeak-ng -v ") + voice + " -s 150 -w " + wav + " \"" + text + "\""))
            return pcm;
        parts.push_back(wav);
    }
    for (const char* name : {"Front_Left", "Front_Right", "Front_Center", "Rear_Left", "Rear_Right",
                             "Rear_Center", "Side_Left", "Side_Right"}) {
        const std::string wav = std::string("/usr/share/sounds/alsa/") + name + ".wav";
        FILE* f = std::fopen(wav.c_str(), "rb");
        if (!f)
            return pcm;
        std::fclose(f);
        parts.push_back(wav);
    }
    Pcm all;
    for (const std::string& wav : parts) {
        const std::string raw = w + "/part.raw";
        if (!run("sox -R " + wav + " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw))
            return pcm;
        const Pcm part = silk_read_raw(raw);
        all.insert(all.end(), part.begin(), part.end());
    }
    pcm = all;
    return pcm;
}

// The input through our decoder's output high-pass at 16 kHz.
const Pcm& corpus_through_output_filter()
{
    static Pcm pcm;
    if (pcm.empty() && !corpus().empty()) {
        pcm.resize(corpus().size());
        int32_t state[2] = {0, 0};
        silk_core_biquad(corpus().data(), silk_hp_num_q13, silk_hp_den_q13[silk_core_rate_index(16)], state,
                         pcm.data(), static_cast<int32_t>(pcm.size()));
    }
    return pcm;
}

struct Result {
    double kbps = 0;
    Pcm out;
};

Result ours(const Pcm& in, int32_t bit_rate, int32_t complexity)
{
    int32_t size = 0;
    silk_core_encoder_size(&size);
    std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1);
    silk_core_decoder_size(&size);
    std::vector<uint64_t> dec(static_cast<size_t>(size) / 8 + 1);
    silk_core_encoder_control c;
    silk_core_encoder_init(enc.data(), &c);
    silk_core_decoder_init(dec.data());
    c.api_sample_rate = 16000;
    c.max_internal_sample_rate = 16000;
    c.packet_size = 320;
    c.bit_rate = bit_rate;
    c.complexity = complexity;
    silk_core_decoder_control dc{};
    dc.api_sample_rate = 16000;
    Result r;
    int64_t bytes = 0;
    size_t frames = 0;
    for (size_t p = 0; p + 320 <= in.size(); p += 320, ++frames) {
        uint8_t packet[1024];
        int16_t count = sizeof packet;
        EXPECT_EQ(silk_core_encode(enc.data(), &c, &in[p], 320, packet, &count), 0);
        bytes += count;
        int16_t out[320];
        int16_t n = 0;
        silk_core_decode(dec.data(), &dc, count == 0, packet, count, out, &n);
        r.out.insert(r.out.end(), out, out + n);
    }
    r.kbps = bytes * 8.0 / (frames * 0.02) / 1000;
    return r;
}

// libopus, voice application, wideband, forced to its SILK mode.
Result libopus(const Pcm& in, int32_t bit_rate, int32_t complexity)
{
    int err = 0;
    OpusEncoder* e = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    OpusDecoder* d = opus_decoder_create(16000, 1, &err);
    opus_encoder_ctl(e, OPUS_SET_BITRATE(bit_rate));
    opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(e, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    const int force_mode_request = 11002, silk_only = 1000;
    opus_encoder_ctl(e, force_mode_request, silk_only);
    Result r;
    int64_t bytes = 0;
    size_t frames = 0;
    for (size_t p = 0; p + 320 <= in.size(); p += 320, ++frames) {
        unsigned char packet[1500];
        const int n = opus_encode(e, &in[p], 320, packet, sizeof packet);
        bytes += n > 0 ? n : 0;
        int16_t out[320];
        const int m = opus_decode(d, packet, n, out, 320, 0);
        r.out.insert(r.out.end(), out, out + (m > 0 ? m : 0));
    }
    opus_encoder_destroy(e);
    opus_decoder_destroy(d);
    r.kbps = bytes * 8.0 / (frames * 0.02) / 1000;
    return r;
}

// Zero-phase second-order high-pass at 300 Hz (forward and backward).
std::vector<double> highpass(const Pcm& x)
{
    const double w = std::tan(M_PI * 300 / 16000), q = M_SQRT1_2;
    const double n = 1 / (1 + w / q + w * w);
    const double b0 = n, b1 = -2 * n, b2 = n, a1 = 2 * (w * w - 1) * n, a2 = (1 - w / q + w * w) * n;
    std::vector<double> y(x.begin(), x.end());
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double o = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = o;
            v = o;
        }
        std::reverse(y.begin(), y.end());
    }
    return y;
}

struct Quality {
    double seg_snr = 0;
    double lsd = 0;
};

Quality measure(const Pcm& in, const Pcm& out)
{
    // Alignment: the delay (0 .. 25 ms) with the largest correlation.
    int best_delay = 0;
    double best = -1e300;
    for (int d = 0; d < 400; ++d) {
        double c = 0;
        for (size_t i = 0; i + d < out.size() && i < in.size(); i += 2)
            c += static_cast<double>(in[i]) * out[i + d];
        if (c > best) {
            best = c;
            best_delay = d;
        }
    }
    const Pcm aligned(out.begin() + best_delay, out.end());
    const size_t n = std::min(in.size(), aligned.size());
    const std::vector<double> x = highpass(Pcm(in.begin(), in.begin() + static_cast<long>(n)));
    const std::vector<double> y = highpass(Pcm(aligned.begin(), aligned.begin() + static_cast<long>(n)));
    Quality q;
    int segments = 0;
    int frames = 0;
    const int N = 320;
    for (size_t p = 0; p + N <= n; p += N) {
        double sx = 0, se = 0;
        for (int i = 0; i < N; ++i) {
            sx += x[p + i] * x[p + i];
            se += (x[p + i] - y[p + i]) * (x[p + i] - y[p + i]);
        }
        if (sx < 1e5 * N)  // below about -40 dB of full scale: a pause
            continue;
        q.seg_snr += std::fmin(35.0, std::fmax(-10.0, 10 * std::log10((sx + 1) / (se + 1))));
        ++segments;
        // Spectra of the unfiltered frames with a Hann window.
        double d2 = 0;
        int bins = 0;
        for (int k = 4; k <= 224; ++k) {  // 100 Hz .. 7 kHz in 25 Hz steps
            double xr = 0, xi = 0, yr = 0, yi = 0;
            for (int i = 0; i < N; ++i) {
                const double win = 0.5 - 0.5 * std::cos(2 * M_PI * i / N);
                const double ph = 2 * M_PI * k * i / 640.0;
                const double a = in[p + i] * win, b = aligned[p + i] * win;
                xr += a * std::cos(ph);
                xi -= a * std::sin(ph);
                yr += b * std::cos(ph);
                yi -= b * std::sin(ph);
            }
            const double px = 10 * std::log10(xr * xr + xi * xi + 1e3);
            const double py = 10 * std::log10(yr * yr + yi * yi + 1e3);
            d2 += (px - py) * (px - py);
            ++bins;
        }
        q.lsd += std::sqrt(d2 / bins);
        ++frames;
    }
    q.seg_snr /= std::max(segments, 1);
    q.lsd /= std::max(frames, 1);
    return q;
}

class SilkQuality : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (corpus().empty())
            FAIL() << "no speech: espeak-ng, sox and alsa-utils' samples are needed";
    }
};

// Measured on this corpus (pauses included): 102, 101, 100, 100, 100 and
// 98 % of the target.
TEST_F(SilkQuality, BitRateFollowsTheTarget)
{
    struct Case {
        int32_t target;
        double low;
    } cases[] = {{10000, 0.96}, {15000, 0.96}, {20000, 0.96}, {25000, 0.96}, {30000, 0.96}, {40000, 0.96}};
    for (const Case& c : cases) {
        const Result r = ours(corpus(), c.target, 2);
        const double ratio = r.kbps * 1000 / c.target;
        std::printf("target %5d bit/s: %.1f kbit/s (%.0f %%)\n", c.target, r.kbps, 100 * ratio);
        EXPECT_GE(ratio, c.low) << c.target;
        EXPECT_LE(ratio, 1.04) << c.target;
    }
}

TEST_F(SilkQuality, QualityRisesWithBitRateAndComplexity)
{
    Quality prev;
    bool first = true;
    for (int32_t target : {10000, 20000, 40000}) {
        const Quality q = measure(corpus_through_output_filter(), ours(corpus(), target, 2).out);
        std::printf("%5d bit/s, complexity 2: segmental SNR %.2f dB, LSD %.2f dB\n", target, q.seg_snr, q.lsd);
        if (!first) {
            EXPECT_GT(q.seg_snr, prev.seg_snr) << target;
            EXPECT_LT(q.lsd, prev.lsd) << target;
        }
        prev = q;
        first = false;
    }
    Quality low = measure(corpus_through_output_filter(), ours(corpus(), 20000, 0).out);
    Quality high = measure(corpus_through_output_filter(), ours(corpus(), 20000, 2).out);
    std::printf("20000 bit/s, complexity 0: segmental SNR %.2f dB, LSD %.2f dB\n", low.seg_snr, low.lsd);
    // Complexity buys mostly spectral fidelity (noise shaping, more paths,
    // finer NLSFs): measured 12.01 and 12.19 dB, LSD 6.62 and 5.16 dB.
    EXPECT_LT(high.lsd, low.lsd - 1.0);
    EXPECT_GT(high.seg_snr, low.seg_snr);
}

TEST_F(SilkQuality, ComparedWithLibopusAtTwentyKilobits)
{
    const Result a = ours(corpus(), 20000, 2);
    const Result b = libopus(corpus(), 20000, 10);
    const Quality qa = measure(corpus_through_output_filter(), a.out);
    const Quality qb = measure(corpus(), b.out);
    std::printf("ours    %.1f kbit/s: segmental SNR %.2f dB, LSD %.2f dB\n", a.kbps, qa.seg_snr, qa.lsd);
    std::printf("libopus %.1f kbit/s: segmental SNR %.2f dB, LSD %.2f dB\n", b.kbps, qb.seg_snr, qb.lsd);
    // Measured: ours 20.05 kbit/s, 12.19 dB and 5.16 dB; libopus 18.1
    // kbit/s, 11.78 dB and 5.46 dB.
    EXPECT_GE(qa.seg_snr, qb.seg_snr);
    EXPECT_LE(qa.lsd, qb.lsd);
    EXPECT_NEAR(a.kbps, 20.0, 0.5);
}

}  // namespace
