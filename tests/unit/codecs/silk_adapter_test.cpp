/*
 * Runs the SILK adapter through the function tables of its pjmedia factory and codecs, and
 * compares its sound with that of the core decoder called directly. Synthetic payloads go through
 * parse, which splits them into frames, and then through decode frame by frame, while the
 * reference decodes the same payloads whole. Both sides carry decoder state from one payload to
 * the next, so payloads must reach them in the same order. The encoder tests send generated tones
 * the other way and decode the packets again. Codecs opened through the fixture are closed and
 * handed back to the factory when the test ends.
 */
#include "media_fixture.h"

#include "codecs/silk_adapter.h"
#include "codecs/silk_codec/silk_interface.h"
#include "../silk/silk_payload_synth.h"

#include <string>
#include <vector>

namespace {

class SilkAdapter : public MediaFixture {
protected:
    void SetUp() override
    {
        // The base part comes first because the adapter registers with the endpoint it provides.
        MediaFixture::SetUp();
        ASSERT_EQ(silk_adapter_init(endpt_), PJ_SUCCESS);
        factory_ = factory_named("SILK");
        ASSERT_NE(factory_, nullptr);
    }

    void TearDown() override
    {
        // Each codec is closed before it goes back to the factory, and all of this happens while
        // the base fixture is still up.
        for (pjmedia_codec *c : codecs_) {
            c->op->close(c);
            factory_->op->dealloc_codec(factory_, c);
        }
        MediaFixture::TearDown();
    }

    pjmedia_codec_info info_at(unsigned rate, const char *name = "SILK", unsigned channels = 1)
    {
        pjmedia_codec_info info{};
        info.type = PJMEDIA_TYPE_AUDIO;
        // The payload type stays 107 at every rate, although the factory lists other numbers for
        // the other rates. The lookups tested here therefore succeed by name, rate and channel
        // count.
        info.pt = 107;
        info.encoding_name = pj_str(const_cast<char *>(name));
        info.clock_rate = rate;
        info.channel_cnt = channels;
        return info;
    }

    // The codec is remembered for TearDown, so a test may close and reopen it but must not
    // deallocate it.
    pjmedia_codec *open_codec(unsigned rate)
    {
        pjmedia_codec_info info = info_at(rate);
        pjmedia_codec *codec = nullptr;
        EXPECT_EQ(factory_->op->alloc_codec(factory_, &info, &codec), PJ_SUCCESS);
        pjmedia_codec_param param;
        factory_->op->default_attr(factory_, &info, &param);
        EXPECT_EQ(codec->op->open(codec, &param), PJ_SUCCESS);
        codecs_.push_back(codec);
        return codec;
    }

    // Parses one payload and decodes the frames parse hands out (all, or only
    // those whose index is in `keep`); returns the samples.
    std::vector<pj_int16_t> receive(pjmedia_codec *codec, std::vector<pj_uint8_t> &payload, pj_uint64_t ts,
                                    unsigned keep_mask = 0xFF)
    {
        pjmedia_frame frames[8];
        // On input count is the room in frames, on return the number of frames found.
        unsigned count = PJ_ARRAY_SIZE(frames);
        pj_timestamp t;
        t.u64 = ts;
        EXPECT_EQ(codec->op->parse(codec, payload.data(), payload.size(), &t, &count, frames), PJ_SUCCESS);
        std::vector<pj_int16_t> pcm;
        for (unsigned k = 0; k < count; ++k) {
            // Bit k stands for frame k, so 0b101 decodes frames 0 and 2 and passes over frame 1 as
            // if it had been lost.
            if (!(keep_mask & (1u << k)))
                continue;
            // 480 samples are 20 ms at 24000 Hz, the highest rate, so one frame fits at each of
            // the four rates.
            pj_int16_t out[480];
            pjmedia_frame o{};
            o.buf = out;
            EXPECT_EQ(codec->op->decode(codec, &frames[k], sizeof out, &o), PJ_SUCCESS);
            // The frame size counts bytes, two for each sample.
            pcm.insert(pcm.end(), out, out + o.size / 2);
        }
        return pcm;
    }

    pjmedia_codec_factory *factory_ = nullptr;
    std::vector<pjmedia_codec *> codecs_;
};

// A payload of `count` random frames at 16 kHz.
std::vector<pj_uint8_t> payload(int32_t count, uint32_t seed)
{
    silk_synth_frame frames[5];
    for (int32_t i = 0; i < count; ++i)
        frames[i] = silk_synth_random(16, i == 0, &seed);
    std::vector<pj_uint8_t> out(1024);
    const int32_t n = silk_synth_payload(out.data(), 1024, 16, frames, count);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// The codec's own decoder at an API rate, beside the adapter's.
struct ReferenceDecoder {
    explicit ReferenceDecoder(unsigned rate) : state(65536)
    {
        silk_core_decoder_init(state.data());
        control.api_sample_rate = static_cast<int32_t>(rate);
    }
    std::vector<unsigned char> state;
    silk_core_decoder_control control{};
};

// The whole payload through the codec's own interface, every frame kept.
std::vector<pj_int16_t> reference(ReferenceDecoder &ref, const std::vector<pj_uint8_t> &p)
{
    std::vector<pj_int16_t> pcm;
    // Each call gets the whole payload again and returns the next frame, and the decoder reports
    // through control whether more remain. That flag describes the call just made, so the loop
    // tests it at the end. A payload of 3 frames at 16 kHz takes three calls and gives 960
    // samples.
    do {
        pj_int16_t out[480];
        int16_t n = 0;
        silk_core_decode(ref.state.data(), &ref.control, 0, p.data(), static_cast<int32_t>(p.size()), out, &n);
        pcm.insert(pcm.end(), out, out + n);
    } while (ref.control.more_internal_frames == 1);
    return pcm;
}

// Names match in any letter case. A rate between the supported ones, such as 10000, is refused
// here, although default_attr accepts it.
TEST_F(SilkAdapter, AcceptsSilkAtItsFourRatesOnly)
{
    struct Case {
        const char *name;
        unsigned rate;
        unsigned channels;
        pj_status_t want;
    } cases[] = {
        {"SILK", 8000, 1, PJ_SUCCESS},   {"silk", 12000, 1, PJ_SUCCESS},
        {"Silk", 16000, 1, PJ_SUCCESS},  {"SILK", 24000, 1, PJ_SUCCESS},
        {"SILK", 32000, 1, PJMEDIA_CODEC_EUNSUP}, {"SILK", 16000, 2, PJMEDIA_CODEC_EUNSUP},
        {"opus", 16000, 1, PJMEDIA_CODEC_EUNSUP}, {"SILK", 10000, 1, PJMEDIA_CODEC_EUNSUP},
    };
    for (const Case &c : cases) {
        pjmedia_codec_info info = info_at(c.rate, c.name, c.channels);
        EXPECT_EQ(factory_->op->test_alloc(factory_, &info), c.want) << c.name << " " << c.rate;
    }
}

// A rate between two rows takes the next higher one: 10000 gets the settings of 12000, and 20000
// those of 24000.
TEST_F(SilkAdapter, DefaultsFollowTheRowOfTheClockRate)
{
    struct Case {
        unsigned rate;
        unsigned clock;
        unsigned bps;
    } cases[] = {{8000, 8000, 20000}, {10000, 12000, 30000}, {12000, 12000, 30000},
                 {16000, 16000, 30000}, {20000, 24000, 40000}, {24000, 24000, 40000}};
    for (const Case &c : cases) {
        pjmedia_codec_info info = info_at(c.rate);
        pjmedia_codec_param p;
        ASSERT_EQ(factory_->op->default_attr(factory_, &info, &p), PJ_SUCCESS);
        EXPECT_EQ(p.info.clock_rate, c.clock);
        EXPECT_EQ(p.info.avg_bps, c.bps);
        EXPECT_EQ(p.info.max_bps, 64000u);
        EXPECT_EQ(p.info.frm_ptime, 20);
        EXPECT_EQ(p.setting.frm_per_pkt, 1);
        EXPECT_EQ(p.setting.vad, 0u);
        EXPECT_EQ(p.setting.plc, 0u);
        EXPECT_EQ(p.setting.dec_fmtp.cnt, 0);
        // Whole payloads reach the decoder, whatever their length.
        EXPECT_EQ(p.info.max_rx_frame_size, 1024u);
    }
}

TEST_F(SilkAdapter, ListsTheRatesFromTheHighestWithinTheRoomGiven)
{
    pjmedia_codec_info info[8];
    unsigned count = 8;
    ASSERT_EQ(factory_->op->enum_info(factory_, &count, info), PJ_SUCCESS);
    ASSERT_EQ(count, 4u);
    const unsigned rates[] = {24000, 16000, 12000, 8000};
    const unsigned pts[] = {108, 107, 100, 96};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(std::string(info[i].encoding_name.ptr, info[i].encoding_name.slen), "SILK");
        EXPECT_EQ(info[i].clock_rate, rates[i]);
        EXPECT_EQ(info[i].pt, pts[i]);
    }
    // With room for two, the list is cut after 24000 and 16000. No room at all is an error, not an
    // empty list.
    count = 2;
    ASSERT_EQ(factory_->op->enum_info(factory_, &count, info), PJ_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(info[1].clock_rate, 16000u);
    count = 0;
    EXPECT_EQ(factory_->op->enum_info(factory_, &count, info), PJ_EINVAL);
}

TEST_F(SilkAdapter, DecodesOneFrameAndConcealsACorruptOne)
{
    pjmedia_codec *codec = open_codec(16000);
    std::vector<pj_uint8_t> p = payload(1, 7);
    EXPECT_EQ(receive(codec, p, 0).size(), 320u);
    // Bytes that are no valid payload must still pass parse and give a full 20 ms, 320 samples, so
    // playback keeps its timing.
    std::vector<pj_uint8_t> junk(40, 0xFF);
    EXPECT_EQ(receive(codec, junk, 320).size(), 320u);

    // Room for less than one frame is refused.
    pjmedia_frame frames[1];
    unsigned count = 1;
    pj_timestamp ts{};
    ASSERT_EQ(codec->op->parse(codec, p.data(), p.size(), &ts, &count, frames), PJ_SUCCESS);
    pj_int16_t out[480];
    pjmedia_frame o{};
    o.buf = out;
    // One frame needs 320 samples or 640 bytes, so 638 is short by a single sample.
    EXPECT_EQ(codec->op->decode(codec, &frames[0], 638, &o), PJMEDIA_CODEC_EPCMTOOSHORT);
}

TEST_F(SilkAdapter, ServesEveryFrameOfMultiFramePayloads)
{
    pjmedia_codec *codec = open_codec(16000);
    ReferenceDecoder ref(16000);

    const std::vector<std::vector<pj_uint8_t>> packets = {payload(2, 3), payload(1, 5), payload(3, 9),
                                                          payload(5, 11), payload(1, 13)};
    pj_uint64_t ts = 0;
    // The payload is copied because receive takes a writable vector.
    for (auto p : packets) {
        pjmedia_frame frames[8];
        unsigned count = 8;
        pj_timestamp t;
        t.u64 = ts;
        ASSERT_EQ(codec->op->parse(codec, p.data(), p.size(), &t, &count, frames), PJ_SUCCESS);
        const std::vector<pj_int16_t> want = reference(ref, p);
        EXPECT_EQ(count * 320, want.size());
        // This parses the payload a second time, after the call that supplied count, so parsing
        // alone must not advance the decoder.
        EXPECT_EQ(receive(codec, p, ts), want);
        // The timestamp moves on by the samples of each payload: 0, 640, 960, 1920 and 3520 for
        // the five here.
        ts += 320 * count;
    }
}

// The media stream's own calling pattern: frames through its jitter buffer,
// decode given no timestamp. A payload lost on the way never reaches decode;
// the next one decodes as the reference does without it.
TEST_F(SilkAdapter, MultiFramePayloadsThroughTheStreamsReceivePathEqualTheReference)
{
    pjmedia_codec *codec = open_codec(16000);
    pjmedia_codec_info info = info_at(16000);
    pjmedia_codec_param param;
    factory_->op->default_attr(factory_, &info, &param);
    StreamReceiver stream(pool_, codec, param, false);
    ReferenceDecoder ref(16000);

    const unsigned frame_counts[] = {2, 1, 3, 5, 2, 4};
    const std::size_t lost = 4;
    pj_uint32_t ts = 0;
    for (std::size_t n = 0; n < PJ_ARRAY_SIZE(frame_counts); ++n) {
        SCOPED_TRACE(n);
        const unsigned frames = frame_counts[n];
        const std::vector<pj_uint8_t> p = payload(static_cast<int32_t>(frames), static_cast<uint32_t>(41 + 2 * n));
        // Advanced before the loss check, so a lost payload still uses up its time. The lost one
        // covers 3520 to 4160, and the last payload is then put at 4160, leaving a gap of 640
        // samples.
        ts += 320 * frames;
        if (n == lost)
            continue;
        ASSERT_EQ(stream.put(p, ts - 320 * frames), frames);
        std::vector<pj_int16_t> got;
        for (unsigned k = 0; k < frames; ++k) {
            const std::vector<pj_int16_t> pcm = stream.get();
            got.insert(got.end(), pcm.begin(), pcm.end());
        }
        // The reference is not given the lost payload either, so both decoders go from the fourth
        // payload straight to the last.
        EXPECT_EQ(got, reference(ref, p));
    }
}

TEST_F(SilkAdapter, AFrameNeverDeliveredLeavesTheNextPayloadIntact)
{
    pjmedia_codec *codec = open_codec(16000);
    ReferenceDecoder ref(16000);

    // Frames 1 of the first and 0 of the second payload are lost on the way.
    std::vector<pj_uint8_t> a = payload(3, 21), b = payload(2, 23), c = payload(1, 25);
    // The reference decodes every frame, including those the adapter is never asked for. Equal
    // samples later on show that a skipped frame still advances the adapter's decoder.
    const std::vector<pj_int16_t> ra = reference(ref, a);
    const std::vector<pj_int16_t> rb = reference(ref, b);
    const std::vector<pj_int16_t> rc = reference(ref, c);

    std::vector<pj_int16_t> got = receive(codec, a, 0, 0b101);
    ASSERT_EQ(got.size(), 640u);
    EXPECT_EQ(std::vector<pj_int16_t>(got.begin(), got.begin() + 320),
              std::vector<pj_int16_t>(ra.begin(), ra.begin() + 320));
    // The third frame of a came after its lost second frame: it is a's own.
    EXPECT_EQ(std::vector<pj_int16_t>(got.begin() + 320, got.end()),
              std::vector<pj_int16_t>(ra.begin() + 640, ra.end()));
    // Payload a covers 960 samples and b another 640, which gives the start times 960 and 1600.
    EXPECT_EQ(receive(codec, b, 960, 0b10), std::vector<pj_int16_t>(rb.begin() + 320, rb.end()));
    EXPECT_EQ(receive(codec, c, 1600), rc);
}

// Two codecs hear the same payload and are then reset by different routes, one by close and open,
// the other by open alone. A route that kept old state would make them differ on the next payload.
TEST_F(SilkAdapter, ReopeningStartsFromFreshStates)
{
    pjmedia_codec *codec = open_codec(16000);
    pjmedia_codec *fresh = open_codec(16000);
    std::vector<pj_uint8_t> p = payload(2, 31);
    receive(codec, p, 0);
    pjmedia_codec_info info = info_at(16000);
    pjmedia_codec_param param;
    factory_->op->default_attr(factory_, &info, &param);
    ASSERT_EQ(codec->op->close(codec), PJ_SUCCESS);
    ASSERT_EQ(codec->op->open(codec, &param), PJ_SUCCESS);
    // Opening twice without a close also starts afresh.
    receive(fresh, p, 0);
    ASSERT_EQ(fresh->op->open(fresh, &param), PJ_SUCCESS);
    std::vector<pj_uint8_t> q = payload(1, 33);
    EXPECT_EQ(receive(codec, q, 0), receive(fresh, q, 0));
}

// 20 ms of a voiced sound at the clock rate.
std::vector<pj_int16_t> voice(unsigned rate, unsigned samples, unsigned offset)
{
    std::vector<pj_int16_t> pcm(samples);
    for (unsigned i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i + offset) / rate;
        pcm[i] = static_cast<pj_int16_t>(6000 * std::sin(2 * M_PI * 150 * t) + 3000 * std::sin(2 * M_PI * 450 * t));
    }
    return pcm;
}

pj_status_t encode(pjmedia_codec *codec, std::vector<pj_int16_t> &pcm, unsigned room, pjmedia_frame &out,
                   std::vector<pj_uint8_t> &buf)
{
    // The extra byte gives the frame a real buffer even when room is 0. The output frame points
    // into buf, so the caller has to keep buf alive and unresized while using it.
    buf.assign(room < 70000 ? room + 1 : 70000, 0);
    pjmedia_frame in{};
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = pcm.data();
    in.size = pcm.size() * 2;
    out = pjmedia_frame{};
    out.buf = buf.data();
    return codec->op->encode(codec, &in, room, &out);
}

TEST_F(SilkAdapter, EncodesOnePacketPerFrameAtEveryRate)
{
    for (unsigned rate : {8000u, 12000u, 16000u, 24000u}) {
        pjmedia_codec *codec = open_codec(rate);
        // One decoder serves all ten packets of a rate, since each packet builds on the state left
        // by those before.
        ReferenceDecoder dec(rate);
        for (unsigned f = 0; f < 10; ++f) {
            // A fiftieth of the rate is 20 ms: 160, 240, 320 or 480 samples.
            std::vector<pj_int16_t> pcm = voice(rate, rate / 50, f * rate / 50);
            pjmedia_frame out;
            std::vector<pj_uint8_t> buf;
            ASSERT_EQ(encode(codec, pcm, 1000, out, buf), PJ_SUCCESS) << rate;
            ASSERT_GT(out.size, 0u) << rate;
            pjmedia_frame frames[8];
            unsigned count = PJ_ARRAY_SIZE(frames);
            pj_timestamp t{};
            EXPECT_EQ(codec->op->parse(codec, out.buf, out.size, &t, &count, frames), PJ_SUCCESS);
            EXPECT_EQ(count, 1u) << rate;
            pj_int16_t pcm_out[480];
            int16_t n = 0;
            EXPECT_EQ(silk_core_decode(dec.state.data(), &dec.control, 0, static_cast<const uint8_t *>(out.buf),
                                       static_cast<int32_t>(out.size), pcm_out, &n),
                      0);
            EXPECT_EQ(n, static_cast<int16_t>(rate / 50));
        }
    }
}

TEST_F(SilkAdapter, EncodeRoomAndInputChecks)
{
    pjmedia_codec *codec = open_codec(16000);
    struct Case {
        unsigned room;
        // The large rooms lie around the limits of 16-bit counts. Cut to 16 bits, 65536 would turn
        // into 0 and 65537 into 1, and 40000 would be negative if signed, yet each of them must
        // count as ample room. A refused frame reports size 0.
        pj_status_t want;
    } cases[] = {{10, PJMEDIA_CODEC_EFRMTOOSHORT}, {0, PJMEDIA_CODEC_EFRMTOOSHORT}, {32767, PJ_SUCCESS},
                 {40000, PJ_SUCCESS}, {65536, PJ_SUCCESS}, {65535 + 2, PJ_SUCCESS}};
    unsigned offset = 0;
    for (const Case &c : cases) {
        std::vector<pj_int16_t> pcm = voice(16000, 320, offset);
        offset += 320;
        pjmedia_frame out;
        std::vector<pj_uint8_t> buf;
        EXPECT_EQ(encode(codec, pcm, c.room, out, buf), c.want) << c.room;
        if (c.want == PJ_SUCCESS)
            EXPECT_GT(out.size, 0u) << c.room;
        else
            EXPECT_EQ(out.size, 0u) << c.room;
    }
    // 150 samples are not a whole number of 10 ms blocks.
    std::vector<pj_int16_t> odd(150, 0);
    pjmedia_frame out;
    std::vector<pj_uint8_t> buf;
    EXPECT_EQ(encode(codec, odd, 1000, out, buf), PJMEDIA_CODEC_EPCMFRMINLEN);
}

TEST_F(SilkAdapter, EncodedFramesDecodeThroughTheAdapter)
{
    pjmedia_codec *tx = open_codec(24000);
    pjmedia_codec *rx = open_codec(24000);
    pj_uint64_t ts = 0;
    for (unsigned f = 0; f < 20; ++f) {
        std::vector<pj_int16_t> pcm = voice(24000, 480, f * 480);
        pjmedia_frame out;
        std::vector<pj_uint8_t> buf;
        ASSERT_EQ(encode(tx, pcm, 1000, out, buf), PJ_SUCCESS);
        // The buffer is 1001 bytes long, so the packet is cut to the size the encoder reported
        // before it is parsed.
        std::vector<pj_uint8_t> packet(buf.begin(), buf.begin() + static_cast<long>(out.size));
        EXPECT_EQ(receive(rx, packet, ts).size(), 480u);
        ts += 480;
    }
}

TEST_F(SilkAdapter, DeallocatedCodecsAreReused)
{
    pjmedia_codec_info info = info_at(8000);
    pjmedia_codec *a = nullptr, *b = nullptr;
    ASSERT_EQ(factory_->op->alloc_codec(factory_, &info, &a), PJ_SUCCESS);
    ASSERT_EQ(factory_->op->dealloc_codec(factory_, a), PJ_SUCCESS);
    ASSERT_EQ(factory_->op->alloc_codec(factory_, &info, &b), PJ_SUCCESS);
    // The factory hands out the codec it just got back. Both pointers name one codec, so it is
    // added to the list once, and TearDown does not return it twice.
    EXPECT_EQ(a, b);
    pjmedia_codec_param param;
    factory_->op->default_attr(factory_, &info, &param);
    // Opened before it joins the list, because TearDown closes whatever it finds there.
    ASSERT_EQ(b->op->open(b, &param), PJ_SUCCESS);
    codecs_.push_back(b);
}

} // namespace
