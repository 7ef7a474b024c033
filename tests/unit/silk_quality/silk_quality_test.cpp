// The SILK codec on speech: bit rate against the target in the long run and
// in the first 100 ms after a pause, segmental SNR and log-spectral distance
// as bit rate and complexity rise, and against libopus in its SILK mode at
// the same spent rate (libopus only as a comparison).
//
// Speech, at 16 kHz: espeak-ng in two voices, the recorded voice samples of
// alsa-utils, and a held-out human voice: recorded Canadian French prompts of
// asterisk-core-sounds-fr-g722 (decoded with ffmpeg): a speaker that the
// speech the codec's tables and rate map were derived on does not hold, in a
// language it holds only as espeak-ng's synthetic voice. In CI a missing tool
// or sample fails the test.
//
// Measures, on the output aligned to the reference:
// - log-spectral distance (dB) over 20 ms frames of speech, 100 Hz to
//   5.6 kHz, against the plain input for both codecs: blind to phase, it
//   treats both alike and is the verdict against libopus;
// - segmental SNR over the same frames, both signals high-passed at 300 Hz
//   without phase shift first: the encoder's input high-pass (a cut-off near
//   the pitch) turns the phase of the fundamental, which no listener hears
//   but a waveform SNR counts in full. A waveform SNR is fair only against
//   the input as each decoder's own fixed output filter leaves it: ours ends
//   in a high-pass near 50 Hz, which turns the phase of the low harmonics
//   and alone would hold the segmental SNR below 18 dB; libopus's decoder
//   has none. Against libopus it is printed in both forms.
#include <gtest/gtest.h>
#include <opus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_tables.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

using Pcm = std::vector<int16_t>;

// A folder of the test's own for the speech files, removed when the test
// program ends.
struct WorkDir {
    std::string path = "/tmp";
    bool made = false;
    WorkDir()
    {
        char tmpl[] = "/tmp/parlevox-silk-quality.XXXXXX";
        if (mkdtemp(tmpl) != nullptr) {
            path = tmpl;
            made = true;
        }
    }
    ~WorkDir()
    {
        std::error_code ignored;
        if (made)
            std::filesystem::remove_all(path, ignored);
    }
};

const std::string& work_dir()
{
    static const WorkDir dir;
    return dir.path;
}

bool run(const std::string& cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

// The raw 16 kHz samples of a sound file, converted with sox; a G.722 file
// is first decoded with ffmpeg. Empty when a tool or the file is missing.
Pcm speech_file(const std::string& path)
{
    const std::string w = work_dir();
    std::string wav = path;
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".g722") == 0) {
        wav = w + "/decoded.wav";
        if (!run("ffmpeg -nostdin -hide_banner -loglevel error -y -f g722 -i " + path + " -ar 16000 -ac 1 " + wav))
            return {};
    }
    const std::string raw = w + "/part.raw";
    if (!run("sox -R " + wav + " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw))
        return {};
    return silk_read_raw(raw);
}

// One kind of speech: its recordings or utterances, each with the pauses it
// has of its own.
struct Sample {
    std::string name;
    std::vector<Pcm> parts;
    Pcm joined() const
    {
        Pcm all;
        for (const Pcm& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

// The four samples, made once; empty when anything is missing. The last is
// a human voice that neither the other samples nor the speech the codec's
// tables were trained on (tools/silk_tables/corpus.sh) hold: a Canadian
// French speaker's recorded prompts from asterisk-core-sounds-fr-g722.
const std::vector<Sample>& samples()
{
    static std::vector<Sample> all;
    static bool made = false;
    if (made)
        return all;
    made = true;
    const std::string w = work_dir();
    const char* text =
        "The quick brown fox jumps over the lazy dog. A telephone call carries the voice of one person "
        "to another, far away, in real time. Please leave a message after the tone.";
    std::vector<Sample> made_samples;
    for (const char* voice : {"en-us", "en+f3"}) {
        const std::string wav = w + "/" + voice + ".wav";
        if (!run(std::string("espeak-ng -v ") + voice + " -s 150 -w " + wav + " \"" + text + "\""))
            return all;
        made_samples.push_back({std::string("espeak-ng ") + voice, {speech_file(wav)}});
    }
    Sample alsa{"alsa-utils voice", {}};
    for (const char* name : {"Front_Left", "Front_Right", "Front_Center", "Rear_Left", "Rear_Right",
                             "Rear_Center", "Side_Left", "Side_Right"})
        alsa.parts.push_back(speech_file(std::string("/usr/share/sounds/alsa/") + name + ".wav"));
    made_samples.push_back(alsa);
    Sample french{"fr-CA prompts (held out)", {}};
    for (const char* name : {"vm-options", "dir-intro"})
        french.parts.push_back(speech_file(std::string("/usr/share/asterisk/sounds/fr_CA_f_June/") + name + ".g722"));
    made_samples.push_back(french);
    for (const Sample& s : made_samples)
        for (const Pcm& p : s.parts)
            if (p.empty())
                return all;
    all = made_samples;
    return all;
}

// The synthetic voices and the alsa-utils voice, joined.
const Pcm& corpus()
{
    static Pcm pcm;
    if (pcm.empty() && !samples().empty())
        for (size_t i = 0; i + 1 < samples().size(); ++i) {
            const Pcm part = samples()[i].joined();
            pcm.insert(pcm.end(), part.begin(), part.end());
        }
    return pcm;
}

// The input through our decoder's output high-pass at 16 kHz.
Pcm through_output_filter(const Pcm& in)
{
    Pcm out(in.size());
    int32_t state[2] = {0, 0};
    silk_core_biquad(in.data(), silk_hp_num_q13, silk_hp_den_q13[silk_core_rate_index(16)], state, out.data(),
                     static_cast<int32_t>(in.size()));
    return out;
}

const Pcm& corpus_through_output_filter()
{
    static Pcm pcm;
    if (pcm.empty())
        pcm = through_output_filter(corpus());
    return pcm;
}

struct Result {
    double kbps = 0;
    std::vector<int> packet_bytes;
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
        r.packet_bytes.push_back(count);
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
        r.packet_bytes.push_back(n > 0 ? n : 0);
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

// Hann-windowed DFT terms of the LSD's bins, 100 Hz .. 5.6 kHz in 25 Hz steps.
constexpr int lsd_frame = 320, lsd_first_bin = 4, lsd_last_bin = 224;
const std::vector<double>& lsd_terms()
{
    static std::vector<double> t;
    if (t.empty()) {
        for (int k = lsd_first_bin; k <= lsd_last_bin; ++k)
            for (int i = 0; i < lsd_frame; ++i) {
                const double win = 0.5 - 0.5 * std::cos(2 * M_PI * i / lsd_frame);
                const double ph = 2 * M_PI * k * i / (2.0 * lsd_frame);
                t.push_back(win * std::cos(ph));
                t.push_back(-win * std::sin(ph));
            }
    }
    return t;
}

// The power (dB) of one frame's bins.
std::vector<double> spectrum_db(const int16_t* x)
{
    const std::vector<double>& t = lsd_terms();
    std::vector<double> db;
    size_t j = 0;
    for (int k = lsd_first_bin; k <= lsd_last_bin; ++k) {
        double re = 0, im = 0;
        for (int i = 0; i < lsd_frame; ++i, j += 2) {
            re += x[i] * t[j];
            im += x[i] * t[j + 1];
        }
        db.push_back(10 * std::log10(re * re + im * im + 1e3));
    }
    return db;
}

// in: the reference; out: a decoder's output.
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
    const int N = lsd_frame;
    for (size_t p = 0; p + N <= n; p += N) {
        double sx = 0, se = 0;
        for (int i = 0; i < N; ++i) {
            sx += x[p + i] * x[p + i];
            se += (x[p + i] - y[p + i]) * (x[p + i] - y[p + i]);
        }
        if (sx < 1e5 * N)  // below about -40 dB of full scale: a pause
            continue;
        q.seg_snr += std::fmin(35.0, std::fmax(-10.0, 10 * std::log10((sx + 1) / (se + 1))));
        // Spectra of the unfiltered frames.
        const std::vector<double> px = spectrum_db(&in[p]), py = spectrum_db(&aligned[p]);
        double d2 = 0;
        for (size_t k = 0; k < px.size(); ++k)
            d2 += (px[k] - py[k]) * (px[k] - py[k]);
        q.lsd += std::sqrt(d2 / static_cast<double>(px.size()));
        ++segments;
    }
    q.seg_snr /= std::max(segments, 1);
    q.lsd /= std::max(segments, 1);
    return q;
}

class SilkQuality : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (samples().empty())
            FAIL() << "no speech: espeak-ng, sox, ffmpeg, alsa-utils' samples and asterisk-core-sounds-fr-g722 "
                      "are needed";
    }
};

// Measured on this corpus, pauses included: 92, 94, 94, 94, 93 and 91 % of
// the target.
TEST_F(SilkQuality, BitRateFollowsTheTarget)
{
    for (int32_t target : {10000, 15000, 20000, 25000, 30000, 40000}) {
        const Result r = ours(corpus(), target, 2);
        const double ratio = r.kbps * 1000 / target;
        std::printf("target %5d bit/s: %.1f kbit/s (%.0f %%)\n", target, r.kbps, 100 * ratio);
        EXPECT_NEAR(ratio, 1.0, 0.1) << target;
    }
}

// The worst 100 ms of 20 ms packets, in kbit/s.
double worst_100_ms(const std::vector<int>& bytes)
{
    int worst = 0;
    for (size_t i = 0; i + 5 <= bytes.size(); ++i)
        worst = std::max(worst, bytes[i] + bytes[i + 1] + bytes[i + 2] + bytes[i + 3] + bytes[i + 4]);
    return worst * 8 / 100.0;
}

// Every utterance and recording of the samples, each with its own pauses and
// followed by 300 ms of silence, in 20 ms packets: no 100 ms after a pause
// (nor any other 100 ms) may run above 1.5 times the target, and the long run
// stays within a tenth of it. Measured at 12, 20 and 32 kbit/s: the worst
// 100 ms at 1.41, 1.40 and 1.36 times the target, the long run at 93, 93 and
// 92 % of it (pauses cost less than speech, and nothing is saved up in them).
// libopus's figures at the same target are printed beside ours.
TEST_F(SilkQuality, NoBurstAtSpeechOnsets)
{
    Pcm speech;
    for (const Sample& s : samples())
        for (const Pcm& p : s.parts) {
            speech.insert(speech.end(), p.begin(), p.end());
            speech.insert(speech.end(), 4800, 0);
        }
    for (int32_t target : {12000, 20000, 32000}) {
        const Result a = ours(speech, target, 2);
        const Result b = libopus(speech, target, 10);
        for (const Result* r : {&a, &b}) {
            const double worst = worst_100_ms(r->packet_bytes);
            std::printf("target %5d bit/s, %-7s: worst 100 ms %.1f kbit/s (%.2f x), largest packet %d bytes, "
                        "long run %.2f kbit/s (%.0f %%)\n",
                        target, r == &a ? "ours" : "libopus", worst, worst * 1000 / target,
                        *std::max_element(r->packet_bytes.begin(), r->packet_bytes.end()), r->kbps,
                        r->kbps * 100000 / target);
        }
        EXPECT_LE(worst_100_ms(a.packet_bytes) * 1000, 1.5 * target) << target;
        EXPECT_NEAR(a.kbps * 1000 / target, 1.0, 0.1) << target;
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
    // finer NLSFs): measured 11.64 and 12.04 dB, LSD 6.89 and 5.30 dB.
    EXPECT_LT(high.lsd, low.lsd - 1.0);
    EXPECT_GT(high.seg_snr, low.seg_snr);
}

// libopus at the rate our encoder spends, not at the same target: libopus's
// target is searched until it spends within 2 % of ours.
Result libopus_spending(const Pcm& in, double kbps)
{
    int32_t target = static_cast<int32_t>(kbps * 1000);
    Result best;
    for (int i = 0; i < 8; ++i) {
        Result r = libopus(in, target, 10);
        if (best.out.empty() || std::fabs(r.kbps - kbps) < std::fabs(best.kbps - kbps))
            best = r;
        if (std::fabs(r.kbps / kbps - 1) < 0.01)
            break;
        target = static_cast<int32_t>(target * kbps / r.kbps);
    }
    return best;
}

// At 20 kbit/s, per sample, the log-spectral distance decides: ours must not
// be above libopus's on the held-out voice nor on the mean of the samples,
// nor more than 0.5 dB above it on any one sample. Measured, ours against
// libopus: espeak-ng en-us 5.83 and 5.54 dB, en+f3 5.29 and 5.40 dB, the
// alsa-utils voice 4.48 and 4.77 dB, the held-out voice 4.64 and 4.82 dB;
// the mean 5.06 and 5.13 dB.
TEST_F(SilkQuality, NoWorseThanLibopusAtTheSameSpentRate)
{
    double ours_sum = 0, theirs_sum = 0;
    for (const Sample& s : samples()) {
        const Pcm in = s.joined();
        const Result a = ours(in, 20000, 2);
        const Result b = libopus_spending(in, a.kbps);
        ASSERT_NEAR(b.kbps / a.kbps, 1.0, 0.02) << s.name;
        const Quality own = measure(through_output_filter(in), a.out);
        const Quality plain = measure(in, a.out);
        const Quality theirs = measure(in, b.out);
        std::printf("%-26s ours    %.2f kbit/s: LSD %.2f dB, segmental SNR %.2f dB (own filter), %.2f dB (plain)\n",
                    s.name.c_str(), a.kbps, plain.lsd, own.seg_snr, plain.seg_snr);
        std::printf("%-26s libopus %.2f kbit/s: LSD %.2f dB, segmental SNR %.2f dB (own filter and plain)\n",
                    s.name.c_str(), b.kbps, theirs.lsd, theirs.seg_snr);
        EXPECT_LE(plain.lsd, theirs.lsd + 0.5) << s.name;
        if (&s == &samples().back()) {
            EXPECT_LE(plain.lsd, theirs.lsd) << s.name;
        }
        ours_sum += plain.lsd;
        theirs_sum += theirs.lsd;
    }
    const double n = static_cast<double>(samples().size());
    std::printf("mean LSD: ours %.2f dB, libopus %.2f dB\n", ours_sum / n, theirs_sum / n);
    EXPECT_LE(ours_sum, theirs_sum);
}

}  // namespace
