// Received G.729 payloads through the adapter: parse, decode and concealment,
// on a codec allocated, opened, closed and freed for every input.
#include "codecs/g729_adapter.h"

#include <pjlib.h>
#include <pjmedia.h>

#include <cstdint>
#include <vector>

namespace {

// Holds the library state that outlives a single input: the pool factory backs the endpoint, and
// the endpoint holds the registered codec factory.
struct Setup {
    pj_caching_pool cp;
    pjmedia_endpt *endpt = nullptr;
    pjmedia_codec_factory *factory = nullptr;
    pjmedia_codec_info info;

    Setup()
    {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&cp, nullptr, 0);
        pjmedia_endpt_create2(&cp.factory, nullptr, 0, &endpt);
        g729_adapter_init(endpt);
        // The list head is only a sentinel, so its next entry is the first registered factory; on
        // this fresh endpoint that is the adapter's.
        factory = pjmedia_endpt_get_codec_mgr(endpt)->factory_list.next;
        unsigned count = 1;
        factory->op->enum_info(factory, &count, &info);
    }
};

// Output room in bytes: 160 holds one 10 ms frame of 80 samples, 320 holds two and fills pcm
// exactly, 159 is one byte short of a frame.
const unsigned kRooms[] = {160, 320, 159, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    if (size < 1)
        return 0;
    // With four rooms the low two bits decide: 0x85 gives index 1, so 320 bytes, and its top bit
    // turns concealment off below.
    const unsigned room = kRooms[data[0] % (sizeof(kRooms) / sizeof(kRooms[0]))];
    std::vector<uint8_t> payload(data + 1, data + size);

    pjmedia_codec *codec = nullptr;
    if (s.factory->op->alloc_codec(s.factory, &s.info, &codec) != PJ_SUCCESS)
        return 0;
    pjmedia_codec_param param;
    s.factory->op->default_attr(s.factory, &s.info, &param);
    param.setting.plc = data[0] & 0x80 ? 0 : 1;
    codec->op->open(codec, &param);

    pjmedia_frame frames[16];
    // Goes in as the capacity of frames and comes back as the number parsed.
    unsigned count = 16;
    pj_timestamp ts;
    ts.u64 = 8000;
    codec->op->parse(codec, payload.data(), payload.size(), &ts, &count, frames);
    pj_int16_t pcm[160];
    for (unsigned i = 0; i < count; ++i) {
        pjmedia_frame out{};
        out.buf = pcm;
        codec->op->decode(codec, &frames[i], room, &out);
        if (out.size > room)
            __builtin_trap();
    }
    // Skips parse, so decode also meets lengths that parse would have split.
    pjmedia_frame whole{}, out{};
    whole.buf = payload.data();
    whole.size = payload.size();
    out.buf = pcm;
    codec->op->decode(codec, &whole, room, &out);
    out = pjmedia_frame{};
    out.buf = pcm;
    codec->op->recover(codec, room, &out);
    if (out.size > room)
        __builtin_trap();

    // Every other input leaves the codec open for the free to close.
    if (data[0] & 1)
        codec->op->close(codec);
    s.factory->op->dealloc_codec(s.factory, codec);
    return 0;
}
