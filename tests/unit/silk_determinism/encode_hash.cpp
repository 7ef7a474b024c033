// Prints a hash of the SILK encoder's bytes, and of the decoder's output for
// them, so that builds with different options can be compared.
//
//   encode_hash SPEECH_DIR
//
// SPEECH_DIR holds speech_RATE.raw (16-bit mono at each API rate, with
// pauses). Every configuration below codes both that speech and a synthetic
// tone, at each complexity, in packets of 20 and 60 ms, with in-band
// redundancy and a change of complexity half-way (so that each quantiser also
// starts from the other's state); every seventh packet is lost at the
// decoder. The configurations cover each internal rate (the first internal
// rate follows the bit rate, so each row's rate is also checked), several API
// rates, discontinuous transmission, and a bit-rate change that moves the
// internal rate during the stream.
//
// The last line says whether this processor ran the vector paths.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_encoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

struct Config {
    int32_t api_rate;
    int32_t max_internal;
    int32_t bit_rate;
    int32_t dtx;
    int32_t first_khz;    // internal rate the first configuration must pick
    int32_t later_rate;   // bit rate from the second half on (0: unchanged)
};

const Config configs[] = {
    {8000, 8000, 12000, 0, 8, 0},
    {12000, 12000, 16000, 1, 12, 0},
    {16000, 16000, 20000, 0, 16, 0},
    {24000, 24000, 32000, 1, 24, 0},
    {32000, 16000, 12000, 0, 12, 0},
    {44100, 24000, 18000, 1, 16, 0},
    {48000, 24000, 40000, 0, 24, 0},
    // Starts at 12 kHz; the higher rate switches it up in the next pause.
    {48000, 16000, 11000, 1, 12, 24000},
};

uint64_t hash = 1469598103934665603ull;
void mix(uint8_t b) { hash = (hash ^ b) * 1099511628211ull; }

// Integer-rounded samples of a gliding tone with noise: the same in every build.
std::vector<int16_t> tone(int32_t rate, int32_t samples)
{
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    double phase = 0;
    uint32_t seed = 5;
    for (int32_t n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / rate;
        phase += 2 * M_PI * (120 + 30 * std::sin(2 * M_PI * 0.5 * t)) / rate;
        seed = seed * 1664525u + 1013904223u;
        const int32_t noise = static_cast<int32_t>(seed >> 22) - 512;
        pcm[static_cast<size_t>(n)] =
            static_cast<int16_t>(std::lround(8000 * std::sin(phase) * std::sin(M_PI * t)) + noise);
    }
    return pcm;
}

struct Coverage {
    int32_t first_khz = 0;  // internal rate after the first call
    int32_t last_khz = 0;   // and after the last
    int dtx_calls = 0;      // calls that ended in discontinuous transmission
    int khz_seen[25] = {};  // calls coded at each internal rate
};

// Codes the input in 20 ms calls and decodes each packet.
Coverage run(const Config& cfg, const std::vector<int16_t>& input, int32_t complexity, int32_t packet_ms)
{
    const int32_t rate = cfg.api_rate;
    int32_t size = 0;
    silk_core_encoder_size(&size);
    std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1);
    silk_core_encoder_control c;
    silk_core_encoder_init(enc.data(), &c);
    silk_core_decoder_size(&size);
    std::vector<uint64_t> dec(static_cast<size_t>(size) / 8 + 1);
    silk_core_decoder_init(dec.data());
    silk_core_decoder_control dc{};
    dc.api_sample_rate = rate;
    c = {rate, cfg.max_internal, rate * packet_ms / 1000, cfg.bit_rate, 5, complexity, 1, cfg.dtx};
    const size_t block = static_cast<size_t>(rate / 50);
    const int calls = static_cast<int>(input.size() / block);
    Coverage cov;
    const auto* st = reinterpret_cast<const silk_core_encoder_state*>(enc.data());
    for (int call = 0; call < calls; ++call) {
        if (call == calls / 2) {
            c.complexity = (complexity + 2) % 3;
            if (cfg.later_rate != 0) {
                c.bit_rate = cfg.later_rate;
            }
        }
        uint8_t bytes[1024];
        int16_t count = sizeof bytes;
        const int32_t code = silk_core_encode(enc.data(), &c, input.data() + call * block,
                                              static_cast<int32_t>(block), bytes, &count);
        if (call == 0) {
            cov.first_khz = st->internal_khz;
        }
        cov.khz_seen[st->internal_khz]++;
        cov.dtx_calls += st->in_dtx;
        mix(static_cast<uint8_t>(code));
        mix(static_cast<uint8_t>(count));
        for (int16_t i = 0; i < count; ++i) {
            mix(bytes[i]);
        }
        if (code == 0 && count > 0) {
            int16_t out[48 * 100];
            int16_t got = 0;
            const int32_t lost = call % 7 == 6;
            int frames = 0;
            do {
                mix(static_cast<uint8_t>(silk_core_decode(dec.data(), &dc, lost, bytes, count, out, &got)));
                for (int16_t i = 0; i < got; ++i) {
                    mix(static_cast<uint8_t>(out[i]));
                    mix(static_cast<uint8_t>(out[i] >> 8));
                }
            } while (dc.more_internal_frames != 0 && ++frames < 5);
        }
    }
    cov.last_khz = st->internal_khz;
    mix(static_cast<uint8_t>(cov.last_khz));
    return cov;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: encode_hash SPEECH_DIR\n");
        return 2;
    }
    int status = 0;
    int khz_seen[25] = {};
    int dtx_calls = 0;
    auto fail = [&](const Config& cfg, const char* what) {
        std::fprintf(stderr, "encode_hash: %d Hz at %d bit/s: %s\n", cfg.api_rate, cfg.bit_rate, what);
        status = 1;
    };
    for (const Config& cfg : configs) {
        const std::string path = std::string(argv[1]) + "/speech_" + std::to_string(cfg.api_rate) + ".raw";
        const std::vector<int16_t> speech = silk_read_raw(path);
        if (speech.size() < static_cast<size_t>(cfg.api_rate)) {
            std::fprintf(stderr, "encode_hash: no speech in %s\n", path.c_str());
            return 2;
        }
        const std::vector<int16_t> inputs[2] = {tone(cfg.api_rate, cfg.api_rate * 6 / 5), speech};
        for (const std::vector<int16_t>& input : inputs) {
            const bool is_speech = &input == &inputs[1];
            for (int32_t complexity : {0, 1, 2}) {
                for (int32_t packet_ms : {20, 60}) {
                    const Coverage cov = run(cfg, input, complexity, packet_ms);
                    for (int k = 0; k < 25; ++k) {
                        khz_seen[k] += cov.khz_seen[k];
                    }
                    dtx_calls += cov.dtx_calls;
                    if (cov.first_khz != cfg.first_khz) {
                        fail(cfg, "another first internal rate");
                    }
                    if (is_speech && cfg.dtx != 0 && cov.dtx_calls == 0) {
                        fail(cfg, "the pauses never went into discontinuous transmission");
                    }
                    if (is_speech && cfg.later_rate != 0 && cov.last_khz == cov.first_khz) {
                        fail(cfg, "the bit-rate change never moved the internal rate");
                    }
                }
            }
        }
    }
    std::fprintf(stderr, "calls coded at 8, 12, 16, 24 kHz: %d, %d, %d, %d; in discontinuous transmission: %d\n",
                 khz_seen[8], khz_seen[12], khz_seen[16], khz_seen[24], dtx_calls);
    std::printf("%016llx\n", static_cast<unsigned long long>(hash));
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
    std::printf(silk_cpu_has_avx2() ? "vector paths: run\n" : "vector paths: not run (no AVX2 here)\n");
#else
    std::printf("vector paths: not built\n");
#endif
    return status;
}
