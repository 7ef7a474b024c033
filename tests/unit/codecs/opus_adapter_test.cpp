/*
 * Drives the opus adapter through its factory and codec operations and checks the results against
 * libopus called directly. SetUp registers the factory and reads its codec entry; tests that code
 * audio then call open_codec, while the others leave codec_ null. Received audio takes two steps:
 * parse turns a packet into frames carrying a tag, and decode serves one such frame, possibly from
 * a copy made in between. The helpers build their packets with libopus itself, so the input does
 * not depend on the adapter's own encoder.
 */
#include "media_fixture.h"

#include "codecs/opus_adapter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class OpusAdapter : public MediaFixture {
protected:
    void SetUp() override
    {
        MediaFixture::SetUp();
        ASSERT_EQ(opus_adapter_init(endpt_), PJ_SUCCESS);
        factory_ = factory_named("opus");
        ASSERT_NE(factory_, nullptr);
        unsigned count = 1;
        ASSERT_EQ(factory_->op->enum_info(factory_, &count, &info_), PJ_SUCCESS);
    }

    void TearDown() override
    {
        // Tests that only ask the factory have no codec to give back. The others hand over a codec
        // that is still open, since nothing here calls close.
        if (codec_)
            factory_->op->dealloc_codec(factory_, codec_);
        MediaFixture::TearDown();
    }

    pjmedia_codec *open_codec()
    {
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(factory_->op->alloc_codec(factory_, &info_, &codec_), PJ_SUCCESS);
        factory_->op->default_attr(factory_, &info_, &param_);
        EXPECT_EQ(codec_->op->open(codec_, &param_), PJ_SUCCESS);
        return codec_;
    }

    // One opus packet of `ms` milliseconds of a 440 Hz tone at 16000 Hz.
    std::vector<unsigned char> encode_tone(int ms)
    {
        OpusEncoder *enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
        // 16 samples per millisecond at 16000 Hz: 20 ms are 320 samples, 60 ms are 960.
        std::vector<opus_int16> pcm(16 * ms);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<opus_int16>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
        std::vector<unsigned char> out(1500);
        const int n = opus_encode(enc, pcm.data(), static_cast<int>(pcm.size()), out.data(), 1500);
        opus_encoder_destroy(enc);
        // A libopus error is a negative count and becomes an empty packet, which a caller can test
        // for.
        out.resize(n > 0 ? n : 0);
        return out;
    }

    // Packets of 20 ms joined into one packet of several frames.
    std::vector<unsigned char> join(int frames)
    {
        OpusRepacketizer *rp = opus_repacketizer_create();
        std::vector<std::vector<unsigned char>> parts;
        for (int i = 0; i < frames; ++i)
            parts.push_back(encode_tone(20));
        // The repacketizer keeps pointers into the packets and copies nothing until
        // opus_repacketizer_out, so parts must stay alive and unchanged up to that call. It also
        // joins only packets of the same kind, which holds here as they come from identical input
        // through identical encoders.
        for (auto &p : parts)
            opus_repacketizer_cat(rp, p.data(), static_cast<opus_int32>(p.size()));
        std::vector<unsigned char> out(1500);
        const int n = opus_repacketizer_out(rp, out.data(), 1500);
        opus_repacketizer_destroy(rp);
        out.resize(n > 0 ? n : 0);
        return out;
    }

    // A packet of `frames` 20 ms frames of noise from a 48 kHz encoder at a
    // constant bit rate, as a peer sending at that rate would.
    static std::vector<unsigned char> encode_at(opus_int32 bitrate, int frames)
    {
        OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, nullptr);
        opus_encoder_ctl(enc, OPUS_SET_BITRATE(bitrate));
        // With VBR off the size follows from the rate: 256000 bit/s over 20 ms is 256000 * 0.02 /
        // 8 = 640 bytes.
        opus_encoder_ctl(enc, OPUS_SET_VBR(0));
        std::vector<opus_int16> pcm(960 * frames);
        // A fixed seed gives the same noise, and so the same packets, in each run. The samples
        // range from -16384 to 16383, half of full scale.
        std::uint32_t seed = 1;
        for (opus_int16 &v : pcm) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<opus_int16>((static_cast<std::int32_t>(seed >> 16) - 32768) / 2);
        }
        std::vector<unsigned char> out(4000);
        const int n = opus_encode(enc, pcm.data(), static_cast<int>(pcm.size()), out.data(), 4000);
        opus_encoder_destroy(enc);
        out.resize(n > 0 ? n : 0);
        return out;
    }

    // count is the room in frames on entry and the number of frames found on return, so a caller
    // has to set it again before each call.
    pj_status_t parse(std::vector<unsigned char> &packet, pj_uint64_t ts, unsigned &count, pjmedia_frame *frames)
    {
        pj_timestamp t;
        t.u64 = ts;
        return codec_->op->parse(codec_, packet.data(), packet.size(), &t, &count, frames);
    }

    // room is in bytes, not samples. The size is cleared first, so a size seen afterwards was set
    // by decode.
    pj_status_t decode(const pjmedia_frame &in, unsigned room, pjmedia_frame &out)
    {
        out.buf = pcm_out_;
        out.size = 0;
        return codec_->op->decode(codec_, &in, room, &out);
    }

    pjmedia_codec_factory *factory_ = nullptr;
    pjmedia_codec_info info_;
    pjmedia_codec_param param_;
    pjmedia_codec *codec_ = nullptr;
    // 120 ms at 48000 Hz, the longest audio an opus packet can hold at the highest rate.
    pj_int16_t pcm_out_[5760];
};

TEST_F(OpusAdapter, TestAllocAcceptsOpusAtItsRates)
{
    // The name matches in either case, and the rate must be one that opus can run at, which 44100
    // is not.
    struct Case {
        const char *name;
        unsigned rate;
        pj_status_t expected;
    } cases[] = {
        {"opus", 8000, PJ_SUCCESS},  {"OPUS", 24000, PJ_SUCCESS},         {"Opus", 48000, PJ_SUCCESS},
        {"opus", 12000, PJ_SUCCESS}, {"opus", 44100, PJMEDIA_CODEC_EUNSUP}, {"speex", 16000, PJMEDIA_CODEC_EUNSUP},
    };
    for (const Case &c : cases) {
        pjmedia_codec_info info = info_;
        info.encoding_name = pj_str(const_cast<char *>(c.name));
        info.clock_rate = c.rate;
        EXPECT_EQ(factory_->op->test_alloc(factory_, &info), c.expected) << c.name << " " << c.rate;
    }
}

TEST_F(OpusAdapter, ListsOneCodecAndItsDefaults)
{
    EXPECT_EQ(info_.pt, 123u);
    EXPECT_EQ(std::string(info_.encoding_name.ptr, info_.encoding_name.slen), "opus");
    EXPECT_EQ(info_.clock_rate, 16000u);
    EXPECT_EQ(info_.channel_cnt, 1u);
    // No room for even one entry is an error, not a success with an empty list.
    unsigned none = 0;
    EXPECT_EQ(factory_->op->enum_info(factory_, &none, &info_), PJ_EINVAL);

    pjmedia_codec_param p;
    ASSERT_EQ(factory_->op->default_attr(factory_, &info_, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.clock_rate, 16000u);
    EXPECT_EQ(p.info.channel_cnt, 1u);
    EXPECT_EQ(p.info.avg_bps, 20000u);
    EXPECT_EQ(p.info.max_bps, 32000u);
    // As long as the stream's receive buffer: a 1500-byte MTU less the 20
    // bytes it keeps back.
    EXPECT_EQ(p.info.max_rx_frame_size, 1480u);
    EXPECT_EQ(p.info.frm_ptime, 20);
    EXPECT_EQ(p.info.pcm_bits_per_sample, 16);
    EXPECT_EQ(p.info.pt, 123);
    EXPECT_EQ(p.setting.frm_per_pkt, 1);
    EXPECT_EQ(p.setting.vad, 0u);
    EXPECT_EQ(p.setting.plc, 1u);
    ASSERT_EQ(p.setting.dec_fmtp.cnt, 1);
    EXPECT_EQ(std::string(p.setting.dec_fmtp.param[0].name.ptr, p.setting.dec_fmtp.param[0].name.slen),
              "maxplaybackrate");
    EXPECT_EQ(std::string(p.setting.dec_fmtp.param[0].val.ptr, p.setting.dec_fmtp.param[0].val.slen), "16000");
}

TEST_F(OpusAdapter, FmtpFollowsTheParameters)
{
    // A setting is written out in one of its states only: PLC when off, VAD when on, channels when
    // there are two, and the rate when it is below 48000. The last case has none of these and
    // yields no parameters at all.
    struct Case {
        bool plc, vad;
        unsigned channels, rate;
        std::string expected;
    } cases[] = {
        {true, false, 1, 16000, "maxplaybackrate=16000;"},
        {false, true, 2, 24000, "useinbandfec=0;usedtx=1;stereo=1;maxplaybackrate=24000;"},
        {true, false, 1, 48000, ""},
    };
    for (const Case &c : cases) {
        pjmedia_codec_param p;
        // Clears the parameter count and the settings the test does not name, which would
        // otherwise hold stack garbage.
        pj_bzero(&p, sizeof(p));
        p.setting.plc = c.plc;
        p.setting.vad = c.vad;
        p.info.channel_cnt = c.channels;
        p.info.clock_rate = c.rate;
        opus_adapter_set_fmtp(pool_, &p);
        std::string got;
        for (unsigned i = 0; i < p.setting.dec_fmtp.cnt; ++i) {
            const auto &f = p.setting.dec_fmtp.param[i];
            got += std::string(f.name.ptr, f.name.slen) + "=" + std::string(f.val.ptr, f.val.slen) + ";";
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(OpusAdapter, ErrorMap)
{
    // -1 to -7 are the error codes libopus defines; -8 is outside them and shows the fallback.
    const std::pair<int, pj_status_t> cases[] = {
        {-1, PJ_EINVAL},   {-2, PJMEDIA_CODEC_EPCMTOOSHORT}, {-3, PJMEDIA_CODEC_EFAILED},
        {-4, PJMEDIA_CODEC_EBADBITSTREAM}, {-5, PJ_ENOTSUP}, {-6, PJ_EINVALIDOP},
        {-7, PJMEDIA_CODEC_EFAILED}, {-8, PJMEDIA_ERROR},
    };
    for (const auto &c : cases)
        EXPECT_EQ(opus_adapter_error_status(c.first), c.second) << c.first;
}

TEST_F(OpusAdapter, RemoteFmtpConfiguresTheEncoder)
{
    // The first two cases hold the same parameters in opposite order and expect different bit
    // rates: 24000 takes effect only where it stands before useinbandfec=1. Bit rates of 5999 and
    // 510001 fall just outside the accepted range and change nothing. A playback rate between two
    // limits takes the band above it, so 10000 gives mediumband, while 60000 is beyond the last
    // limit and is ignored.
    struct Case {
        std::vector<std::pair<const char *, const char *>> fmtp;
        opus_int32 fec, bitrate, bandwidth, dtx; // -1: left as it was
    } cases[] = {
        {{{"useinbandfec", "1"}, {"maxaveragebitrate", "24000"}}, 1, -1, -1, -1},
        {{{"maxaveragebitrate", "24000"}, {"useinbandfec", "1"}}, 1, 24000, -1, -1},
        {{{"maxaveragebitrate", "5999"}}, -1, -1, -1, -1},
        {{{"MaxAverageBitrate", "510001"}}, -1, -1, -1, -1},
        {{{"maxaveragebitrate", "6000"}}, -1, 6000, -1, -1},
        {{{"maxplaybackrate", "44100"}}, -1, -1, OPUS_BANDWIDTH_FULLBAND, -1},
        {{{"maxplaybackrate", "10000"}}, -1, -1, OPUS_BANDWIDTH_MEDIUMBAND, -1},
        {{{"maxplaybackrate", "60000"}}, -1, -1, -1, -1},
        // Each limit itself still gives its own band.
        {{{"maxplaybackrate", "8000"}}, -1, -1, OPUS_BANDWIDTH_NARROWBAND, -1},
        {{{"maxplaybackrate", "12000"}}, -1, -1, OPUS_BANDWIDTH_MEDIUMBAND, -1},
        {{{"maxplaybackrate", "16000"}}, -1, -1, OPUS_BANDWIDTH_WIDEBAND, -1},
        {{{"maxplaybackrate", "24000"}}, -1, -1, OPUS_BANDWIDTH_SUPERWIDEBAND, -1},
        {{{"maxplaybackrate", "48000"}}, -1, -1, OPUS_BANDWIDTH_FULLBAND, -1},
        {{{"usedtx", "1"}, {"other", "7"}}, -1, -1, -1, 1},
    };
    for (const Case &c : cases) {
        OpusEncoder *enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, nullptr);
        // An encoder starts with fullband as its ceiling. Lowered to narrowband, it shows whether
        // the cases that expect fullband really set it.
        opus_encoder_ctl(enc, OPUS_SET_MAX_BANDWIDTH(OPUS_BANDWIDTH_NARROWBAND));
        // The values before the call, against which the -1 entries are compared. They are read
        // rather than written down because the default bit rate is worked out by libopus.
        opus_int32 fec0, bitrate0, bw0, dtx0;
        opus_encoder_ctl(enc, OPUS_GET_INBAND_FEC(&fec0));
        opus_encoder_ctl(enc, OPUS_GET_BITRATE(&bitrate0));
        opus_encoder_ctl(enc, OPUS_GET_MAX_BANDWIDTH(&bw0));
        opus_encoder_ctl(enc, OPUS_GET_DTX(&dtx0));

        pjmedia_codec_fmtp fmtp;
        pj_bzero(&fmtp, sizeof(fmtp));
        for (const auto &kv : c.fmtp) {
            // pj_str only points at the text and copies nothing; the strings are literals and
            // outlive the call.
            fmtp.param[fmtp.cnt].name = pj_str(const_cast<char *>(kv.first));
            fmtp.param[fmtp.cnt].val = pj_str(const_cast<char *>(kv.second));
            ++fmtp.cnt;
        }
        opus_adapter_apply_remote_fmtp(enc, &fmtp);
        opus_int32 fec, bitrate, bw, dtx;
        opus_encoder_ctl(enc, OPUS_GET_INBAND_FEC(&fec));
        opus_encoder_ctl(enc, OPUS_GET_BITRATE(&bitrate));
        opus_encoder_ctl(enc, OPUS_GET_MAX_BANDWIDTH(&bw));
        opus_encoder_ctl(enc, OPUS_GET_DTX(&dtx));
        const std::string what = c.fmtp[0].first + std::string("=") + c.fmtp[0].second;
        EXPECT_EQ(fec, c.fec < 0 ? fec0 : c.fec) << what;
        EXPECT_EQ(bitrate, c.bitrate < 0 ? bitrate0 : c.bitrate) << what;
        EXPECT_EQ(bw, c.bandwidth < 0 ? bw0 : c.bandwidth) << what;
        EXPECT_EQ(dtx, c.dtx < 0 ? dtx0 : c.dtx) << what;
        opus_encoder_destroy(enc);
    }
}

TEST_F(OpusAdapter, EncodesOneFrame)
{
    open_codec();
    // 320 samples, or 640 bytes, are 20 ms at 16000 Hz.
    std::vector<pj_int16_t> pcm(320, 1000);
    unsigned char out[500];
    pjmedia_frame in{}, frame{};
    in.buf = pcm.data();
    in.size = 640;
    in.timestamp.u64 = 4242;
    frame.buf = out;
    ASSERT_EQ(codec_->op->encode(codec_, &in, sizeof(out), &frame), PJ_SUCCESS);
    EXPECT_EQ(frame.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_GT(frame.size, 0u);
    EXPECT_EQ(frame.timestamp.u64, 4242u);

    in.size = 200; // 100 samples: no opus frame length
    EXPECT_EQ(codec_->op->encode(codec_, &in, sizeof(out), &frame), PJ_EINVAL);
}

TEST_F(OpusAdapter, ParsesFramesOfOnePacketAndDecodesEachInOrder)
{
    open_codec();
    std::vector<unsigned char> packet = join(2);
    ASSERT_FALSE(packet.empty());

    pjmedia_frame frames[16];
    unsigned count = 16;
    ASSERT_EQ(parse(packet, 96000, count, frames), PJ_SUCCESS);
    ASSERT_EQ(count, 2u);
    // Opus RTP timestamps run at 48000 Hz while this codec runs at 16000, so 96000 / 3 = 32000;
    // the second frame follows 320 samples later.
    EXPECT_EQ(frames[0].timestamp.u64, 32000u);
    EXPECT_EQ(frames[1].timestamp.u64, 32320u);
    // bit_info is what the stream reads as the frame's decoded length.
    EXPECT_EQ(frames[0].bit_info, 320u);
    EXPECT_EQ(frames[1].bit_info, 320u);

    // The frames as the jitter buffer keeps them: copies.
    std::vector<unsigned char> copy0(static_cast<unsigned char *>(frames[0].buf),
                                     static_cast<unsigned char *>(frames[0].buf) + frames[0].size);
    std::vector<unsigned char> copy1(static_cast<unsigned char *>(frames[1].buf),
                                     static_cast<unsigned char *>(frames[1].buf) + frames[1].size);

    OpusDecoder *ref = opus_decoder_create(16000, 1, nullptr);
    opus_int16 expected[640];
    // The whole packet decoded in one call gives 640 samples, which the adapter must reproduce in
    // two halves. Decoder state carries over from frame to frame, so the halves match only when
    // taken in order.
    ASSERT_EQ(opus_decode(ref, packet.data(), static_cast<opus_int32>(packet.size()), expected, 640, 0), 640);
    opus_decoder_destroy(ref);

    // Timestamp and bit_info stay zero, so decode can go by nothing but the copied bytes and its
    // own state.
    pjmedia_frame in{}, out{};
    in.buf = copy0.data();
    in.size = copy0.size();
    ASSERT_EQ(decode(in, 640, out), PJ_SUCCESS);
    ASSERT_EQ(out.size, 640u);
    EXPECT_EQ(std::memcmp(pcm_out_, expected, 640), 0);
    in.buf = copy1.data();
    in.size = copy1.size();
    ASSERT_EQ(decode(in, 640, out), PJ_SUCCESS);
    ASSERT_EQ(out.size, 640u);
    // The offset counts samples and the length counts bytes: this is the second 320-sample half.
    EXPECT_EQ(std::memcmp(pcm_out_, expected + 320, 640), 0);
}

TEST_F(OpusAdapter, AnnouncesAChangeOfFrameLengthOnce)
{
    open_codec();
    std::vector<unsigned char> long_frame = encode_tone(60);
    pjmedia_frame frames[16];
    unsigned count = 16;
    ASSERT_EQ(parse(long_frame, 0, count, frames), PJ_SUCCESS);
    ASSERT_EQ(count, 1u);
    // 60 ms are 960 samples, where the codec was opened for 20 ms frames. The bit above the low 16
    // marks the change of length, and the length itself stays in the low half, the part
    // StreamReceiver keeps.
    EXPECT_EQ(frames[0].bit_info, 0x10000u | 960u);
    count = 16;
    // 2880 is 60 ms on the 48000 Hz clock. The length is the same as before, so the mark must be
    // gone.
    ASSERT_EQ(parse(long_frame, 2880, count, frames), PJ_SUCCESS);
    EXPECT_EQ(frames[0].bit_info, 960u);

    pjmedia_frame in{}, out{};
    in.buf = frames[0].buf;
    in.size = frames[0].size;
    // 960 samples take 1920 bytes. The refusal for one byte too few must leave the frame usable,
    // since the next call decodes the same one.
    EXPECT_EQ(decode(in, 1919, out), PJ_ETOOSMALL);
    EXPECT_EQ(decode(in, 1920, out), PJ_SUCCESS);
    EXPECT_EQ(out.size, 1920u);
}

TEST_F(OpusAdapter, ParseLimitsAndBadPackets)
{
    open_codec();
    pjmedia_frame frames[16];
    std::vector<unsigned char> three = join(3);
    unsigned count = 2;
    // The third frame is dropped without an error when the room is 2.
    EXPECT_EQ(parse(three, 0, count, frames), PJ_SUCCESS);
    EXPECT_EQ(count, 2u);

    std::vector<unsigned char> bad = {0x03, 0x00}; // code 3 with no frames
    count = 16;
    EXPECT_EQ(parse(bad, 0, count, frames), PJMEDIA_CODEC_EBADBITSTREAM);
    EXPECT_EQ(count, 0u);

    // One byte above the MTU. As with the bad packet, count has to come back as 0 so that a caller
    // does not read frames that were not filled in.
    std::vector<unsigned char> huge(PJMEDIA_MAX_MTU + 1, 0x08);
    count = 16;
    EXPECT_EQ(parse(huge, 0, count, frames), PJMEDIA_CODEC_EFRMINLEN);
    EXPECT_EQ(count, 0u);
}

// Packets of a peer at a high bit rate or with long packets, up to the
// longest the stream's buffers take, through the stream's receive path: every
// frame arrives whole and decodes as libopus decodes the packet.
TEST_F(OpusAdapter, LargePacketsPassTheStreamsReceivePathWhole)
{
    open_codec();
    StreamReceiver stream(pool_, codec_, param_, true);
    // 1500 - 20 = 1480, equal to the max_rx_frame_size from which StreamReceiver sizes its jitter
    // buffer.
    const unsigned longest = PJMEDIA_MAX_MTU - PJMEDIA_STREAM_RESV_PAYLOAD_LEN;
    std::vector<unsigned char> padded = encode_at(160000, 3);
    // Padded to the last byte the three tagged frames leave room for.
    ASSERT_EQ(opus_packet_pad(padded.data(), static_cast<opus_int32>(padded.size()),
                              static_cast<opus_int32>(longest - 2 - 3)),
              OPUS_OK);
    padded.resize(longest - 2 - 3);
    struct Case {
        const char *what;
        std::vector<unsigned char> packet;
        unsigned frames;
    } cases[] = {
        {"256 kbit/s in 20 ms", encode_at(256000, 1), 1},
        {"510 kbit/s in 20 ms", encode_at(510000, 1), 1},
        {"80 kbit/s in 60 ms", encode_at(80000, 3), 3},
        {"three frames padded to the limit", padded, 3},
    };
    // One reference decoder serves all the cases, just as one codec does, because what a packet
    // decodes to depends on those before it.
    OpusDecoder *ref = opus_decoder_create(16000, 1, nullptr);
    pj_uint32_t ts = 0;
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the test itself: a failed encoder returns an empty packet, and a small one would
        // not strain the buffers.
        ASSERT_GT(c.packet.size(), 480u);
        std::vector<opus_int16> want(320 * c.frames);
        ASSERT_EQ(opus_decode(ref, c.packet.data(), static_cast<opus_int32>(c.packet.size()), want.data(),
                              static_cast<int>(want.size()), 0),
                  static_cast<int>(want.size()));
        ASSERT_EQ(stream.put(c.packet, ts), c.frames);
        std::vector<opus_int16> got;
        // A frame missing from the jitter buffer adds no samples, so a loss shows up as a
        // difference in length below.
        for (unsigned k = 0; k < c.frames; ++k) {
            const std::vector<pj_int16_t> pcm = stream.get();
            got.insert(got.end(), pcm.begin(), pcm.end());
        }
        EXPECT_EQ(got, want);
        // 960 units per 20 ms frame keep the sequence numbers StreamReceiver derives from the
        // timestamps without gaps: the four packets take 0, 1, 2 to 4 and 5 to 7.
        ts += 960 * c.frames;
    }
    opus_decoder_destroy(ref);

    // One byte more and the last frame would not fit: the packet is refused.
    std::vector<unsigned char> over = padded;
    // That makes 1476 bytes, and with the 2 + 3 bytes set aside above 1481, one more than the
    // limit of 1480.
    over.resize(over.size() + 1);
    ASSERT_EQ(opus_packet_pad(over.data(), static_cast<opus_int32>(padded.size()),
                              static_cast<opus_int32>(over.size())),
              OPUS_OK);
    pjmedia_frame frames[16];
    unsigned count = 16;
    EXPECT_EQ(parse(over, 0, count, frames), PJMEDIA_CODEC_EFRMINLEN);
    EXPECT_EQ(count, 0u);
}

TEST_F(OpusAdapter, DecodeRejectsWhatItCannotServe)
{
    open_codec();
    // Frames written by hand instead of taken from parse, since decode must check the tag and
    // index itself before it reads on.
    struct Case {
        const char *what;
        std::vector<unsigned char> frame;
    } cases[] = {
        {"packet libopus rejects", {0, 0, 7, 0x03, 0x00}},
        {"index beyond the packet's frames", {5, 4, 3, 2, 1, 0, 0, 8, 0x08, 0x01}},
        {"tag without a packet", {0, 0, 9}},
        {"short tag", {0, 0}},
        {"index past the data", {40, 0, 10, 0x08}},
        {"index beyond any packet", {48, 47}},
    };
    for (Case &c : cases) {
        pjmedia_frame in{}, out{};
        in.buf = c.frame.data();
        in.size = c.frame.size();
        // The room is the whole of pcm_out_, so a lack of space cannot be the cause of the
        // failure.
        EXPECT_EQ(decode(in, sizeof(pcm_out_), out), PJMEDIA_CODEC_EFAILED) << c.what;
        EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_NONE) << c.what;
        EXPECT_EQ(out.size, 0u) << c.what;
    }
}

TEST_F(OpusAdapter, RecoverConcealsTheRoomGiven)
{
    open_codec();
    pjmedia_frame out{};
    out.buf = pcm_out_;
    // Nothing has been decoded yet, and still the 640 bytes asked for, 20 ms, must be filled.
    ASSERT_EQ(codec_->op->recover(codec_, 640, &out), PJ_SUCCESS);
    EXPECT_EQ(out.type, PJMEDIA_FRAME_TYPE_AUDIO);
    EXPECT_EQ(out.size, 640u);
}

TEST_F(OpusAdapter, FreedCodecIsHandedOutAgain)
{
    // Kept in locals at first: TearDown frees whatever codec_ holds, and the first allocation is
    // given back by the test itself.
    pjmedia_codec *first = nullptr, *second = nullptr;
    ASSERT_EQ(factory_->op->alloc_codec(factory_, &info_, &first), PJ_SUCCESS);
    ASSERT_EQ(factory_->op->dealloc_codec(factory_, first), PJ_SUCCESS);
    ASSERT_EQ(factory_->op->alloc_codec(factory_, &info_, &second), PJ_SUCCESS);
    EXPECT_EQ(first, second);
    codec_ = second;
    factory_->op->default_attr(factory_, &info_, &param_);
    // The reused codec must also open again, not merely have the same address.
    EXPECT_EQ(codec_->op->open(codec_, &param_), PJ_SUCCESS);
}

} // namespace
