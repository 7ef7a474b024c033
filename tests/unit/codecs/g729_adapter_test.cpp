/*
 * Drives the G.729 adapter through the operation tables of its factory and codec, from
 * registration to encoding, parsing, decoding and concealment. SetUp registers the factory,
 * allocates one codec and fetches the default parameters but leaves the codec closed, so a test
 * that codes audio opens it first with the VAD and PLC flags it needs. The encode helper leaves
 * its packet in bits_ and its description in out_, from where a test can feed it to decode.
 */
#include "media_fixture.h"

#include "codecs/g729_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

class G729Adapter : public MediaFixture {
protected:
    void SetUp() override
    {
        MediaFixture::SetUp();
        ASSERT_EQ(g729_adapter_init(endpt_), PJ_SUCCESS);
        factory_ = factory_named("G729");
        ASSERT_NE(factory_, nullptr);
        // On entry count is the room in the array; info_ holds a single entry.
        unsigned count = 1;
        ASSERT_EQ(factory_->op->enum_info(factory_, &count, &info_), PJ_SUCCESS);
        ASSERT_EQ(factory_->op->alloc_codec(factory_, &info_, &codec_), PJ_SUCCESS);
        factory_->op->default_attr(factory_, &info_, &param_);
    }

    void TearDown() override
    {
        // Runs before the base TearDown, because the codec and factory belong to an endpoint that
        // the base destroys. It also closes a codec that a test never opened.
        codec_->op->close(codec_);
        factory_->op->dealloc_codec(factory_, codec_);
        MediaFixture::TearDown();
    }

    void open(bool vad, bool plc)
    {
        // Stored in param_ itself, so that a test can copy the parameters the codec was opened
        // with and change one of them, as the modify test does.
        param_.setting.vad = vad;
        param_.setting.plc = plc;
        ASSERT_EQ(codec_->op->open(codec_, &param_), PJ_SUCCESS);
    }

    // Encodes 20 ms of a tone (or silence) at a timestamp; returns the status
    // and leaves the result in out_.
    pj_status_t encode(pj_uint32_t ts, bool tone, pj_size_t bytes = 320, unsigned room = 20)
    {
        // One sample more than needed, so the buffer is never empty and covers an odd byte count.
        std::vector<pj_int16_t> pcm(bytes / 2 + 1);
        // 700 Hz at 8000 samples a second makes 14 whole cycles in 160 samples, so consecutive 20
        // ms calls join without a jump although each starts at phase zero.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = tone ? static_cast<pj_int16_t>(10000 * std::sin(2 * M_PI * 700 * i / 8000.0)) : 0;
        pjmedia_frame in{};
        in.buf = pcm.data();
        in.size = bytes;
        in.timestamp.u64 = ts;
        out_ = pjmedia_frame{};
        out_.buf = bits_;
        return codec_->op->encode(codec_, &in, room, &out_);
    }

    pjmedia_codec_factory *factory_ = nullptr;
    pjmedia_codec_info info_;
    pjmedia_codec_param param_;
    pjmedia_codec *codec_ = nullptr;
    pjmedia_frame out_;
    unsigned char bits_[64];
};

TEST_F(G729Adapter, ListsG729WithItsDefaults)
{
    EXPECT_EQ(info_.pt, 18u);
    EXPECT_EQ(std::string(info_.encoding_name.ptr, info_.encoding_name.slen), "G729");
    EXPECT_EQ(info_.clock_rate, 8000u);
    EXPECT_EQ(param_.info.frm_ptime, 10);
    EXPECT_EQ(param_.setting.frm_per_pkt, 2);
    EXPECT_EQ(param_.info.avg_bps, 8000u);
    EXPECT_EQ(param_.setting.vad, 1u);
    EXPECT_EQ(param_.setting.plc, 1u);
    ASSERT_EQ(param_.setting.dec_fmtp.cnt, 1);
    EXPECT_EQ(std::string(param_.setting.dec_fmtp.param[0].name.ptr, param_.setting.dec_fmtp.param[0].name.slen),
              "annexb");
    EXPECT_EQ(std::string(param_.setting.dec_fmtp.param[0].val.ptr, param_.setting.dec_fmtp.param[0].val.slen), "no");

    // The name and clock rate stay those of G729; the payload type alone must be enough to refuse
    // it.
    pjmedia_codec_info other = info_;
    other.pt = 0;
    EXPECT_EQ(factory_->op->test_alloc(factory_, &other), PJMEDIA_CODEC_EUNSUP);
    EXPECT_EQ(factory_->op->test_alloc(factory_, &info_), PJ_SUCCESS);
}

TEST_F(G729Adapter, EncodeSizes)
{
    open(false, true);
    // 320 bytes are 160 samples, two 10 ms frames of 10 bytes each, hence 20 bytes out. Below, 300
    // bytes are no whole number of 160-byte frames, and room for 19 is one byte short.
    EXPECT_EQ(encode(0, true, 320, 20), PJ_SUCCESS);
    EXPECT_EQ(out_.size, 20u);
    EXPECT_EQ(out_.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(encode(0, true, 300, 20), PJMEDIA_CODEC_EPCMFRMINLEN);
    EXPECT_EQ(encode(0, true, 320, 19), PJMEDIA_CODEC_EFRMTOOSHORT);
}

TEST_F(G729Adapter, ParseTakesWholeFramesUpToTheRoom)
{
    open(false, true);
    struct Case {
        pj_size_t size;
        // The count passed to parse is the room on entry and the frames found on return. 22 bytes
        // give two frames and leave two bytes over, 30 bytes hold three but the room is 2, and 9
        // bytes hold none; these are successes, not errors.
        unsigned room, frames;
    } cases[] = {{22, 16, 2}, {30, 2, 2}, {9, 16, 0}, {20, 0, 0}};
    unsigned char packet[64] = {};
    for (const Case &c : cases) {
        pjmedia_frame frames[16];
        unsigned count = c.room;
        pj_timestamp ts;
        ts.u64 = 1000;
        ASSERT_EQ(codec_->op->parse(codec_, packet, c.size, &ts, &count, frames), PJ_SUCCESS);
        ASSERT_EQ(count, c.frames) << c.size;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(frames[i].size, 10u);
            EXPECT_EQ(frames[i].buf, packet + 10 * i);
            // A frame is 80 samples long, so the second one is stamped 1080.
            EXPECT_EQ(frames[i].timestamp.u64, 1000u + 80 * i);
        }
    }
}

TEST_F(G729Adapter, SilenceIsSentOncePerFiveSeconds)
{
    open(true, true);
    // 20 ms frames: speech, then silence. Once the detector calls it silence,
    // one packet goes out every 40000 units; in the second run the 32-bit
    // timestamp wraps between two of them. Speech always goes out.
    for (pj_uint32_t start : {160u, 0u - 160u * 260u}) {
        std::vector<pj_uint32_t> sent;
        pj_uint32_t ts = start;
        for (int i = 0; i < 1000; ++i, ts += 160) {
            ASSERT_EQ(encode(ts, i < 20), PJ_SUCCESS);
            EXPECT_EQ(out_.timestamp.u64, ts);
            if (out_.type == PJMEDIA_FRAME_TYPE_AUDIO) {
                EXPECT_EQ(out_.size, 20u);
                sent.push_back(ts);
            } else {
                EXPECT_EQ(out_.size, 0u);
            }
        }
        // Skips the packets sent back to back: the speech and whatever the detector still takes
        // for speech after it. first_gap ends at the first packet that came later than 160 units
        // after its predecessor.
        size_t first_gap = 1;
        while (first_gap < sent.size() && sent[first_gap] - sent[first_gap - 1] == 160u)
            ++first_gap;
        ASSERT_GE(sent.size() - first_gap, 2u) << start;
        for (size_t i = first_gap; i < sent.size(); ++i)
            EXPECT_EQ(sent[i] - sent[i - 1], 40000u) << start;
        // Speech must go out at once, however little time has passed since the last silence
        // packet.
        ASSERT_EQ(encode(ts, true), PJ_SUCCESS);
        EXPECT_EQ(out_.type, PJMEDIA_FRAME_TYPE_AUDIO);
    }
}

TEST_F(G729Adapter, DecodeAndConcealment)
{
    open(false, true);
    ASSERT_EQ(encode(0, true), PJ_SUCCESS);
    pj_int16_t pcm[160];
    pjmedia_frame in{}, out{};
    in.buf = bits_;
    // The packet in bits_ holds two frames; decode takes one of 10 bytes and needs 160 bytes of
    // room for its 80 samples.
    in.size = 10;
    out.buf = pcm;
    EXPECT_EQ(codec_->op->decode(codec_, &in, 159, &out), PJMEDIA_CODEC_EPCMTOOSHORT);
    in.size = 9;
    EXPECT_EQ(codec_->op->decode(codec_, &in, 160, &out), PJMEDIA_CODEC_EFRMTOOSHORT);
    in.size = 10;
    ASSERT_EQ(codec_->op->decode(codec_, &in, 160, &out), PJ_SUCCESS);
    EXPECT_EQ(out.size, 160u);

    EXPECT_EQ(codec_->op->recover(codec_, 159, &out), PJMEDIA_CODEC_EPCMTOOSHORT);
    ASSERT_EQ(codec_->op->recover(codec_, 160, &out), PJ_SUCCESS);
    EXPECT_EQ(out.size, 160u);
}

TEST_F(G729Adapter, ModifyKeepsThePayloadTypeAndSetsTheFlags)
{
    open(false, true);
    pjmedia_codec_param changed = param_;
    changed.info.pt = 19;
    changed.setting.plc = 0;
    // The refused call also asked for PLC off. A recover that still works shows that nothing was
    // taken over from it.
    EXPECT_EQ(codec_->op->modify(codec_, &changed), PJMEDIA_EINVALIDPT);
    pj_int16_t pcm[80];
    pjmedia_frame out{};
    out.buf = pcm;
    EXPECT_EQ(codec_->op->recover(codec_, 160, &out), PJ_SUCCESS); // PLC still on

    changed.info.pt = 18;
    EXPECT_EQ(codec_->op->modify(codec_, &changed), PJ_SUCCESS);
    EXPECT_EQ(codec_->op->recover(codec_, 160, &out), PJ_EINVALIDOP);
}

TEST_F(G729Adapter, ReopensWithFreshCoderStates)
{
    open(false, true);
    ASSERT_EQ(codec_->op->close(codec_), PJ_SUCCESS);
    open(false, true);
    EXPECT_EQ(encode(0, true), PJ_SUCCESS);
    EXPECT_EQ(out_.size, 20u);
}

// A steady loud tone with every n-th frame lost and concealed: the frames
// decoded after each loss stay at the tone's level instead of swelling.
TEST_F(G729Adapter, LostFramesDoNotSwellTheSound)
{
    constexpr int kPeak = 15000;
    for (int every : {3, 5, 7}) {
        // Closing and reopening gives each loss rate coders without history from the pass before.
        codec_->op->close(codec_);
        open(false, true);
        int loudest = 0;
        for (int f = 0; f < 300; ++f) {  // 3 s of 10 ms frames
            pj_int16_t pcm[80];
            // The phase runs on from frame to frame through f * 80 + i, so the input has no jumps
            // that could raise the level by themselves.
            for (int i = 0; i < 80; ++i)
                pcm[i] = static_cast<pj_int16_t>(kPeak * std::sin(2 * M_PI * 700 * (f * 80 + i) / 8000.0));
            pjmedia_frame in{};
            in.buf = pcm;
            in.size = sizeof pcm;
            in.timestamp.u64 = f * 80u;
            pjmedia_frame bits{};
            bits.buf = bits_;
            ASSERT_EQ(codec_->op->encode(codec_, &in, 10, &bits), PJ_SUCCESS);
            pjmedia_frame out{};
            out.buf = pcm;
            // With every = 3, frames 2, 5, 8 and so on are lost. The encoder still codes them and
            // moves on, while the decoder never sees their bits, so the two drift apart as they
            // would on a real loss.
            if (f % every == every - 1)
                ASSERT_EQ(codec_->op->recover(codec_, sizeof pcm, &out), PJ_SUCCESS);
            else
                ASSERT_EQ(codec_->op->decode(codec_, &bits, sizeof pcm, &out), PJ_SUCCESS);
            for (pj_int16_t sample : pcm)
                loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        }
        // The bound is 15000 * 8 / 5 = 24000, and concealed frames count towards loudest too.
        EXPECT_LT(loudest, kPeak * 8 / 5) << "one frame in " << every << " lost";
    }
}

} // namespace

