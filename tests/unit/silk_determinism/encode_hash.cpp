// Prints a hash of the SILK encoder's bytes, and of the decoder's output for
// them, for a fixed input at every
// internal rate and complexity (with packets of 20 and 60 ms, in-band
// redundancy, and a change of complexity half-way, so that each quantiser also
// starts from the other's state), so that builds with different options can be
// compared.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "codecs/silk_codec/silk_interface.h"

int main()
{
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&](uint8_t b) { hash = (hash ^ b) * 1099511628211ull; };
    for (int32_t rate : {8000, 12000, 16000, 24000, 48000}) {
        for (int32_t complexity : {0, 1, 2}) {
            for (int32_t packet_ms : {20, 60}) {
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
                c = {rate, rate > 24000 ? 24000 : rate, rate * packet_ms / 1000, 24000, 5, complexity, 1, 0};
                std::vector<int16_t> pcm(static_cast<size_t>(rate / 50));
                double phase = 0;
                uint32_t seed = 5;
                int64_t n = 0;
                for (int call = 0; call < 60; ++call) {
                    if (call == 30) {
                        c.complexity = (complexity + 2) % 3;
                    }
                    for (auto& x : pcm) {
                        const double t = static_cast<double>(n++) / rate;
                        phase += 2 * M_PI * (120 + 30 * std::sin(2 * M_PI * 0.5 * t)) / rate;
                        seed = seed * 1664525u + 1013904223u;
                        // Integer-rounded samples: the same in every build.
                        const int32_t noise = static_cast<int32_t>(seed >> 22) - 512;
                        x = static_cast<int16_t>(std::lround(8000 * std::sin(phase) * std::sin(M_PI * t)) + noise);
                    }
                    uint8_t bytes[1024];
                    int16_t count = sizeof bytes;
                    const int32_t code = silk_core_encode(enc.data(), &c, pcm.data(), static_cast<int32_t>(pcm.size()),
                                                          bytes, &count);
                    mix(static_cast<uint8_t>(code));
                    for (int16_t i = 0; i < count; ++i)
                        mix(bytes[i]);
                    if (code == 0 && count > 0) {
                        int16_t out[48 * 100];
                        int16_t got = 0;
                        // Every seventh packet is lost, so concealment is compared too.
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
            }
        }
    }
    std::printf("%016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}
