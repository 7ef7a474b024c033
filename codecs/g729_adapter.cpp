// The G.729 codec factory over bcg729.
//
// Follows RFC 3551 (static payload type 18, 8000 Hz, 10-byte frames of 10 ms,
// several frames to a packet) and RFC 4856 (the media type, whose "annexb"
// fmtp parameter says whether Annex B silence frames may be sent).
//
// What it reads and writes:
// - Two frames to a packet (20 ms) by default.
// - The decoder proposes "annexb=no": no Annex B frames are sent.
// - The codec parameters' vad setting: silence suppression by the media
//   library's silence detector (below); their plc setting: loss concealment
//   by the media library's concealer.
//
// One G.729 frame is 10 bytes for 10 ms (80 samples). The coder's own voice
// activity detection is off: silence suppression is done here with the media
// library's silence detector, with a packet every 5 seconds while silent.
// bcg729 allocates its channel contexts itself; they are created at open and
// released at close (and at deallocation of a codec still open).
#include "codecs/g729_adapter.h"

#include "codecs/adapter_factory.h"

#include <pj/assert.h>
#include <pj/lock.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/string.h>
#include <pjmedia/errno.h>
#include <pjmedia/plc.h>
#include <pjmedia/silencedet.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace {

const unsigned kPayloadType = 18;
const unsigned kClockRate = 8000;
const unsigned kFrameSamples = 80;
const unsigned kFrameBytes = 10;
// 80 samples of 16 bits, so 160 bytes of PCM stand against 10 bytes of bitstream.
const unsigned kPcmFrameBytes = kFrameSamples * 2;

// Timestamp units (5 s at 8000 Hz) after which a silent frame is sent anyway.
const pj_int32_t kSilenceKeepAlive = 40000;

// One per codec, allocated zeroed from the pool it points to. The concealer and the silence
// detector exist from allocation on, and the two enabled flags only decide whether they are used,
// so modify can switch them without creating anything. The coder contexts are not pool memory and
// have to be closed separately.
struct g729_adapter_state {
    pj_pool_t *pool;
    bcg729EncoderChannelContextStruct *encoder;
    bcg729DecoderChannelContextStruct *decoder;
    // Payload type given at open; modify refuses parameters that carry another one.
    pj_uint32_t pt;
    pj_bool_t plc_enabled;
    pjmedia_plc *plc;
    pj_bool_t vad_enabled;
    pjmedia_silence_det *vad;
    // Timestamp of the last frame encoded with silence suppression on; only its low 32 bits are
    // compared.
    pj_uint64_t last_tx_ts;
};

// The single factory record. Static storage starts it zeroed, so endpt is null and the first init
// really registers.
adapter_factory g729_adapter_factory;

pj_status_t g729_adapter_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info);
pj_status_t g729_adapter_default_attr(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                      pjmedia_codec_param *attr);
pj_status_t g729_adapter_enum_info(pjmedia_codec_factory *factory, unsigned *count,
                                   pjmedia_codec_info codecs[]);
pj_status_t g729_adapter_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec **p_codec);
pj_status_t g729_adapter_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec);
pj_status_t g729_adapter_deinit();

// Nothing to do here: the coder contexts are created at open.
pj_status_t g729_adapter_codec_init(pjmedia_codec *, pj_pool_t *) { return PJ_SUCCESS; }
pj_status_t g729_adapter_open(pjmedia_codec *codec, pjmedia_codec_param *param);
pj_status_t g729_adapter_close(pjmedia_codec *codec);
pj_status_t g729_adapter_modify(pjmedia_codec *codec, const pjmedia_codec_param *param);
pj_status_t g729_adapter_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[]);
pj_status_t g729_adapter_encode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output);
pj_status_t g729_adapter_decode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output);
pj_status_t g729_adapter_recover(pjmedia_codec *codec, unsigned output_buf_len, pjmedia_frame *output);

// Filled by position, so the order must match the fields of pjmedia_codec_factory_op. The same
// goes for the codec table below.
pjmedia_codec_factory_op g729_adapter_factory_op = {
    &g729_adapter_test_alloc,  &g729_adapter_default_attr,  &g729_adapter_enum_info,
    &g729_adapter_alloc_codec, &g729_adapter_dealloc_codec, &g729_adapter_deinit,
};

pjmedia_codec_op g729_adapter_codec_op = {
    &g729_adapter_codec_init, &g729_adapter_open,   &g729_adapter_close,  &g729_adapter_modify,
    &g729_adapter_parse,      &g729_adapter_encode, &g729_adapter_decode, &g729_adapter_recover,
};

bool is_ours(const pjmedia_codec_factory *factory)
{
    return factory == &g729_adapter_factory.base;
}

g729_adapter_state *state_of(pjmedia_codec *codec)
{
    return static_cast<g729_adapter_state *>(codec->codec_data);
}

pj_status_t g729_adapter_test_alloc(pjmedia_codec_factory *, const pjmedia_codec_info *info)
{
    // Type 18 is statically assigned to G.729, so the number alone identifies the codec and the
    // name isn't compared.
    return info->pt == kPayloadType ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

pj_status_t g729_adapter_default_attr(pjmedia_codec_factory *, const pjmedia_codec_info *,
                                      pjmedia_codec_param *attr)
{
    pj_bzero(attr, sizeof(*attr));
    attr->info.clock_rate = kClockRate;
    attr->info.channel_cnt = 1;
    // 10 bytes every 10 ms is 80 bits a hundred times a second, or 8000 bits per second.
    attr->info.avg_bps = 8000;
    attr->info.max_bps = 8000;
    attr->info.frm_ptime = 10;
    attr->info.pcm_bits_per_sample = 16;
    attr->info.pt = kPayloadType;
    attr->setting.frm_per_pkt = 2;
    attr->setting.vad = 1;
    attr->setting.plc = 1;
    attr->setting.dec_fmtp.cnt = 1;
    // The name and value point at string literals, so they need no pool, and nobody may write
    // through them.
    attr->setting.dec_fmtp.param[0].name = pj_str(const_cast<char *>("annexb"));
    attr->setting.dec_fmtp.param[0].val = pj_str(const_cast<char *>("no"));
    return PJ_SUCCESS;
}

pj_status_t g729_adapter_enum_info(pjmedia_codec_factory *, unsigned *count, pjmedia_codec_info codecs[])
{
    // On entry count is the room in codecs, on return the number filled in, which is one here.
    if (!codecs || !count || *count == 0)
        return PJ_EINVAL;
    pj_bzero(&codecs[0], sizeof(codecs[0]));
    codecs[0].type = PJMEDIA_TYPE_AUDIO;
    codecs[0].pt = kPayloadType;
    codecs[0].encoding_name = pj_str(const_cast<char *>("G729"));
    codecs[0].clock_rate = kClockRate;
    codecs[0].channel_cnt = 1;
    *count = 1;
    return PJ_SUCCESS;
}

// Gives each codec a pool of its own that holds the codec, its state, the concealer and the
// silence detector, so one release frees them all. The factory must be registered, since its mutex
// and endpoint are used.
pj_status_t g729_adapter_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec **p_codec)
{
    if (!factory || !info || !p_codec || !is_ours(factory))
        return PJ_EINVAL;

    pj_mutex_lock(g729_adapter_factory.mutex);
    pj_status_t status = PJ_SUCCESS;
    pj_pool_t *pool = pjmedia_endpt_create_pool(g729_adapter_factory.endpt, "g729codec", 512, 512);
    // Each allocation is tried only if the one before it worked, so the single test of state below
    // covers all three. Zeroed memory also leaves both coder pointers null, which lets a codec
    // that was never opened be deallocated.
    pjmedia_codec *codec = pool ? PJ_POOL_ZALLOC_T(pool, pjmedia_codec) : nullptr;
    g729_adapter_state *state = codec ? PJ_POOL_ZALLOC_T(pool, g729_adapter_state) : nullptr;
    if (!state) {
        status = PJ_ENOMEM;
    } else {
        state->pool = pool;
        state->pt = info->pt;
        status = pjmedia_plc_create(pool, kClockRate, kFrameSamples, 0, &state->plc);
        if (status == PJ_SUCCESS)
            status = pjmedia_silence_det_create(pool, kClockRate, kFrameSamples, &state->vad);
    }
    // Releasing the pool also disposes of whatever was created in it before the failure; p_codec
    // is left untouched.
    if (status != PJ_SUCCESS) {
        if (pool)
            pj_pool_release(pool);
        pj_mutex_unlock(g729_adapter_factory.mutex);
        return status;
    }
    codec->factory = factory;
    codec->op = &g729_adapter_codec_op;
    codec->codec_data = state;
    *p_codec = codec;
    pj_mutex_unlock(g729_adapter_factory.mutex);
    return PJ_SUCCESS;
}

// Clearing the pointers makes a second call harmless, as when a codec is closed and then
// deallocated. It also makes encode and decode return PJ_EINVALIDOP until the next open.
void release_coder_states(g729_adapter_state *state)
{
    if (state->encoder)
        closeBcg729EncoderChannel(state->encoder);
    if (state->decoder)
        closeBcg729DecoderChannel(state->decoder);
    state->encoder = nullptr;
    state->decoder = nullptr;
}

pj_status_t g729_adapter_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec)
{
    if (!factory || !is_ours(factory) || !codec)
        return PJ_EINVAL;
    g729_adapter_state *state = state_of(codec);
    // The contexts must be closed first: the state that points to them lies in the pool released
    // next, and so does the codec itself.
    release_coder_states(state);
    pj_pool_release(state->pool);
    return PJ_SUCCESS;
}

pj_status_t g729_adapter_deinit()
{
    return adapter_factory_unregister(g729_adapter_factory);
}

pj_status_t g729_adapter_open(pjmedia_codec *codec, pjmedia_codec_param *param)
{
    g729_adapter_state *state = state_of(codec);
    state->pt = param->info.pt;
    // Opening again without a close starts from fresh coder states.
    release_coder_states(state);
    // The 0 turns off the coder's own voice activity detection, so each encoded frame has the full
    // 10 bytes that encode counts on.
    state->encoder = initBcg729EncoderChannel(0);
    state->decoder = initBcg729DecoderChannel();
    // If only one of the two was created, it is closed again, so a codec never stays half open.
    if (!state->encoder || !state->decoder) {
        release_coder_states(state);
        return PJMEDIA_CODEC_EFAILED;
    }
    state->plc_enabled = param->setting.plc != 0;
    state->vad_enabled = param->setting.vad != 0;
    return PJ_SUCCESS;
}

pj_status_t g729_adapter_close(pjmedia_codec *codec)
{
    release_coder_states(state_of(codec));
    return PJ_SUCCESS;
}

// Changes only the concealment and silence suppression flags. The coder contexts carry on with
// their history, so this can be called in the middle of a stream.
pj_status_t g729_adapter_modify(pjmedia_codec *codec, const pjmedia_codec_param *param)
{
    g729_adapter_state *state = state_of(codec);
    if (param->info.pt != state->pt)
        return PJMEDIA_EINVALIDPT;
    state->plc_enabled = param->setting.plc != 0;
    state->vad_enabled = param->setting.vad != 0;
    return PJ_SUCCESS;
}

pj_status_t g729_adapter_parse(pjmedia_codec *, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[])
{
    if (!ts || !frame_cnt || !frames)
        return PJ_EINVAL;
    unsigned count = 0;
    pj_uint8_t *data = static_cast<pj_uint8_t *>(pkt);
    // Takes whole frames only, up to the room in frames. A 25-byte packet gives two frames, since
    // 25 >= 20 but 25 < 30, and the last 5 bytes are left out. A packet under 10 bytes gives none
    // and still succeeds.
    while (count < *frame_cnt && pkt_size >= kFrameBytes * (count + 1)) {
        pjmedia_frame &f = frames[count];
        f.type = PJMEDIA_FRAME_TYPE_AUDIO;
        // Points into the packet without copying, so the packet must stay in place while the
        // frames are in use.
        f.buf = data + kFrameBytes * count;
        f.size = kFrameBytes;
        // Each frame is 80 units later than the one before: a packet at 1000 gives frames at 1000
        // and 1080.
        f.timestamp.u64 = ts->u64 + static_cast<pj_uint64_t>(kFrameSamples) * count;
        ++count;
    }
    *frame_cnt = count;
    return PJ_SUCCESS;
}

pj_status_t g729_adapter_encode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output)
{
    g729_adapter_state *state = state_of(codec);
    const pj_size_t n = input->size;
    // Only whole 10 ms frames are accepted. The usual 20 ms of input is 320 bytes, which makes 2
    // frames and needs 20 bytes of output room.
    if (n % kPcmFrameBytes != 0)
        return PJMEDIA_CODEC_EPCMFRMINLEN;
    const pj_size_t frames = n / kPcmFrameBytes;
    if (output_buf_len < frames * kFrameBytes)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    if (!state->encoder)
        return PJ_EINVALIDOP;

    const pj_int16_t *pcm = static_cast<const pj_int16_t *>(input->buf);
    if (state->vad_enabled) {
        // Runs on every call while suppression is on, even when a packet is due anyway, so the
        // detector follows the signal without gaps.
        const bool silent = pjmedia_silence_det_detect(state->vad, pcm, n / 2, nullptr) != 0;
        // Subtracting in 32 bits keeps the distance right when the timestamp wraps: 0x50 minus
        // 0xFFFFFFB0 gives 160.
        const pj_int32_t since_sent =
            static_cast<pj_int32_t>(input->timestamp.u32.lo - static_cast<pj_uint32_t>(state->last_tx_ts));
        // With the last packet at 80000, a silent frame at 119840 is held back (39840 units),
        // while one at 120000 is encoded and starts the count again.
        if (silent && since_sent < kSilenceKeepAlive) {
            // An empty frame of type NONE with a success status tells the caller that there is
            // nothing to send, as opposed to an error.
            output->type = PJMEDIA_FRAME_TYPE_NONE;
            output->buf = nullptr;
            output->size = 0;
            output->timestamp = input->timestamp;
            return PJ_SUCCESS;
        }
        state->last_tx_ts = input->timestamp.u64;
    }

    pj_uint8_t *out = static_cast<pj_uint8_t *>(output->buf);
    for (pj_size_t i = 0; i < frames; ++i) {
        // The call needs somewhere to put the length, but the value isn't used: without voice
        // activity detection each frame is 10 bytes.
        pj_uint8_t length = 0;
        bcg729Encoder(state->encoder, pcm + kFrameSamples * i, out + kFrameBytes * i, &length);
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = frames * kFrameBytes;
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

// Decodes one frame per call, the first 10 bytes of the input, which is how parse cuts them.
pj_status_t g729_adapter_decode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output)
{
    if (!input || !output)
        return PJ_EINVAL;
    g729_adapter_state *state = state_of(codec);
    if (output_buf_len < kPcmFrameBytes)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    if (input->size < kFrameBytes || !input->buf)
        return PJMEDIA_CODEC_EFRMTOOSHORT;
    if (!state->decoder)
        return PJ_EINVALIDOP;
    pj_int16_t *pcm = static_cast<pj_int16_t *>(output->buf);
    // The three zeros say that the frame is not lost, not an Annex B silence frame and not RFC
    // 3389 comfort noise.
    bcg729Decoder(state->decoder, static_cast<const pj_uint8_t *>(input->buf), kFrameBytes, 0, 0, 0, pcm);
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = kPcmFrameBytes;
    output->timestamp = input->timestamp;
    // Keeps the newest good frame as the material from which recover builds a replacement for a
    // lost one.
    if (state->plc_enabled)
        pjmedia_plc_save(state->plc, pcm);
    return PJ_SUCCESS;
}

pj_status_t g729_adapter_recover(pjmedia_codec *codec, unsigned output_buf_len, pjmedia_frame *output)
{
    g729_adapter_state *state = state_of(codec);
    if (!state->plc_enabled)
        return PJ_EINVALIDOP;
    if (output_buf_len < kPcmFrameBytes)
        return PJMEDIA_CODEC_EPCMTOOSHORT;
    // The sound that is played comes from the concealer, which works from the frames decode saved.
    pjmedia_plc_generate(state->plc, static_cast<pj_int16_t *>(output->buf));
    // The decoder is told of the lost frame too: its predictors and excitation
    // stay in step with the sender's, or the frames after a loss are decoded
    // from a stale past and the sound swells up to full scale.
    if (state->decoder) {
        const pj_uint8_t no_bits[kFrameBytes] = {};
        // The decoder writes 80 samples for a lost frame too. They go to a buffer of their own
        // because output already holds the concealed sound.
        pj_int16_t unused[kPcmFrameBytes / 2];
        // Here the first flag is 1: the frame is lost, and the decoder extrapolates from its own
        // state.
        bcg729Decoder(state->decoder, no_bits, kFrameBytes, 1, 0, 0, unused);
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = kPcmFrameBytes;
    return PJ_SUCCESS;
}

} // namespace

pj_status_t g729_adapter_init(pjmedia_endpt *endpt)
{
    return adapter_factory_register(g729_adapter_factory, endpt, &g729_adapter_factory_op,
                                    "g729 codecs");
}
