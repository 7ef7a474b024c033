// Counts the symbols our SILK encoder writes for speech: encodes each raw
// 16-bit mono file (at the rate given) with 20 ms packets at several bit
// rates, reads every packet's frame back and prints the counts of the
// absolute gain index by signal type, of the lag index and of every NLSF
// stage index, one line per table: NAME count0 count1 ...
//
//   symbol_stats RATE FILE...
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_range_coder.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int32_t rate = std::atoi(argv[1]);
    const int32_t khz = rate / 1000;
    const char* band = khz == 8 ? "nb" : "wb";
    const char* lag_name = khz == 8 ? "lag_nb" : khz == 12 ? "lag_mb" : khz == 16 ? "lag_wb" : "lag_swb";
    std::map<std::string, std::vector<long>> counts;
    auto count = [&](const std::string& name, int32_t size, int32_t symbol) {
        auto& v = counts[name];
        if (v.empty())
            v.assign(static_cast<size_t>(size), 0);
        if (symbol >= 0 && symbol < size)
            ++v[static_cast<size_t>(symbol)];
    };
    for (int a = 2; a < argc; ++a) {
        std::vector<int16_t> pcm;
        FILE* f = std::fopen(argv[a], "rb");
        if (!f)
            return 1;
        int16_t s;
        while (std::fread(&s, 2, 1, f) == 1)
            pcm.push_back(s);
        std::fclose(f);
        for (int32_t bit_rate : {12000, 20000, 32000}) {
            int32_t size = 0;
            silk_core_encoder_size(&size);
            std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1);
            silk_core_encoder_control c;
            silk_core_encoder_init(enc.data(), &c);
            c = {rate, rate, rate / 50, bit_rate, 0, 2, 0, 0};
            const size_t n = static_cast<size_t>(rate / 50);
            for (size_t p = 0; p + n <= pcm.size(); p += n) {
                uint8_t packet[1024];
                int16_t bytes = sizeof packet;
                if (silk_core_encode(enc.data(), &c, &pcm[p], static_cast<int32_t>(n), packet, &bytes) != 0 ||
                    bytes <= 0)
                    continue;
                silk_core_range_coder rc;
                silk_core_rc_decoder_init(&rc, packet, bytes);
                silk_core_frame_indices ix;
                int32_t fs = 0;
                int32_t pulses[480];
                silk_core_read_frame_indices(&rc, &ix, &fs, 1, 0, pulses);
                if (rc.error != 0 || fs != khz)
                    continue;
                const int32_t st = ix.signal_type;
                count(st == 0 ? "gain_voiced" : "gain_unvoiced", 64, ix.gain_indices[0]);
                if (st == 0)
                    count(lag_name, 16 * khz + 1, ix.lag_index);
                const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(khz, st);
                for (int32_t k = 0; k < cb->stage_count; ++k) {
                    count(std::string("nlsf_") + band + (st == 0 ? "_voiced_" : "_unvoiced_") + std::to_string(k),
                          cb->stages[k].vector_count, ix.nlsf_indices[k]);
                }
            }
        }
    }
    for (const auto& [name, v] : counts) {
        std::printf("%s", name.c_str());
        for (long c : v)
            std::printf(" %ld", c);
        std::printf("\n");
    }
    return 0;
}
