// Received SILK payloads through the codec's decode entry point: sequences of
// packets with lost flags, frames of multi-frame payloads, output rates that
// change between calls (invalid ones included). Some seeds hold packets of
// our encoder (20 and 60 ms, with redundancy), so runs start from round trips.
//
// Input: one byte choosing the first output rate, then records of
//   flags (1 byte: bit 0 lost, bit 1 change the output rate to rate byte),
//   [rate byte when bit 1], length (2 bytes, little endian), payload bytes.
// The output buffer is exactly the caller's room (rate / 50 samples), so any
// write past it is caught by the address sanitizer.
#include "codecs/silk_codec/silk_interface.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int32_t kRates[] = {8000,  12000, 16000, 24000, 11025, 22050, 32000, 44100,
                          48000, 8001,  47999, 4000,  96000, 0,     -16000};

int32_t rate_of(uint8_t b)
{
    return kRates[b % (sizeof(kRates) / sizeof(kRates[0]))];
}

// Samples the caller must offer for one call at this rate.
size_t room_of(int32_t rate)
{
    if (rate > 48000) {
        return static_cast<size_t>(rate / 50);
    }
    return rate >= 8000 ? static_cast<size_t>(rate / 50) : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    int32_t state_size = 0;
    silk_core_decoder_size(&state_size);
    void* state = std::malloc(static_cast<size_t>(state_size));
    silk_core_decoder_init(state);
    silk_core_decoder_control control = {};
    control.api_sample_rate = rate_of(data[0]);

    size_t pos = 1;
    int calls = 0;
    while (pos < size && calls < 200) {
        const uint8_t flags = data[pos++];
        if ((flags & 2) && pos < size) {
            control.api_sample_rate = rate_of(data[pos++]);
        }
        size_t length = 0;
        if (pos + 2 <= size) {
            length = data[pos] | (static_cast<size_t>(data[pos + 1]) << 8);
            pos += 2;
        }
        length = length % 1100;
        if (length > size - pos) {
            length = size - pos;
        }
        // Exactly-sized copy of the payload: reads past it are caught too.
        std::vector<uint8_t> payload(data + pos, data + pos + length);
        pos += length;

        const int32_t lost = flags & 1;
        int frames = 0;
        do {
            const size_t room = room_of(control.api_sample_rate);
            std::vector<int16_t> out(room);
            int16_t count = -1;
            const int32_t code = silk_core_decode(state, &control, lost, payload.data(),
                                                  static_cast<int32_t>(payload.size()), out.data(),
                                                  &count);
            if (count < 0 || static_cast<size_t>(count) > room) {
                std::abort();
            }
            if (code == 0 && count != control.api_sample_rate / 50) {
                std::abort();
            }
            ++calls;
            ++frames;
            // A lost call does not advance through a payload: call once.
        } while (lost == 0 && control.more_internal_frames == 1 && frames < 6);
        if (frames > 5) {
            std::abort();  // at most five frames come from one payload
        }
    }
    std::free(state);
    return 0;
}
