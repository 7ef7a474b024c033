// Decoder speed of our SILK codec against libopus in its SILK-only mode.
//
// A speech stream (16 kHz mono, 16-bit raw; or a speech-like signal made
// here) is turned into one SILK payload per 20 ms frame at each internal rate
// by the packet writer, with parameters that follow the speech: the filter of
// each frame is the codebook vector that whitens it best, gains follow the
// residual's level, voiced frames carry the pitch lag of the frame, and the
// pulses are the residual quantised with the gains. Our encoder codes the
// same 16 kHz speech too (20 kbit/s, complexity 2, 20 ms packets), and
// libopus encodes it (voice application, wideband, 20 kbit/s). Both decoders
// then run over their streams.
//
//   bench_silk_decoder [--speech FILE] [--write DIR]   time both, print figures
//   bench_silk_decoder --callgrind DIR                 decode the written streams
//                                                      once each, one callgrind
//                                                      dump per stream
//   bench_silk_decoder --hash DIR                      hash our whole output over
//                                                      each written stream, as
//                                                      received and with packets
//                                                      lost
#include <opus.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "codecs/silk_codec/silk_resampler.h"
#include "tests/unit/silk/silk_payload_synth.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

using Packet = std::vector<uint8_t>;

// One test signal as a list of payloads. The name also steers the code: Decoders::run picks the
// decoder from its prefix, run_hash filters by it, and write_streams uses it as a file name. It
// must hold no white space, or read_streams cannot parse it back.
struct Stream {
    std::string name;  // silk8, silk12, silk16, silk24 (packet writer), enc16 (our encoder), opus16
    int32_t rate = 0;  // output rate, Hz
    int32_t voiced = -1;  // voiced frames of our streams
    std::vector<Packet> packets;
    // Holds while each packet is one 20 ms frame: 750 packets are 15 s.
    double seconds() const { return packets.size() * 0.02; }
};

// ---------------------------------------------------------------------------
// Speech
// ---------------------------------------------------------------------------

// A speech-like 16 kHz signal: syllables of a glottal pulse train with a
// moving pitch through three moving formants, fricative noise, pauses.
std::vector<int16_t> synthetic_speech(double seconds)
{
    const int rate = 16000;
    const int n = static_cast<int>(seconds * rate);
    std::vector<int16_t> out(n);
    uint32_t seed = 0x2468ACE1u;
    double phase = 0;
    double y[3][2] = {};
    const double vowels[5][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                 {570, 840, 2410},  {300, 870, 2240}};
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Syllables last 0.25 s. One in seven is a pause, the first from 1.5 s to 1.75 s, and one
        // in five opens with 75 ms of noise. The half-sine envelope brings the level to zero at
        // the syllable borders, so the change of vowel makes no step.
        const int syllable = static_cast<int>(t / 0.25);
        const double in_syl = std::fmod(t, 0.25) / 0.25;
        const bool pause = syllable % 7 == 6;
        const bool fricative = syllable % 5 == 2 && in_syl < 0.3;
        const double env = pause ? 0.0 : std::sin(M_PI * in_syl);
        // Stays between 70 and 165 Hz, periods of about 6 to 14 ms, inside the 2 to 18 ms that
        // payloads_from_speech searches.
        const double f0 = 110 + 40 * std::sin(2 * M_PI * 0.7 * t) + 15 * in_syl;
        phase += f0 / rate;
        double excitation = 0;
        if (phase >= 1) {
            phase -= 1;
            excitation = 1.0;
        }
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<int32_t>(seed) / 2147483648.0);
        const double* v = vowels[syllable % 5];
        double s = fricative ? noise * 0.3 : excitation * 6.0 + noise * 0.02;
        double acc = 0;
        for (int k = 0; k < 3; ++k) {
            const double bw = 80 + 40 * k;
            // A two-pole resonator at the formant frequency: the pole radius r follows from the
            // bandwidth (80, 120 and 160 Hz), and y keeps the last two outputs, newest first. y
            // lives outside the sample loop, so the ringing carries on across syllables.
            const double r = std::exp(-M_PI * bw / rate);
            const double c = 2 * r * std::cos(2 * M_PI * v[k] / rate);
            const double o = s + c * y[k][0] - r * r * y[k][1];
            y[k][1] = y[k][0];
            y[k][0] = o;
            acc += o * (k == 0 ? 1.0 : 0.5);
            s = fricative ? s : s * 0.9;
        }
        out[i] = silk_sat16(static_cast<int32_t>(std::lround(acc * env * 900)));
    }
    return out;
}

// Converts in blocks of 10 ms with one resampler state throughout, so the blocks join up. From 16
// to 12 kHz, 160 samples become 120. A tail shorter than 10 ms is dropped.
std::vector<int16_t> resample(const std::vector<int16_t>& in, int32_t from, int32_t to)
{
    if (from == to) {
        return in;
    }
    silk_core_resampler_state st;
    silk_core_resampler_init(&st, from, to);
    const int32_t block_in = from / 100;
    const int32_t block_out = to / 100;
    std::vector<int16_t> out;
    std::vector<int16_t> buf(block_out);
    for (size_t pos = 0; pos + block_in <= in.size(); pos += block_in) {
        silk_core_resample(&st, buf.data(), in.data() + pos, block_in);
        out.insert(out.end(), buf.begin(), buf.end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Payloads that follow the speech
// ---------------------------------------------------------------------------

// The filters of one codebook: every first-stage vector, with the smallest
// correction of each later stage.
struct CodebookFilters {
    const silk_core_nlsf_codebook* cb = nullptr;
    std::vector<int32_t> later;             // index of each later stage
    std::vector<std::vector<int16_t>> lpc;  // per first-stage vector, Q12
};

// Finds in each later stage the vector with the least sum of squares, then decodes each
// first-stage vector together with those fixed choices. payloads_from_speech thus has to search
// the first stage alone. The nlsf array limits the order to 16.
CodebookFilters filters_of(int32_t khz, int32_t signal_type)
{
    CodebookFilters f;
    f.cb = silk_core_nlsf_codebook_for(khz, signal_type);
    const int32_t d = f.cb->order;
    f.later.assign(silk_nlsf_max_stages, 0);
    for (int32_t s = 1; s < f.cb->stage_count; ++s) {
        int64_t best = INT64_MAX;
        for (int32_t v = 0; v < f.cb->stages[s].vector_count; ++v) {
            int64_t e = 0;
            for (int32_t i = 0; i < d; ++i) {
                const int64_t c = f.cb->stages[s].vectors[v * d + i];
                e += c * c;
            }
            if (e < best) {
                best = e;
                f.later[s] = v;
            }
        }
    }
    for (int32_t v = 0; v < f.cb->stages[0].vector_count; ++v) {
        std::vector<int32_t> idx = f.later;
        idx[0] = v;
        int32_t nlsf[16];
        silk_core_nlsf_vq_decode(nlsf, f.cb, idx.data(), d);
        std::vector<int16_t> a(d);
        silk_core_nlsf_to_lpc_stable(a.data(), nlsf, d);
        f.lpc.push_back(a);
    }
    return f;
}

// Gain index whose gain (2^(1 + 0.2116 i) as a linear factor) is nearest.
int32_t gain_index_for(double gain)
{
    // Inverts the formula: a gain of 100 gives (6.64 - 1) / 0.21158 = 26.7, so index 27. Gains
    // below 1 are raised to 1, which keeps the logarithm finite for a silent subframe, and end at
    // index 0.
    const double i = (std::log2(std::max(gain, 1.0)) - 1.0) / 0.21158;
    return std::max(0, std::min(63, static_cast<int32_t>(std::lround(i))));
}

double gain_of_index(int32_t i)
{
    // The logarithm is in steps of 1/128: 2176 / 128 = 17, and 2^17 / 65536 = 2, the gain of index
    // 0. 27 plus 5201 / 65536 gives the slope of about 0.2116 octaves per index. Index 63 comes to
    // 3881, still under the cap.
    const int32_t y = std::min(27 * i + ((5201 * i) >> 16) + 2176, 3967);
    return silk_core_log2lin(y) / 65536.0;
}

// Writes one payload per whole frame by analysing the speech as an encoder would: voicing and lag,
// filter, gains, then pulses. The order matters, since the gains come from the residual of the
// chosen filter, and the pulses from that residual and the quantised gains. If the writer fails on
// a payload, the program ends.
std::vector<Packet> payloads_from_speech(const std::vector<int16_t>& x, int32_t khz,
                                         int32_t* voiced_frames)
{
    const int32_t frame = 20 * khz;
    const int32_t sub = 5 * khz;
    // Indexed by signal type, 0 voiced and 1 unvoiced. The order d is read from the first and used
    // for both, so the two codebooks of a rate must have the same order.
    const CodebookFilters filters[2] = {filters_of(khz, 0), filters_of(khz, 1)};
    const int32_t d = filters[0].cb->order;
    std::vector<Packet> out;
    *voiced_frames = 0;
    std::vector<int16_t> residual(frame);
    // The analysis looks back up to 18 ms for the lag and d samples for the filter, so the first
    // frame starts 288 + d samples in at 16 kHz.
    for (size_t start = 18 * khz + d; start + frame <= x.size(); start += frame) {
        const int16_t* s = x.data() + start;

        // Voicing and lag from the normalised autocorrelation over 2..18 ms.
        double e0 = 0;
        for (int32_t i = 0; i < frame; ++i) {
            e0 += static_cast<double>(s[i]) * s[i];
        }
        int32_t lag = 0;
        double best_corr = 0;
        for (int32_t l = 2 * khz; l <= 18 * khz; ++l) {
            double c = 0;
            double el = 0;
            for (int32_t i = 0; i < frame; ++i) {
                c += static_cast<double>(s[i]) * s[i - l];
                el += static_cast<double>(s[i - l]) * s[i - l];
            }
            // The 1.0 keeps the division defined when the frame or its past is silent. Then r is
            // 0, nothing beats best_corr, and the frame is coded as unvoiced.
            const double r = c / std::sqrt(e0 * el + 1.0);
            if (r > best_corr) {
                best_corr = r;
                lag = l;
            }
        }
        // Besides the correlation, voicing asks for a mean square above 4e4, an rms above 200, so
        // a quiet periodic frame counts as unvoiced.
        const int32_t type = best_corr > 0.55 && e0 > frame * 4e4 ? 0 : 1;

        // The first-stage vector that whitens the frame best.
        const CodebookFilters& f = filters[type];
        int32_t best_v = 0;
        double best_e = 1e300;
        for (size_t v = 0; v < f.lpc.size(); ++v) {
            // The filter's memory holds the samples before the frame, newest first. It is filled
            // afresh for each candidate so that they all start alike.
            int16_t state[16];
            for (int32_t j = 0; j < d; ++j) {
                state[j] = s[-1 - j];
            }
            silk_core_lpc_analysis(s, f.lpc[v].data(), state, residual.data(), frame, d);
            double e = 0;
            for (int32_t i = 0; i < frame; i += 2) {
                e += static_cast<double>(residual[i]) * residual[i];
            }
            if (e < best_e) {
                best_e = e;
                best_v = static_cast<int32_t>(v);
            }
        }
        // residual holds the output of the last candidate tried, so the filter runs again with the
        // chosen one before the gains and pulses read it.
        int16_t state[16];
        for (int32_t j = 0; j < d; ++j) {
            state[j] = s[-1 - j];
        }
        silk_core_lpc_analysis(s, f.lpc[best_v].data(), state, residual.data(), frame, d);

        silk_synth_frame sf;
        // Clears the fields that are not set below, such as the lag fields of an unvoiced frame,
        // so no stack contents reach the payload writer.
        std::memset(&sf, 0, sizeof(sf));
        silk_core_frame_indices& ix = sf.ix;
        ix.signal_type = type;
        ix.quant_offset_type = 0;
        for (int32_t st = 0; st < silk_nlsf_max_stages; ++st) {
            ix.nlsf_indices[st] = f.later[st];
        }
        ix.nlsf_indices[0] = best_v;
        ix.nlsf_interp_q2 = 4;
        ix.seed = static_cast<int32_t>(out.size() & 3);
        ix.vad_flag = e0 > frame * 1e4 ? 1 : 0;
        if (type == 0) {
            ++*voiced_frames;
            // Counted from the shortest lag searched, 2 ms: at 16 kHz a lag of 100 samples is
            // stored as 68. A voiced frame has best_corr above 0.55, so lag was set and the index
            // is not negative.
            ix.lag_index = lag - 2 * khz;
            ix.contour_index = khz == 8 ? 0 : 17;  // the same lag in every subframe
            ix.ltp_periodicity_index = 0;
            ix.ltp_scale_index = 0;
        }

        // Gains from the residual level of each subframe (a pulse of 1 is
        // about two thirds of the residual's rms), the first absolute, then
        // deltas the format can carry.
        int32_t running = 0;
        double gains[4];
        for (int32_t k = 0; k < 4; ++k) {
            double e = 0;
            for (int32_t i = 0; i < sub; ++i) {
                const double r = residual[k * sub + i];
                e += r * r;
            }
            const int32_t target = gain_index_for(std::sqrt(e / sub) / 0.6);
            if (k == 0) {
                running = target;
                ix.gain_indices[0] = target;
            } else {
                // running is the index that the stored deltas add up to, not the wanted one, so a
                // clipped step is caught up later. From 20 with a target of 10 the delta is -4,
                // stored as 0, and the next subframe starts from 16. Stored values run from 0 to
                // 44.
                const int32_t delta = std::max(-4, std::min(40, target - running));
                running += delta;
                ix.gain_indices[k] = delta + 4;
            }
            gains[k] = gain_of_index(running);
        }

        // Pulses: the residual (less a share of the pitch period before it
        // for voiced frames, which the long-term predictor adds back) over the
        // gain, with the decoder's pseudo-random sign flips undone.
        const int32_t offset_q10 = type == 0 ? 32 : 100;
        uint32_t rnd = static_cast<uint32_t>(ix.seed);
        for (int32_t i = 0; i < frame; ++i) {
            double r = residual[i];
            // residual holds the current frame alone, so the first lag samples have no earlier
            // period to subtract.
            if (type == 0 && i >= lag) {
                r -= 0.37 * residual[i - lag];
            }
            // The order has to mirror the decoder: step the generator, take the sign from its top
            // bit, then add the pulse. The added pulse makes later signs depend on earlier pulses,
            // so one mismatch can upset the rest of the frame. Unsigned arithmetic lets the
            // products wrap.
            rnd = rnd * 196314165u + 907633515u;
            if (static_cast<int32_t>(rnd) < 0) {
                r = -r;
            }
            const double q = r / gains[i / sub] - offset_q10 / 1024.0;
            const int32_t p = std::max(-60, std::min(60, static_cast<int32_t>(std::lround(q))));
            sf.pulses[i] = static_cast<int8_t>(p);
            rnd += static_cast<uint32_t>(p);
        }

        uint8_t buf[silk_max_payload_bytes];
        const int32_t n = silk_synth_payload(buf, sizeof(buf), khz, &sf, 1);
        if (n <= 0) {
            std::fprintf(stderr, "bench_silk_decoder: payload writer failed (%d)\n", n);
            std::exit(1);
        }
        out.emplace_back(buf, buf + n);
    }
    return out;
}

std::vector<Packet> encoder_packets(const std::vector<int16_t>& pcm16k)
{
    int32_t size = 0;
    silk_core_encoder_size(&size);
    // 8-byte words keep the state aligned, and the extra word covers a size that is not a multiple
    // of 8: 1001 bytes take 126 words.
    std::vector<uint64_t> state(static_cast<size_t>(size) / 8 + 1);
    silk_core_encoder_control c;
    silk_core_encoder_init(state.data(), &c);
    c = {16000, 16000, 320, 20000, 0, 2, 0, 0};
    std::vector<Packet> out;
    for (size_t pos = 0; pos + 320 <= pcm16k.size(); pos += 320) {
        uint8_t buf[silk_max_payload_bytes];
        // Goes in as the room in buf and comes back as the packet length, so it is set again for
        // each frame.
        int16_t n = sizeof(buf);
        if (silk_core_encode(state.data(), &c, pcm16k.data() + pos, 320, buf, &n) != 0 || n <= 0) {
            std::fprintf(stderr, "bench_silk_decoder: the encoder failed\n");
            std::exit(1);
        }
        out.emplace_back(buf, buf + n);
    }
    return out;
}

// The settings favour SILK but do not force it, so *silk_only counts the packets that came out in
// that mode, and main prints the count beside the total. A frame that yields no packet is left
// out, which also shortens the stream's seconds().
std::vector<Packet> opus_packets(const std::vector<int16_t>& pcm16k, int32_t* silk_only)
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(20000));
    opus_encoder_ctl(enc, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    opus_encoder_ctl(enc, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    std::vector<Packet> out;
    *silk_only = 0;
    uint8_t buf[1500];
    for (size_t pos = 0; pos + 320 <= pcm16k.size(); pos += 320) {
        const int32_t n = opus_encode(enc, pcm16k.data() + pos, 320, buf, sizeof(buf));
        if (n <= 0) {
            continue;
        }
        // The top five bits of the first byte hold the configuration: 0x48 >> 3 is 9, which
        // counts.
        if ((buf[0] >> 3) < 12) {  // configurations 0..11 are SILK-only
            ++*silk_only;
        }
        out.emplace_back(buf, buf + n);
    }
    opus_encoder_destroy(enc);
    return out;
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

// Decodes the whole stream once; returns a checksum of the output.
uint32_t decode_ours(const Stream& s, void* state)
{
    // Starting from a fresh state makes repeated runs do the same work.
    silk_core_decoder_init(state);
    silk_core_decoder_control control = {};
    control.api_sample_rate = s.rate;
    int16_t out[960];
    uint32_t sum = 0;
    for (const Packet& p : s.packets) {
        int16_t count = 0;
        silk_core_decode(state, &control, 0, p.data(), static_cast<int32_t>(p.size()), out, &count);
        sum = sum * 31u + static_cast<uint16_t>(out[count / 2]);
    }
    return sum;
}

uint32_t decode_opus(const Stream& s, OpusDecoder* dec)
{
    opus_decoder_ctl(dec, OPUS_RESET_STATE);
    int16_t out[960];
    uint32_t sum = 0;
    for (const Packet& p : s.packets) {
        const int n = opus_decode(dec, p.data(), static_cast<int32_t>(p.size()), out, 960, 0);
        sum = sum * 31u + static_cast<uint16_t>(out[n > 0 ? n / 2 : 0]);
    }
    return sum;
}

// Holds one decoder of each kind, created once and reused, so allocating them stays out of the
// timings. run goes by the name: streams starting with "opus" go to libopus, the rest, enc16
// included, to ours.
struct Decoders {
    std::vector<uint64_t> silk;
    OpusDecoder* opus = nullptr;
    Decoders()
    {
        int32_t size = 0;
        silk_core_decoder_size(&size);
        silk.assign(static_cast<size_t>(size) / 8 + 1, 0);
        int err = 0;
        opus = opus_decoder_create(16000, 1, &err);
    }
    ~Decoders() { opus_decoder_destroy(opus); }
    uint32_t run(const Stream& s)
    {
        return s.name.rfind("opus", 0) == 0 ? decode_opus(s, opus) : decode_ours(s, silk.data());
    }
};

// Seconds of decoding per second of audio, from repeated runs of at least
// half a second.
double cost_per_audio_second(Decoders& dec, const Stream& s)
{
    using clock = std::chrono::steady_clock;
    int runs = 0;
    volatile uint32_t sink = 0;
    const auto start = clock::now();
    double elapsed = 0;
    do {
        sink = sink + dec.run(s);
        ++runs;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
    } while (elapsed < 0.5);
    // Twenty runs over 15 s of audio in 0.6 s give 0.002, which main prints as 500 times real
    // time.
    return elapsed / (runs * s.seconds());
}

// streams.txt gets one line of name, rate and seconds per stream, and NAME.bin holds the packets,
// each behind a two-byte length. read_streams parses the same layout, so the two must change
// together. The directory has to exist already.
bool write_streams(const std::string& dir, const std::vector<Stream>& streams)
{
    FILE* list = std::fopen((dir + "/streams.txt").c_str(), "w");
    if (list == nullptr) {
        return false;
    }
    for (const Stream& s : streams) {
        std::fprintf(list, "%s %d %.2f\n", s.name.c_str(), s.rate, s.seconds());
        FILE* f = std::fopen((dir + "/" + s.name + ".bin").c_str(), "wb");
        if (f == nullptr) {
            std::fclose(list);
            return false;
        }
        for (const Packet& p : s.packets) {
            // Low byte first: a packet of 300 bytes is preceded by 2C 01. Two bytes limit a packet
            // to 65535.
            const uint8_t len[2] = {static_cast<uint8_t>(p.size() & 0xFF),
                                    static_cast<uint8_t>(p.size() >> 8)};
            std::fwrite(len, 1, 2, f);
            std::fwrite(p.data(), 1, p.size(), f);
        }
        std::fclose(f);
    }
    std::fclose(list);
    return true;
}

// Returns an empty list when streams.txt cannot be opened. A stream whose file is missing is left
// out, and a cut-off packet ends its stream with the packets before it kept. The seconds are
// parsed but not stored, since Stream works them out from the packet count.
std::vector<Stream> read_streams(const std::string& dir)
{
    std::vector<Stream> streams;
    FILE* list = std::fopen((dir + "/streams.txt").c_str(), "r");
    if (list == nullptr) {
        return streams;
    }
    char name[64];
    int rate = 0;
    double seconds = 0;
    while (std::fscanf(list, "%63s %d %lf", name, &rate, &seconds) == 3) {
        Stream s;
        s.name = name;
        s.rate = rate;
        FILE* f = std::fopen((dir + "/" + s.name + ".bin").c_str(), "rb");
        if (f == nullptr) {
            continue;
        }
        uint8_t len[2];
        while (std::fread(len, 1, 2, f) == 2) {
            Packet p(len[0] | (len[1] << 8));
            if (std::fread(p.data(), 1, p.size(), f) != p.size()) {
                break;
            }
            s.packets.push_back(p);
        }
        std::fclose(f);
        streams.push_back(s);
    }
    std::fclose(list);
    return streams;
}

// FNV-1a (64 bits) of every output sample of our decoder over the stream.
// lossy: packets are lost singly and in bursts, so that concealment, the
// fade-in after it and comfort noise run on real speech.
uint64_t output_hash(const Stream& s, void* state, bool lossy)
{
    silk_core_decoder_init(state);
    silk_core_decoder_control control = {};
    control.api_sample_rate = s.rate;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        const Packet& p = s.packets[i];
        // Single losses fall on packets 3, 10, 17 and so on, and bursts of nine on 20 to 28 of
        // each 29. The pattern depends on the index alone, so hashes can be compared between runs.
        const int32_t lost = lossy && (i % 7 == 3 || i % 29 >= 20) ? 1 : 0;
        int16_t out[960];
        int16_t count = 0;
        silk_core_decode(state, &control, lost, p.data(), static_cast<int32_t>(p.size()), out, &count);
        for (int16_t k = 0; k < count; ++k) {
            const uint16_t v = static_cast<uint16_t>(out[k]);
            h = (h ^ (v & 0xFFu)) * 1099511628211ull;
            h = (h ^ (v >> 8)) * 1099511628211ull;
        }
    }
    return h;
}

int run_hash(const std::string& dir)
{
    std::vector<Stream> streams = read_streams(dir);
    if (streams.empty()) {
        std::fprintf(stderr, "bench_silk_decoder: no streams in %s\n", dir.c_str());
        return 1;
    }
    Decoders dec;
    std::printf("output hashes (received, with losses):\n");
    for (const Stream& s : streams) {
        // Leaves out enc16 and opus16, so a change to either encoder does not alter the printed
        // hashes.
        if (s.name.rfind("silk", 0) != 0) {
            continue;
        }
        // Both calls share one state buffer. Each sets it up anew, so the order in which the
        // arguments are evaluated does not matter.
        std::printf("  %-8s %016llx %016llx\n", s.name.c_str(),
                    static_cast<unsigned long long>(output_hash(s, dec.silk.data(), false)),
                    static_cast<unsigned long long>(output_hash(s, dec.silk.data(), true)));
    }
    return 0;
}

int run_callgrind(const std::string& dir)
{
    std::vector<Stream> streams = read_streams(dir);
    if (streams.empty()) {
        std::fprintf(stderr, "bench_silk_decoder: no streams in %s\n", dir.c_str());
        return 1;
    }
    Decoders dec;
    for (const Stream& s : streams) {
        dec.run(s);  // warm the code and tables once outside the count
        // Zeroing after the warm-up and dumping right after the second run limits each dump to one
        // decode of one stream.
        CALLGRIND_ZERO_STATS;
        dec.run(s);
        CALLGRIND_DUMP_STATS_AT(s.name.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* speech_path = nullptr;
    std::string write_dir;
    // Options come in pairs with a value, so a last option without one is ignored. --callgrind and
    // --hash end the program here and work on the files that an earlier --write left.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--speech") {
            speech_path = argv[i + 1];
        } else if (opt == "--write") {
            write_dir = argv[i + 1];
        } else if (opt == "--callgrind") {
            return run_callgrind(argv[i + 1]);
        } else if (opt == "--hash") {
            return run_hash(argv[i + 1]);
        }
    }

    std::vector<int16_t> speech;
    const char* source = "speech-like signal";
    if (speech_path != nullptr) {
        speech = silk_read_raw(speech_path);
        source = "speech file";
    }
    // Less than one second, which includes a file that gave no samples, falls back to the made
    // signal. A full second also gives each of our streams some packets, which the divisions by
    // packet count below need.
    if (speech.size() < 16000) {
        speech = synthetic_speech(15.0);
        source = "speech-like signal";
    }

    std::vector<Stream> streams;
    std::printf("SILK decoder benchmark: %.1f s of %s, one 20 ms frame per payload\n",
                speech.size() / 16000.0, source);
    std::printf("%-22s %8s %8s %12s\n", "stream", "kbit/s", "voiced", "x real time");
    for (int32_t khz : {8, 12, 16, 24}) {
        Stream s;
        s.name = "silk" + std::to_string(khz);
        s.rate = 1000 * khz;
        s.packets = payloads_from_speech(resample(speech, 16000, s.rate), khz, &s.voiced);
        streams.push_back(s);
    }
    Stream encoded;
    encoded.name = "enc16";
    encoded.rate = 16000;
    encoded.packets = encoder_packets(speech);
    streams.push_back(encoded);
    int32_t silk_only = 0;
    Stream opus;
    opus.name = "opus16";
    opus.rate = 16000;
    opus.packets = opus_packets(speech, &silk_only);
    streams.push_back(opus);

    Decoders dec;
    double ours16 = 0;
    double encoded16 = 0;
    double theirs16 = 0;
    for (const Stream& s : streams) {
        size_t bytes = 0;
        for (const Packet& p : s.packets) {
            bytes += p.size();
        }
        const double cost = cost_per_audio_second(dec, s);
        if (s.name == "silk16") {
            ours16 = cost;
        } else if (s.name == "enc16") {
            encoded16 = cost;
        } else if (s.name == "opus16") {
            theirs16 = cost;
        }
        std::string label = s.name == "opus16"  ? "libopus SILK 16 kHz"
                            : s.name == "enc16" ? "ours 16 kHz, encoder"
                                                : "ours " + s.name.substr(4) + " kHz";
        const std::string voiced =
            s.voiced < 0 ? "" : std::to_string(100 * s.voiced / static_cast<int>(s.packets.size())) + "%";
        std::printf("%-22s %8.1f %8s %12.0f\n", label.c_str(), bytes * 8 / s.seconds() / 1000,
                    voiced.c_str(), 1.0 / cost);
    }
    std::printf("libopus packets in SILK-only mode: %d of %zu\n", silk_only, opus.packets.size());
    std::printf("decoding time, ours over libopus at 16 kHz: %.2f (our encoder's packets: %.2f)\n",
                ours16 / theirs16, encoded16 / theirs16);

    // Writing comes after the timing, so a directory that cannot be written still leaves the
    // figures printed.
    if (!write_dir.empty() && !write_streams(write_dir, streams)) {
        std::fprintf(stderr, "bench_silk_decoder: cannot write to %s\n", write_dir.c_str());
        return 1;
    }
    return 0;
}
