// The opus codec factory over libopus.
//
// Follows RFC 7587 (the RTP payload format: one opus packet per RTP payload,
// timestamps in 48 kHz units whatever the rate inside, the fmtp parameters
// below; the SDP rewriter shows the codec as "opus/48000/2")
// and RFC 6716 (the packet's TOC byte and frame layout that parse reads).
//
// What it reads and writes:
// - opus_adapter_clock_rate: the rate the codec runs at inside (16000 unless
//   set before init); the timestamps of received packets are scaled from
//   48 kHz to it.
// - The codec parameters' plc and vad settings: with concealment off the
//   decoder asks for "useinbandfec=0", with voice activity detection on for
//   "usedtx=1"; two channels ask for "stereo=1", a rate below 48000 for
//   "maxplaybackrate" of that rate.
// - The remote fmtp, applied to the encoder in its order: "useinbandfec"
//   (in-band FEC; the walk ends there), "maxaveragebitrate" (6000-510000,
//   else ignored), "maxplaybackrate" (the widest bandwidth it allows),
//   "usedtx".
//
// Received packets: parse turns one RTP payload into one jitter-buffer frame
// per opus frame. The media stream reads a frame's bit_info as the number of
// samples the frame decodes to (and, on the first frame of a packet, a value
// above 0xFFFF as a change of frame length), so bit_info carries exactly that.
// Which packet and which frame of it a jitter-buffer frame is travels in the
// frame data instead: every frame holds a small tag followed by the whole
// packet. Decode decodes a packet once, on the first of its frames it sees,
// and serves the packet's other frames from the decoded PCM, in order.
//
// A tagged frame may be as long as the stream's receive buffer: the jitter
// buffer would cut a longer one, and peers at high bit rates or with long
// packets send payloads of well over a thousand bytes.
#include "codecs/opus_adapter.h"

#include "codecs/adapter_factory.h"

#include <pj/assert.h>
#include <pj/ctype.h>
#include <pj/list.h>
#include <pj/log.h>
#include <pj/lock.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/string.h>
#include <pjmedia/errno.h>

#include <climits>

pj_uint32_t opus_adapter_clock_rate = 0;

namespace {

const char *const kSender = "pj_opus";
const unsigned kPayloadType = 123;

// Room for the longest opus packet (120 ms) at 48000 Hz.
const unsigned kPcmSamples = 5760;

// Longest frame the media stream hands decode: its receive buffer holds an
// MTU less the room it keeps back. It is the codec's max_rx_frame_size, the
// size of the jitter buffer's frames.
const unsigned kMaxFrameBytes = PJMEDIA_MAX_MTU - PJMEDIA_STREAM_RESV_PAYLOAD_LEN;

// An opus packet holds at most 48 frames.
const unsigned kMaxOpusFrames = 48;

// Tag in front of every parsed frame: the frame's index in the packet, the
// indexes below it down to 0, then the packet number (16 bits, big endian).
// Frame i of a packet is thus the same bytes as frame i - 1 with one more in
// front: i + 3 bytes of tag.
const unsigned kSeqBytes = 2;

// Set on the first frame of a packet whose frame length differs from the one
// the stream was last told of.
const pj_uint32_t kFrameLengthChanged = 0x10000;

struct opus_adapter_state {
    pj_pool_t *pool;
    pj_uint8_t bytes_per_sample;
    pj_uint32_t clock_rate;
    pj_bool_t enc_ready;
    OpusEncoder *encoder;
    pj_bool_t dec_ready;
    OpusDecoder *decoder;
    pj_int16_t *pcm_buf;
    pj_int32_t pcm_len;
    pj_uint32_t pcm_buf_size;
    pj_int32_t frame_samples;
    pj_uint32_t packet_id;

    unsigned channels;
    pj_bool_t packet_held;      // pcm_buf holds the packet numbered packet_id
    pj_uint16_t rx_packet_seq;  // number given to the next parsed packet
    pj_uint32_t rx_frame_samples; // frame length the stream expects
    pj_uint8_t *rx_buf;         // tags and packet of the last parsed payload (kMaxFrameBytes)
};

struct opus_adapter_factory_rec {
    adapter_factory common;
    pjmedia_codec codec_list;  // deallocated codecs, kept for reuse
};

opus_adapter_factory_rec opus_adapter_factory;

pj_status_t opus_adapter_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info);
pj_status_t opus_adapter_default_attr(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                      pjmedia_codec_param *attr);
pj_status_t opus_adapter_enum_info(pjmedia_codec_factory *factory, unsigned *count,
                                   pjmedia_codec_info codecs[]);
pj_status_t opus_adapter_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec **p_codec);
pj_status_t opus_adapter_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec);
pj_status_t opus_adapter_deinit();

pj_status_t opus_adapter_codec_init(pjmedia_codec *, pj_pool_t *) { return PJ_SUCCESS; }
pj_status_t opus_adapter_open(pjmedia_codec *codec, pjmedia_codec_param *param);
pj_status_t opus_adapter_close(pjmedia_codec *codec);
pj_status_t opus_adapter_modify(pjmedia_codec *, const pjmedia_codec_param *) { return PJ_SUCCESS; }
pj_status_t opus_adapter_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[]);
pj_status_t opus_adapter_encode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output);
pj_status_t opus_adapter_decode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output);
pj_status_t opus_adapter_recover(pjmedia_codec *codec, unsigned output_buf_len, pjmedia_frame *output);

pjmedia_codec_factory_op opus_adapter_factory_op = {
    &opus_adapter_test_alloc,  &opus_adapter_default_attr,  &opus_adapter_enum_info,
    &opus_adapter_alloc_codec, &opus_adapter_dealloc_codec, &opus_adapter_deinit,
};

pjmedia_codec_op opus_adapter_codec_op = {
    &opus_adapter_codec_init, &opus_adapter_open,   &opus_adapter_close,  &opus_adapter_modify,
    &opus_adapter_parse,      &opus_adapter_encode, &opus_adapter_decode, &opus_adapter_recover,
};

bool is_ours(const pjmedia_codec_factory *factory)
{
    return factory == &opus_adapter_factory.common.base;
}

opus_adapter_state *state_of(pjmedia_codec *codec)
{
    return static_cast<opus_adapter_state *>(codec->codec_data);
}

pj_status_t opus_adapter_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info)
{
    if (!is_ours(factory))
        return PJ_EINVAL;
    if (info->type != PJMEDIA_TYPE_AUDIO || pj_stricmp2(&info->encoding_name, "opus") != 0)
        return PJMEDIA_CODEC_EUNSUP;
    switch (info->clock_rate) {
    case 8000:
    case 12000:
    case 16000:
    case 24000:
    case 48000:
        return PJ_SUCCESS;
    default:
        return PJMEDIA_CODEC_EUNSUP;
    }
}

pj_status_t opus_adapter_default_attr(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                      pjmedia_codec_param *attr)
{
    pj_bzero(attr, sizeof(*attr));
    if (!is_ours(factory))
        return PJ_EINVAL;
    attr->info.clock_rate = opus_adapter_clock_rate;
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = 20000;
    attr->info.max_bps = 32000;
    attr->info.max_rx_frame_size = kMaxFrameBytes;
    attr->info.frm_ptime = 20;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.pt = static_cast<pj_uint8_t>(info->pt);
    attr->setting.frm_per_pkt = 1;
    attr->setting.vad = 0;
    attr->setting.plc = 1;
    opus_adapter_set_fmtp(opus_adapter_factory.common.pool, attr);
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_enum_info(pjmedia_codec_factory *, unsigned *count, pjmedia_codec_info codecs[])
{
    PJ_LOG(5, (kSender, "opus enum codecs"));
    if (!codecs || !count || *count == 0)
        return PJ_EINVAL;
    pj_bzero(&codecs[0], sizeof(codecs[0]));
    codecs[0].type = PJMEDIA_TYPE_AUDIO;
    codecs[0].pt = kPayloadType;
    codecs[0].encoding_name = pj_str(const_cast<char *>("opus"));
    codecs[0].clock_rate = opus_adapter_clock_rate;
    codecs[0].channel_cnt = 1;
    *count = 1;
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec **p_codec)
{
    if (!factory || !info || !p_codec || !is_ours(factory))
        return PJ_EINVAL;

    pj_mutex_lock(opus_adapter_factory.common.mutex);
    pjmedia_codec *codec;
    if (!pj_list_empty(&opus_adapter_factory.codec_list)) {
        codec = opus_adapter_factory.codec_list.next;
        pj_list_erase(codec);
    } else {
        codec = PJ_POOL_ZALLOC_T(opus_adapter_factory.common.pool, pjmedia_codec);
        opus_adapter_state *state =
            codec ? PJ_POOL_ZALLOC_T(opus_adapter_factory.common.pool, opus_adapter_state) : nullptr;
        if (!codec || !state) {
            pj_mutex_unlock(opus_adapter_factory.common.mutex);
            return PJ_ENOMEM;
        }
        codec->op = &opus_adapter_codec_op;
        codec->factory = factory;
        codec->codec_data = state;
    }
    pj_mutex_unlock(opus_adapter_factory.common.mutex);

    opus_adapter_state *state = state_of(codec);
    state->enc_ready = PJ_FALSE;
    state->dec_ready = PJ_FALSE;
    state->pool = pjmedia_endpt_create_pool(opus_adapter_factory.common.endpt, "opuscodec", 512, 512);
    if (!state->pool) {
        pj_mutex_lock(opus_adapter_factory.common.mutex);
        pj_list_insert_after(&opus_adapter_factory.codec_list, codec);
        pj_mutex_unlock(opus_adapter_factory.common.mutex);
        return PJ_ENOMEM;
    }
    *p_codec = codec;
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec)
{
    if (!factory || !codec || !is_ours(factory))
        return PJ_EINVAL;
    opus_adapter_state *state = state_of(codec);
    if (state->enc_ready || state->dec_ready)
        opus_adapter_close(codec);
    if (state->pool)
        pj_pool_release(state->pool);
    state->pool = nullptr;
    state->encoder = nullptr;
    state->decoder = nullptr;
    state->pcm_buf = nullptr;
    state->rx_buf = nullptr;
    pj_mutex_lock(opus_adapter_factory.common.mutex);
    pj_list_insert_after(&opus_adapter_factory.codec_list, codec);
    pj_mutex_unlock(opus_adapter_factory.common.mutex);
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_deinit()
{
    return adapter_factory_unregister(opus_adapter_factory.common);
}

int bandwidth_for_playback_rate(pj_int32_t rate)
{
    if (rate <= 8000)
        return OPUS_BANDWIDTH_NARROWBAND;
    if (rate <= 12000)
        return OPUS_BANDWIDTH_MEDIUMBAND;
    if (rate <= 16000)
        return OPUS_BANDWIDTH_WIDEBAND;
    if (rate <= 24000)
        return OPUS_BANDWIDTH_SUPERWIDEBAND;
    if (rate <= 48000)
        return OPUS_BANDWIDTH_FULLBAND;
    return 0;
}

pj_status_t opus_adapter_open(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    opus_adapter_state *state = state_of(codec);
    const unsigned channels = param->info.channel_cnt;
    PJ_LOG(4, (kSender, "Clock rate is %d ", param->info.clock_rate));
    state->clock_rate = param->info.clock_rate;
    if (channels < 1 || channels > 2 || !state->pool)
        return PJ_EINVAL;
    state->channels = channels;

    const int enc_size = opus_encoder_get_size(static_cast<int>(channels));
    state->encoder = static_cast<OpusEncoder *>(pj_pool_zalloc(state->pool, enc_size));
    if (!state->encoder)
        return PJ_ENOMEM;
    int err = opus_encoder_init(state->encoder, static_cast<opus_int32>(state->clock_rate),
                                static_cast<int>(channels), OPUS_APPLICATION_VOIP);
    if (err != OPUS_OK) {
        PJ_LOG(1, (kSender, "Unable to init encoder : %d", err));
        return PJ_EINVAL;
    }
    opus_encoder_ctl(state->encoder, OPUS_SET_COMPLEXITY(2));
    opus_encoder_ctl(state->encoder, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_adapter_apply_remote_fmtp(state->encoder, &param->setting.enc_fmtp);

    state->enc_ready = PJ_TRUE;
    state->bytes_per_sample = static_cast<pj_uint8_t>(param->info.pcm_bits_per_sample / 8);
    if (state->bytes_per_sample != sizeof(pj_int16_t))
        return PJ_EINVAL;
    state->pcm_buf_size = state->bytes_per_sample * kPcmSamples;
    state->pcm_buf = static_cast<pj_int16_t *>(pj_pool_alloc(state->pool, state->pcm_buf_size));
    state->rx_buf = static_cast<pj_uint8_t *>(pj_pool_alloc(state->pool, kMaxFrameBytes));
    if (!state->pcm_buf || !state->rx_buf)
        return PJ_ENOMEM;
    state->pcm_len = 0;
    state->packet_held = PJ_FALSE;
    state->packet_id = 0;
    state->rx_packet_seq = 0;
    const unsigned denum = param->info.frm_ptime_denum ? param->info.frm_ptime_denum : 1;
    state->rx_frame_samples = state->clock_rate * param->info.frm_ptime / denum / 1000;

    const int dec_size = opus_decoder_get_size(static_cast<int>(channels));
    state->decoder = static_cast<OpusDecoder *>(pj_pool_zalloc(state->pool, dec_size));
    if (!state->decoder)
        return PJ_ENOMEM;
    err = opus_decoder_init(state->decoder, static_cast<opus_int32>(state->clock_rate),
                            static_cast<int>(channels));
    if (err != OPUS_OK) {
        PJ_LOG(1, (kSender, "Unable to init decoder : %d", err));
        return PJ_EINVAL;
    }
    state->dec_ready = PJ_TRUE;
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_close(pjmedia_codec *codec)
{
    opus_adapter_state *state = state_of(codec);
    state->enc_ready = PJ_FALSE;
    state->dec_ready = PJ_FALSE;
    PJ_LOG(5, (kSender, "OPUS codec closed"));
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_encode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output)
{
    if (!codec || !input || !output)
        return PJ_EINVAL;
    opus_adapter_state *state = state_of(codec);
    output->size = 0;
    const unsigned samples = static_cast<unsigned>(input->size / state->bytes_per_sample / state->channels);
    const opus_int32 room = output_buf_len > INT_MAX ? INT_MAX : static_cast<opus_int32>(output_buf_len);
    const int n = opus_encode(state->encoder, static_cast<const opus_int16 *>(input->buf),
                              static_cast<int>(samples), static_cast<unsigned char *>(output->buf), room);
    if (n < 0) {
        PJ_LOG(1, (kSender, "Impossible to encode packet %d", n));
        return opus_adapter_error_status(n);
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = static_cast<pj_size_t>(n);
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[])
{
    if (!frame_cnt)
        return PJ_EINVAL;
    const unsigned capacity = *frame_cnt;
    *frame_cnt = 0;
    if (!codec || !pkt || !ts || (capacity && !frames))
        return PJ_EINVAL;
    opus_adapter_state *state = state_of(codec);
    if (!state->rx_buf)
        return PJ_EINVALIDOP;
    if (pkt_size > kMaxFrameBytes)
        return PJMEDIA_CODEC_EFRMINLEN;

    const unsigned char *packet = static_cast<const unsigned char *>(pkt);
    const opus_int32 size = static_cast<opus_int32>(pkt_size);
    unsigned char toc;
    const unsigned char *frame_data[kMaxOpusFrames];
    opus_int16 frame_sizes[kMaxOpusFrames];
    const int parsed = opus_packet_parse(packet, size, &toc, frame_data, frame_sizes, nullptr);
    if (parsed < 0)
        return opus_adapter_error_status(parsed);
    const unsigned n = static_cast<unsigned>(parsed) < capacity ? static_cast<unsigned>(parsed) : capacity;
    // The longest tagged frame must fit the stream's buffers.
    if (pkt_size + kSeqBytes + n > kMaxFrameBytes)
        return PJMEDIA_CODEC_EFRMINLEN;
    const int spf = opus_packet_get_samples_per_frame(packet, static_cast<opus_int32>(state->clock_rate));

    // Indexes n-1 .. 0, the packet number, the packet: frame i starts at its
    // own index and runs to the end of the packet.
    const pj_uint16_t seq = state->rx_packet_seq++;
    pj_uint8_t *number = state->rx_buf + n;
    number[0] = static_cast<pj_uint8_t>(seq >> 8);
    number[1] = static_cast<pj_uint8_t>(seq);
    pj_uint8_t *packet_copy = number + kSeqBytes;
    pj_memcpy(packet_copy, packet, pkt_size);
    for (unsigned i = 0; i < n; ++i)
        number[-1 - static_cast<int>(i)] = static_cast<pj_uint8_t>(i);

    const pj_uint64_t base = ts->u64 * state->clock_rate / 48000;
    const pj_uint32_t samples = static_cast<pj_uint32_t>(spf) * state->channels;
    for (unsigned i = 0; i < n; ++i) {
        pjmedia_frame &f = frames[i];
        f.type = PJMEDIA_FRAME_TYPE_AUDIO;
        f.buf = number - (i + 1);
        f.size = pkt_size + kSeqBytes + i + 1;
        f.timestamp.u64 = base + static_cast<pj_uint64_t>(i) * static_cast<pj_uint64_t>(spf);
        f.bit_info = samples;
    }
    if (n > 0 && static_cast<pj_uint32_t>(spf) != state->rx_frame_samples) {
        frames[0].bit_info |= kFrameLengthChanged;
        state->rx_frame_samples = static_cast<pj_uint32_t>(spf);
    }
    *frame_cnt = n;
    return PJ_SUCCESS;
}

void set_no_frame(pjmedia_frame *output)
{
    output->type = PJMEDIA_FRAME_TYPE_NONE;
    output->buf = nullptr;
    output->size = 0;
}

pj_status_t opus_adapter_decode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output)
{
    if (!codec || !input || !output || output_buf_len == 0)
        return PJ_EINVAL;
    opus_adapter_state *state = state_of(codec);
    if (!state->decoder || !state->pcm_buf)
        return PJ_EINVALIDOP;

    const pj_uint8_t *data = static_cast<const pj_uint8_t *>(input->buf);
    if (!data || input->size == 0) {
        set_no_frame(output);
        return PJMEDIA_CODEC_EFAILED;
    }
    const unsigned index = data[0];
    const pj_size_t skip = static_cast<pj_size_t>(index) + 1 + kSeqBytes;
    if (index >= kMaxOpusFrames || input->size <= skip) {
        set_no_frame(output);
        return PJMEDIA_CODEC_EFAILED;
    }
    const pj_uint32_t seq = (static_cast<pj_uint32_t>(data[index + 1]) << 8) | data[index + 2];
    const unsigned char *packet = data + skip;
    const opus_int32 packet_size = static_cast<opus_int32>(input->size - skip);

    if (!state->packet_held || seq != state->packet_id) {
        state->packet_id = seq;
        state->packet_held = PJ_TRUE;
        state->frame_samples =
            opus_packet_get_samples_per_frame(packet, static_cast<opus_int32>(state->clock_rate));
        const int r = opus_decode(state->decoder, packet, packet_size, state->pcm_buf,
                                  static_cast<int>(kPcmSamples / state->channels), 0);
        if (r > 0) {
            state->pcm_len = r * state->bytes_per_sample * static_cast<int>(state->channels);
        } else {
            PJ_LOG(3, (kSender, "Failed to decode frame (err=%d)", r));
            state->pcm_len = 0;
        }
    }

    output->size = 0;
    if (state->pcm_len != 0) {
        const pj_size_t bytes = static_cast<pj_size_t>(state->bytes_per_sample) *
                                static_cast<pj_size_t>(state->frame_samples) * state->channels;
        if (output_buf_len < bytes)
            return PJ_ETOOSMALL;
        const pj_size_t offset = bytes * index;
        if (offset + bytes <= static_cast<pj_size_t>(state->pcm_len)) {
            pj_memcpy(output->buf, reinterpret_cast<const pj_uint8_t *>(state->pcm_buf) + offset, bytes);
            output->size = bytes;
        }
    }
    if (output->size == 0) {
        set_no_frame(output);
        return PJMEDIA_CODEC_EFAILED;
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

pj_status_t opus_adapter_recover(pjmedia_codec *codec, unsigned output_buf_len, pjmedia_frame *output)
{
    if (!codec || !output)
        return PJ_EINVAL;
    opus_adapter_state *state = state_of(codec);
    if (!state->decoder)
        return PJ_EINVALIDOP;
    const int room = static_cast<int>(output_buf_len / state->bytes_per_sample / state->channels);
    const int r = opus_decode(state->decoder, nullptr, 0, static_cast<opus_int16 *>(output->buf), room, 0);
    if (r < 0) {
        PJ_LOG(1, (kSender, "Failed to recover opus frame %d", r));
        return PJ_EINVAL;
    }
    if (r == 0) {
        set_no_frame(output);
        return PJ_SUCCESS;
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = static_cast<pj_size_t>(r) * state->bytes_per_sample * state->channels;
    return PJ_SUCCESS;
}

void append_fmtp(pjmedia_codec_fmtp *fmtp, const char *name, pj_str_t value)
{
    if (fmtp->cnt >= PJMEDIA_CODEC_MAX_FMTP_CNT)
        return;
    fmtp->param[fmtp->cnt].name = pj_str(const_cast<char *>(name));
    fmtp->param[fmtp->cnt].val = value;
    ++fmtp->cnt;
}

} // namespace

pj_status_t opus_adapter_error_status(int opus_result)
{
    switch (opus_result) {
    case OPUS_BAD_ARG:
        return PJ_EINVAL;
    case OPUS_BUFFER_TOO_SMALL:
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    case OPUS_INTERNAL_ERROR:
        return PJMEDIA_CODEC_EFAILED;
    case OPUS_INVALID_PACKET:
        return PJMEDIA_CODEC_EBADBITSTREAM;
    case OPUS_UNIMPLEMENTED:
        return PJ_ENOTSUP;
    case OPUS_INVALID_STATE:
        return PJ_EINVALIDOP;
    case OPUS_ALLOC_FAIL:
        return PJMEDIA_CODEC_EFAILED;
    default:
        return PJMEDIA_ERROR;
    }
}

void opus_adapter_set_fmtp(pj_pool_t *pool, pjmedia_codec_param *param)
{
    pjmedia_codec_fmtp *fmtp = &param->setting.dec_fmtp;
    fmtp->cnt = 0;
    if (!param->setting.plc)
        append_fmtp(fmtp, "useinbandfec", pj_str(const_cast<char *>("0")));
    if (param->setting.vad)
        append_fmtp(fmtp, "usedtx", pj_str(const_cast<char *>("1")));
    if (param->info.channel_cnt == 2)
        append_fmtp(fmtp, "stereo", pj_str(const_cast<char *>("1")));
    if (param->info.clock_rate < 48000 && pool) {
        char digits[16];
        pj_str_t text;
        text.ptr = digits;
        text.slen = static_cast<pj_ssize_t>(pj_utoa(param->info.clock_rate, digits));
        pj_str_t copy;
        pj_strdup(pool, &copy, &text);
        append_fmtp(fmtp, "maxplaybackrate", copy);
    }
}

void opus_adapter_apply_remote_fmtp(OpusEncoder *encoder, const pjmedia_codec_fmtp *fmtp)
{
    const unsigned count = fmtp->cnt < PJMEDIA_CODEC_MAX_FMTP_CNT ? fmtp->cnt : PJMEDIA_CODEC_MAX_FMTP_CNT;
    for (unsigned i = 0; i < count; ++i) {
        const pj_str_t &name = fmtp->param[i].name;
        const unsigned long value = pj_strtoul(&fmtp->param[i].val);
        if (pj_stricmp2(&name, "useinbandfec") == 0) {
            opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(static_cast<opus_int32>(value)));
            break;
        }
        if (pj_stricmp2(&name, "maxaveragebitrate") == 0) {
            if (value >= 6000 && value <= 510000)
                opus_encoder_ctl(encoder, OPUS_SET_BITRATE(static_cast<opus_int32>(value)));
        } else if (pj_stricmp2(&name, "maxplaybackrate") == 0) {
            const int bandwidth = bandwidth_for_playback_rate(static_cast<pj_int32_t>(value));
            if (bandwidth)
                opus_encoder_ctl(encoder, OPUS_SET_MAX_BANDWIDTH(bandwidth));
        } else if (pj_stricmp2(&name, "usedtx") == 0) {
            opus_encoder_ctl(encoder, OPUS_SET_DTX(static_cast<opus_int32>(value)));
        }
    }
}

pj_status_t opus_adapter_init(pjmedia_endpt *endpt)
{
    if (opus_adapter_factory.common.endpt)
        return PJ_SUCCESS;
    if (!endpt)
        return PJ_EINVAL;
    if (opus_adapter_clock_rate == 0)
        opus_adapter_clock_rate = 16000;
    pj_list_init(&opus_adapter_factory.codec_list);
    PJ_LOG(5, (kSender, "Init opus"));
    const pj_status_t status = adapter_factory_register(
        opus_adapter_factory.common, endpt, &opus_adapter_factory_op, "opus codecs");
    if (status == PJ_SUCCESS)
        PJ_LOG(5, (kSender, "Init opus > DONE"));
    return status;
}
