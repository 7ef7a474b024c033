// Received opus payloads through the adapter's parse, the jitter buffer's
// copy, decode and concealment. The first input byte picks the output room.
#include "codecs/opus_adapter.h"

#include <pjlib.h>
#include <pjmedia.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Setup {
    pj_caching_pool cp;
    pjmedia_endpt *endpt = nullptr;
    pjmedia_codec_factory *factory = nullptr;
    pjmedia_codec *codec = nullptr;
    unsigned frame_room = 0;  // bytes of a frame the jitter buffer keeps

    Setup()
    {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&cp, nullptr, 0);
        pjmedia_endpt_create2(&cp.factory, nullptr, 0, &endpt);
        opus_adapter_init(endpt);
        pjmedia_codec_mgr *mgr = pjmedia_endpt_get_codec_mgr(endpt);
        factory = mgr->factory_list.next;
        pjmedia_codec_info info;
        unsigned count = 1;
        factory->op->enum_info(factory, &count, &info);
        factory->op->alloc_codec(factory, &info, &codec);
        pjmedia_codec_param param;
        factory->op->default_attr(factory, &info, &param);
        frame_room = param.info.max_rx_frame_size;
        codec->op->open(codec, &param);
    }
};

// Room sizes the stream hands to decode and recover, in bytes.
const unsigned kRooms[] = {640, 1920, 320, 11520, 2};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Setup s;
    if (size < 1)
        return 0;
    const unsigned room = kRooms[data[0] % (sizeof(kRooms) / sizeof(kRooms[0]))];
    std::vector<uint8_t> payload(data + 1, data + size);

    pjmedia_frame frames[16];
    unsigned count = 16;
    pj_timestamp ts;
    ts.u64 = 96000;
    if (s.codec->op->parse(s.codec, payload.data(), payload.size(), &ts, &count, frames) != PJ_SUCCESS)
        count = 0;

    static pj_int16_t pcm[5760];
    for (unsigned i = 0; i < count; ++i) {
        // The jitter buffer keeps at most max_rx_frame_size bytes of a frame.
        const size_t kept = frames[i].size < s.frame_room ? frames[i].size : s.frame_room;
        std::vector<uint8_t> copy(static_cast<uint8_t *>(frames[i].buf), static_cast<uint8_t *>(frames[i].buf) + kept);
        pjmedia_frame in{}, out{};
        in.buf = copy.data();
        in.size = copy.size();
        in.bit_info = frames[i].bit_info & 0xFFFF;
        out.buf = pcm;
        s.codec->op->decode(s.codec, &in, room, &out);
        if (out.size > room)
            __builtin_trap();
    }

    // The same bytes arriving as a jitter-buffer frame.
    pjmedia_frame in{}, out{};
    in.buf = payload.data();
    in.size = payload.size();
    out.buf = pcm;
    s.codec->op->decode(s.codec, &in, room, &out);
    if (out.size > room)
        __builtin_trap();

    out = pjmedia_frame{};
    out.buf = pcm;
    s.codec->op->recover(s.codec, room, &out);
    if (out.size > room)
        __builtin_trap();
    return 0;
}
