// The SILK encoder through its encode entry point: control records of any
// value (changed between calls), input blocks of any length and content, any
// output room; every packet produced goes through the decoder (round trip).
//
// Input: records of
//   flags (1 byte: bit 0 take a new control record, bit 1 a room byte follows),
//   [control record: 8 bytes, see below], [room byte],
//   block length in 10 ms (1 byte, 0..10, an odd length when above 10),
//   then samples are drawn from the following bytes (repeated when short).
// Control record bytes: API rate, maximum internal rate, packet size, bit
// rate, loss, complexity, FEC flag, DTX flag; each picks from a list that
// holds the valid values and a few invalid ones.
// Input and output buffers are exactly sized, so a read or write past them is
// caught by the address sanitizer.
#include "codecs/silk_codec/silk_interface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int32_t kApiRates[] = {8000, 12000, 16000, 24000, 32000, 44100, 48000, 22050, 0};
const int32_t kInternalRates[] = {8000, 12000, 16000, 24000, 11025, 48000};
const int32_t kPacketMs[] = {20, 40, 60, 80, 100, 10, 30, 0};
const int32_t kBitRates[] = {5000, 8000, 12000, 20000, 30000, 40000, 64000, 100000, 100001, -5, 2147483647};
const int32_t kLoss[] = {0, 1, 5, 10, 30, 100, -5, 101};
const int32_t kComplexity[] = {0, 1, 2, 3, -1};
const int32_t kFlags[] = {0, 1, 2, -1};

template <size_t N>
int32_t pick(const int32_t (&list)[N], uint8_t b)
{
    return list[b % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t enc_size = 0, dec_size = 0;
    silk_core_encoder_size(&enc_size);
    silk_core_decoder_size(&dec_size);
    void* enc = std::malloc(static_cast<size_t>(enc_size));
    void* dec = std::malloc(static_cast<size_t>(dec_size));
    silk_core_encoder_control control;
    silk_core_encoder_init(enc, &control);
    silk_core_decoder_init(dec);
    control = {16000, 16000, 320, 20000, 0, 2, 0, 0};
    silk_core_decoder_control dc = {};
    size_t room = 1024;

    size_t pos = 0;
    int calls = 0;
    while (pos < size && calls < 120) {
        ++calls;
        const uint8_t flags = data[pos++];
        if ((flags & 1) && pos + 8 <= size) {
            const uint8_t* c = data + pos;
            control.api_sample_rate = pick(kApiRates, c[0]);
            control.max_internal_sample_rate = pick(kInternalRates, c[1]);
            const int32_t api = control.api_sample_rate > 0 ? control.api_sample_rate : 16000;
            control.packet_size = pick(kPacketMs, c[2]) * api / 1000;
            control.bit_rate = pick(kBitRates, c[3]);
            control.packet_loss_percentage = pick(kLoss, c[4]);
            control.complexity = pick(kComplexity, c[5]);
            control.use_inband_fec = pick(kFlags, c[6]);
            control.use_dtx = pick(kFlags, c[7]);
            pos += 8;
        }
        if ((flags & 2) && pos < size) {
            room = data[pos++] * 5u;
        }
        if (pos >= size) {
            break;
        }
        const uint8_t tens = data[pos++];
        const int32_t api = control.api_sample_rate > 0 ? control.api_sample_rate : 16000;
        size_t n = static_cast<size_t>(api / 100) * (tens % 11);
        if (tens > 200) {
            n += 7;  // not whole 10 ms
        }
        std::vector<int16_t> pcm(n);
        for (size_t i = 0; i < n; ++i) {
            if (pos < size) {
                const size_t j = pos + 2 * (i % 64);
                const uint8_t lo = data[j < size ? j : size - 1];
                const uint8_t hi = data[j + 1 < size ? j + 1 : size - 1];
                pcm[i] = static_cast<int16_t>(lo | (hi << 8));
            }
        }
        pos += 128;
        std::vector<uint8_t> out(room);
        int16_t count = static_cast<int16_t>(room > 32767 ? 32767 : room);
        const int16_t capacity = count;
        silk_core_encode(enc, &control, pcm.empty() ? nullptr : pcm.data(), static_cast<int32_t>(n),
                         out.empty() ? nullptr : out.data(), &count);
        if (count < 0 || count > capacity) {
            std::abort();
        }
        if (count > 0) {
            dc.api_sample_rate = api;
            int frames = 0;
            do {
                std::vector<int16_t> decoded(static_cast<size_t>(api / 50));
                int16_t samples = 0;
                silk_core_decode(dec, &dc, 0, out.data(), count, decoded.data(), &samples);
                if (samples < 0 || static_cast<size_t>(samples) > decoded.size()) {
                    std::abort();
                }
            } while (dc.more_internal_frames == 1 && ++frames < 5);
        }
    }
    std::free(enc);
    std::free(dec);
    return 0;
}
