// pjlib, a pool and a media endpoint (no sound device, no worker thread).
#pragma once

#include <gtest/gtest.h>

#include <pjlib.h>
#include <pjmedia.h>

#include <string>
#include <vector>

class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_log_set_level(0);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create2(&cp_.factory, nullptr, 0, &endpt_), PJ_SUCCESS);
        pool_ = pj_pool_create(&cp_.factory, "test", 4000, 4000, nullptr);
    }

    void TearDown() override
    {
        pj_pool_release(pool_);
        pjmedia_endpt_destroy2(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }

    pjmedia_codec_mgr *mgr() { return pjmedia_endpt_get_codec_mgr(endpt_); }

    // Registered factory whose first codec has this encoding name.
    pjmedia_codec_factory *factory_named(const char *name)
    {
        for (pjmedia_codec_factory *f = mgr()->factory_list.next; f != &mgr()->factory_list; f = f->next)
            if (first_codec_name(f) == name)
                return f;
        return nullptr;
    }

    static std::string first_codec_name(pjmedia_codec_factory *f)
    {
        pjmedia_codec_info info[32];
        unsigned count = PJ_ARRAY_SIZE(info);
        if (f->op->enum_info(f, &count, info) != PJ_SUCCESS || count == 0)
            return "";
        return std::string(info[0].encoding_name.ptr, info[0].encoding_name.slen);
    }

    pj_caching_pool cp_;
    pjmedia_endpt *endpt_ = nullptr;
    pj_pool_t *pool_ = nullptr;
};

// The media stream's receive path around an open codec, as pjmedia 2.17's
// stream.c runs it: parse with room for 16 zeroed frames; each frame into a
// jitter buffer of the codec's max_rx_frame_size under the sequence number
// its timestamp gives (for opus the stream restamps the frames on the RTP
// clock first); then, once per frame time, one frame out of the jitter
// buffer into the stream's one receive buffer (sized as the stream sizes it)
// and decode from there. The frame decode gets carries buffer, size and
// bit_info only: the stream leaves its timestamp unset (here a different junk
// value every call).
class StreamReceiver {
public:
    StreamReceiver(pj_pool_t *pool, pjmedia_codec *codec, const pjmedia_codec_param &param, bool opus)
        : codec_(codec), opus_(opus)
    {
        const auto &info = param.info;
        frame_samples_ = info.clock_rate * info.frm_ptime / 1000;
        ts_span_ = opus ? frame_samples_ * (48000 / info.clock_rate) : frame_samples_;
        EXPECT_EQ(pjmedia_jbuf_create(pool, &name_, info.max_rx_frame_size, info.frm_ptime, 25, &jb_), PJ_SUCCESS);
        pjmedia_jbuf_set_fixed(jb_, 0);
        pjmedia_jbuf_set_discard(jb_, PJMEDIA_JB_DISCARD_NONE);
        pjmedia_jbuf_reset(jb_);
        unsigned size = info.max_rx_frame_size;
        const unsigned by_rate = info.max_bps * PJMEDIA_MAX_FRAME_DURATION_MS / 8 / 1000;
        if (by_rate > size)
            size = by_rate;
        size += sizeof(pjmedia_rtp_hdr);
        if (size > PJMEDIA_MAX_MTU - PJMEDIA_STREAM_RESV_PAYLOAD_LEN)
            size = PJMEDIA_MAX_MTU - PJMEDIA_STREAM_RESV_PAYLOAD_LEN;
        buf_.resize(size);
    }
    ~StreamReceiver()
    {
        if (jb_)
            pjmedia_jbuf_destroy(jb_);
    }
    StreamReceiver(const StreamReceiver &) = delete;
    StreamReceiver &operator=(const StreamReceiver &) = delete;

    // One received RTP payload with its RTP timestamp; returns the frames
    // parse gave (0 when it failed). Each must fit the jitter buffer and the
    // receive buffer whole.
    unsigned put(std::vector<unsigned char> payload, pj_uint32_t rtp_ts)
    {
        pjmedia_frame frames[16];
        pj_bzero(frames, sizeof frames);
        unsigned count = 16;
        pj_timestamp ts;
        ts.u64 = rtp_ts;
        if (codec_->op->parse(codec_, payload.data(), payload.size(), &ts, &count, frames) != PJ_SUCCESS)
            return 0;
        for (unsigned i = 0; i < count; ++i) {
            if (opus_) {
                frames[i].bit_info &= 0xFFFF;
                frames[i].timestamp.u64 = ts.u64 + static_cast<pj_uint64_t>(ts_span_) * i;
            }
            EXPECT_LE(frames[i].size, jb_frame_size()) << "the jitter buffer cuts frame " << i;
            EXPECT_LE(frames[i].size, buf_.size()) << "the receive buffer cannot hold frame " << i;
            pj_bool_t discarded = PJ_FALSE;
            pjmedia_jbuf_put_frame3(jb_, frames[i].buf, frames[i].size, frames[i].bit_info,
                                    static_cast<int>(frames[i].timestamp.u64 / ts_span_), ts.u32.lo, &discarded);
        }
        return count;
    }

    // One frame time: the PCM decoded, or nothing when the jitter buffer had
    // no frame (the stream then conceals or plays silence without decode).
    std::vector<pj_int16_t> get()
    {
        pj_size_t size = buf_.size();
        char type = 0;
        pj_uint32_t bit_info = 0;
        pj_uint32_t ts = 0;
        pjmedia_jbuf_get_frame3(jb_, buf_.data(), &size, &type, &bit_info, &ts, nullptr);
        if (type != PJMEDIA_JB_NORMAL_FRAME)
            return {};
        pjmedia_frame in;
        in.buf = buf_.data();
        in.size = size;
        in.bit_info = bit_info;
        in.type = PJMEDIA_FRAME_TYPE_AUDIO;
        in.timestamp.u64 = 0x9E3779B97F4A7C15ull * ++calls_;
        std::vector<pj_int16_t> pcm(frame_samples_);
        pjmedia_frame out{};
        out.buf = pcm.data();
        out.size = pcm.size() * 2;
        const pj_status_t status = codec_->op->decode(codec_, &in, static_cast<unsigned>(out.size), &out);
        EXPECT_EQ(status, PJ_SUCCESS);
        pcm.resize(status == PJ_SUCCESS ? out.size / 2 : 0);
        return pcm;
    }

private:
    unsigned jb_frame_size() const
    {
        pjmedia_jb_state state;
        pjmedia_jbuf_get_state(jb_, &state);
        return state.frame_size;
    }

    pjmedia_codec *codec_;
    bool opus_;
    unsigned frame_samples_ = 0;
    unsigned ts_span_ = 0;
    pj_str_t name_ = pj_str(const_cast<char *>("stream"));
    pjmedia_jbuf *jb_ = nullptr;
    std::vector<unsigned char> buf_;
    pj_uint64_t calls_ = 0;
};
