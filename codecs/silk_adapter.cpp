// The SILK codec factory over the codec in codecs/silk_codec.
//
// Each codec object owns one encoder and one decoder state, heap blocks of the
// sizes the codec reports, created at open and released at close. Lost
// packets are left to the media stream (no recover operation; in-band FEC
// is off).
//
// A received payload may hold up to five 20 ms frames. parse hands the stream
// one frame per 20 ms, each carrying the whole payload, and in bit_info the
// payload's number (counted by parse) and the frame's index in it; decode
// serves them in order. The media stream reads no bit_info of this codec and
// its jitter buffer returns it with the frame, while the frame it hands decode
// carries no timestamp: bit_info is all decode goes by. The decoder keeps a
// payload it has not finished, so decode always brings it to the frame asked
// for: frames of an older payload that never came are run to its end into
// scratch first, and frames of this payload before the one asked for (their
// frames were lost) likewise.
#include "codecs/silk_adapter.h"

#include "codecs/adapter_factory.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_range_coder.h"

#include <pj/list.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/string.h>
#include <pjmedia/errno.h>

#include <cstdlib>

silk_adapter_mode silk_adapter_modes[4];

namespace {

const char *const kSender = "silk";
const int kMaxFrames = silk_max_frames_per_payload;

// bit_info of a parsed frame: the payload's number above the low 8 bits, the
// frame's index in them.
const pj_uint32_t kIndexBits = 8;
const pj_uint32_t kIndexMask = (1u << kIndexBits) - 1;
const pj_uint32_t kPayloadMask = 0xFFFFFFFFu >> kIndexBits;

struct silk_adapter_state {
    pj_int32_t mode;
    pj_int32_t enc_ready;
    silk_core_encoder_control enc_control;
    void *encoder;
    pj_int32_t dec_ready;
    silk_core_decoder_control dec_control;
    void *decoder;
    // Number of the payload the decoder is in, and the index of the frame it
    // decodes next (0: it is at a payload's start).
    pj_uint32_t dec_payload;
    pj_int32_t dec_next;
    // Number given to the next parsed payload.
    pj_uint32_t rx_payload;
    // parse's reader of payloads, kept here rather than on the stack of the
    // receiving thread or the heap.
    silk_core_range_coder parse_rc;
    int32_t parse_pulses[silk_max_frame_length];
};

// A codec object and its state, allocated together from the factory pool.
struct silk_codec_object {
    PJ_DECL_LIST_MEMBER(silk_codec_object);
    pjmedia_codec codec;
    silk_adapter_state state;
};

struct silk_factory_record {
    adapter_factory factory;
    silk_codec_object free_list;
};

silk_factory_record silk_factory;

pj_status_t silk_adapter_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info);
pj_status_t silk_adapter_default_attr(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                      pjmedia_codec_param *attr);
pj_status_t silk_adapter_enum_info(pjmedia_codec_factory *factory, unsigned *count,
                                   pjmedia_codec_info codecs[]);
pj_status_t silk_adapter_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec **p_codec);
pj_status_t silk_adapter_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec);
pj_status_t silk_adapter_deinit();

pj_status_t silk_adapter_codec_init(pjmedia_codec *, pj_pool_t *) { return PJ_SUCCESS; }
pj_status_t silk_adapter_open(pjmedia_codec *codec, pjmedia_codec_param *param);
pj_status_t silk_adapter_close(pjmedia_codec *codec);
pj_status_t silk_adapter_modify(pjmedia_codec *, const pjmedia_codec_param *) { return PJ_SUCCESS; }
pj_status_t silk_adapter_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[]);
pj_status_t silk_adapter_encode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output);
pj_status_t silk_adapter_decode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output);

pjmedia_codec_factory_op silk_adapter_factory_op = {
    &silk_adapter_test_alloc,  &silk_adapter_default_attr,  &silk_adapter_enum_info,
    &silk_adapter_alloc_codec, &silk_adapter_dealloc_codec, &silk_adapter_deinit,
};

pjmedia_codec_op silk_adapter_codec_op = {
    &silk_adapter_codec_init, &silk_adapter_open,   &silk_adapter_close,  &silk_adapter_modify,
    &silk_adapter_parse,      &silk_adapter_encode, &silk_adapter_decode, nullptr,
};

bool is_ours(const pjmedia_codec_factory *factory)
{
    return factory == &silk_factory.factory.base;
}

silk_adapter_state *state_of(pjmedia_codec *codec)
{
    return static_cast<silk_adapter_state *>(codec->codec_data);
}

void fill_modes()
{
    const silk_adapter_mode rows[4] = {
        {1, 96, 8000, 20, 20000, 0, 2},
        {1, 100, 12000, 20, 30000, 0, 2},
        {1, 107, 16000, 20, 30000, 0, 2},
        {1, 108, 24000, 20, 40000, 0, 2},
    };
    for (int i = 0; i < 4; ++i)
        silk_adapter_modes[i] = rows[i];
}

pj_status_t silk_adapter_test_alloc(pjmedia_codec_factory *factory, const pjmedia_codec_info *info)
{
    if (!factory || !is_ours(factory) || !info)
        return PJ_EINVAL;
    const pj_str_t silk = pj_str(const_cast<char *>("SILK"));
    if (info->type != PJMEDIA_TYPE_AUDIO || pj_stricmp(&info->encoding_name, &silk) != 0 ||
        info->channel_cnt != 1)
        return PJMEDIA_CODEC_EUNSUP;
    for (const silk_adapter_mode &m : silk_adapter_modes)
        if (info->clock_rate == static_cast<unsigned>(m.clock_rate))
            return PJ_SUCCESS;
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t silk_adapter_default_attr(pjmedia_codec_factory *, const pjmedia_codec_info *info,
                                      pjmedia_codec_param *attr)
{
    PJ_LOG(5, (kSender, "silk default attr"));
    pj_bzero(attr, sizeof(*attr));
    const silk_adapter_mode &m = silk_adapter_modes[silk_adapter_row(info->clock_rate)];
    attr->info.clock_rate = static_cast<unsigned>(m.clock_rate);
    attr->info.channel_cnt = 1;
    attr->info.avg_bps = static_cast<pj_uint32_t>(m.bit_rate);
    attr->info.max_bps = 64000;
    attr->info.frm_ptime = static_cast<pj_uint16_t>(m.ptime);
    attr->info.pcm_bits_per_sample = 16;
    attr->info.pt = static_cast<pj_uint8_t>(info->pt);
    // A received payload may be as long as the decoder reads (several frames,
    // redundancy appended): the stream's buffers must hold it whole.
    attr->info.max_rx_frame_size = silk_max_payload_bytes;
    attr->setting.frm_per_pkt = 1;
    attr->setting.vad = 0;
    attr->setting.plc = 0;
    return PJ_SUCCESS;
}

pj_status_t silk_adapter_enum_info(pjmedia_codec_factory *, unsigned *count, pjmedia_codec_info codecs[])
{
    PJ_LOG(5, (kSender, "silk enum codecs"));
    if (!count || !codecs || *count == 0)
        return PJ_EINVAL;
    const unsigned capacity = *count;
    unsigned n = 0;
    for (int row = 3; row >= 0 && n < capacity; --row) {
        PJ_LOG(5, (kSender, "silk add codecs"));
        const silk_adapter_mode &m = silk_adapter_modes[row];
        if (!m.enabled)
            continue;
        PJ_LOG(5, (kSender, "Add codec %d", m.clock_rate));
        pj_bzero(&codecs[n], sizeof(codecs[n]));
        codecs[n].type = PJMEDIA_TYPE_AUDIO;
        codecs[n].pt = static_cast<unsigned>(m.pt);
        codecs[n].encoding_name = pj_str(const_cast<char *>("SILK"));
        codecs[n].clock_rate = static_cast<unsigned>(m.clock_rate);
        codecs[n].channel_cnt = 1;
        ++n;
    }
    *count = n;
    return PJ_SUCCESS;
}

pj_status_t silk_adapter_alloc_codec(pjmedia_codec_factory *factory, const pjmedia_codec_info *info,
                                     pjmedia_codec **p_codec)
{
    if (!factory || !info || !p_codec || !is_ours(factory))
        return PJ_EINVAL;
    pj_mutex_lock(silk_factory.factory.mutex);
    silk_codec_object *object = nullptr;
    if (!pj_list_empty(&silk_factory.free_list)) {
        object = silk_factory.free_list.next;
        pj_list_erase(object);
    } else {
        object = PJ_POOL_ZALLOC_T(silk_factory.factory.pool, silk_codec_object);
        if (!object) {
            pj_mutex_unlock(silk_factory.factory.mutex);
            return PJ_ENOMEM;
        }
        object->codec.op = &silk_adapter_codec_op;
        object->codec.factory = factory;
        object->codec.codec_data = &object->state;
    }
    pj_mutex_unlock(silk_factory.factory.mutex);
    silk_adapter_state &st = object->state;
    st.enc_ready = 0;
    st.dec_ready = 0;
    st.encoder = nullptr;
    st.decoder = nullptr;
    st.mode = silk_adapter_row(info->clock_rate);
    *p_codec = &object->codec;
    return PJ_SUCCESS;
}

pj_status_t silk_adapter_dealloc_codec(pjmedia_codec_factory *factory, pjmedia_codec *codec)
{
    if (!factory || !codec || !is_ours(factory))
        return PJ_EINVAL;
    silk_adapter_state *st = state_of(codec);
    if (st->enc_ready || st->dec_ready || st->encoder || st->decoder)
        silk_adapter_close(codec);
    silk_codec_object *object = reinterpret_cast<silk_codec_object *>(
        reinterpret_cast<char *>(codec) - offsetof(silk_codec_object, codec));
    pj_mutex_lock(silk_factory.factory.mutex);
    pj_list_push_front(&silk_factory.free_list, object);
    pj_mutex_unlock(silk_factory.factory.mutex);
    return PJ_SUCCESS;
}

pj_status_t silk_adapter_deinit()
{
    const pj_status_t status = adapter_factory_unregister(silk_factory.factory);
    // The codec objects lived in the factory pool, which is gone.
    pj_list_init(&silk_factory.free_list);
    return status;
}

void release_states(silk_adapter_state *st)
{
    std::free(st->encoder);
    std::free(st->decoder);
    st->encoder = nullptr;
    st->decoder = nullptr;
    st->enc_ready = 0;
    st->dec_ready = 0;
}

pj_status_t open_failed(silk_adapter_state *st, const char *message, int code)
{
    PJ_LOG(1, (kSender, message, code));
    release_states(st);
    return PJ_EINVAL;
}

pj_status_t silk_adapter_open(pjmedia_codec *codec, pjmedia_codec_param *)
{
    silk_adapter_state *st = state_of(codec);
    const silk_adapter_mode &m = silk_adapter_modes[st->mode];
    const pj_int32_t c = m.clock_rate;
    PJ_LOG(5, (kSender, "Open silk codec @ %d", c));
    // Opening again without a close starts from fresh states.
    release_states(st);

    int32_t size = 0;
    int32_t code = silk_core_encoder_size(&size);
    if (code != 0)
        return open_failed(st, "Unable to get encoder size : %d", code);
    st->encoder = std::calloc(1, static_cast<size_t>(size));
    if (!st->encoder)
        return open_failed(st, "Unable to allocate encoder : %d", size);
    code = silk_core_encoder_init(st->encoder, &st->enc_control);
    if (code != 0)
        return open_failed(st, "Unable to init encoder : %d", code);
    st->enc_control.api_sample_rate = c;
    st->enc_control.max_internal_sample_rate = c < 24000 ? c : 24000;
    st->enc_control.packet_size = c * m.ptime / 1000;
    st->enc_control.bit_rate = m.bit_rate < 0 ? 0 : m.bit_rate;
    st->enc_control.packet_loss_percentage = 0;
    st->enc_control.complexity = m.complexity;
    st->enc_control.use_inband_fec = 0;
    st->enc_control.use_dtx = 0;

    st->dec_control = silk_core_decoder_control{};
    st->dec_control.api_sample_rate = c;
    code = silk_core_decoder_size(&size);
    if (code != 0)
        return open_failed(st, "Unable to get dencoder size : %d", code);
    st->decoder = std::calloc(1, static_cast<size_t>(size));
    if (!st->decoder)
        return open_failed(st, "Unable to allocate dencoder : %d", size);
    code = silk_core_decoder_init(st->decoder);
    if (code != 0)
        return open_failed(st, "Unable to init dencoder : %d", code);
    st->dec_payload = 0;
    st->dec_next = 0;
    st->rx_payload = 0;
    st->enc_ready = 1;
    st->dec_ready = 1;
    PJ_LOG(4, (kSender, "Open silk codec > DONE !!"));
    return PJ_SUCCESS;
}

pj_status_t silk_adapter_close(pjmedia_codec *codec)
{
    release_states(state_of(codec));
    PJ_LOG(4, (kSender, "SILK codec closed"));
    return PJ_SUCCESS;
}

// Frames (1 to 5) of a payload, counted by reading its symbols with parse's
// reader; a payload that cannot be read counts as one frame (the decoder then
// conceals it).
unsigned payload_frames(silk_adapter_state *st, const void *payload, pj_size_t size)
{
    if (!payload || size == 0 || size > static_cast<pj_size_t>(silk_max_payload_bytes))
        return 1;
    silk_core_range_coder *rc = &st->parse_rc;
    silk_core_rc_decoder_init(rc, static_cast<const uint8_t *>(payload), static_cast<int32_t>(size));
    int32_t khz = 0;
    int32_t type_offset = 0;
    unsigned frames = 0;
    while (frames < static_cast<unsigned>(kMaxFrames)) {
        silk_core_frame_indices ix;
        silk_core_read_frame_indices(rc, &ix, &khz, frames == 0 ? 1 : 0, type_offset, st->parse_pulses);
        if (rc->error != 0)
            break;
        ++frames;
        type_offset = 2 * ix.signal_type + ix.quant_offset_type;
        if (ix.terminator != silk_terminator_more || silk_core_rc_length(rc) >= static_cast<int32_t>(size))
            break;
    }
    return frames == 0 ? 1 : frames;
}

pj_status_t silk_adapter_parse(pjmedia_codec *codec, void *pkt, pj_size_t pkt_size, const pj_timestamp *ts,
                               unsigned *frame_cnt, pjmedia_frame frames[])
{
    if (!frame_cnt || !frames || !ts || *frame_cnt == 0)
        return PJ_EINVAL;
    silk_adapter_state *st = state_of(codec);
    const silk_adapter_mode &m = silk_adapter_modes[st->mode];
    const unsigned samples = static_cast<unsigned>(m.clock_rate) / 50;
    unsigned count = payload_frames(st, pkt, pkt_size);
    if (count > *frame_cnt)
        count = *frame_cnt;
    const pj_uint32_t number = st->rx_payload++ & kPayloadMask;
    for (unsigned k = 0; k < count; ++k) {
        frames[k].type = PJMEDIA_FRAME_TYPE_AUDIO;
        frames[k].buf = pkt;
        frames[k].size = pkt_size;
        frames[k].timestamp.u64 = ts->u64 + static_cast<pj_uint64_t>(samples) * k;
        frames[k].bit_info = (number << kIndexBits) | k;
    }
    *frame_cnt = count;
    return PJ_SUCCESS;
}

pj_status_t silk_adapter_encode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output)
{
    silk_adapter_state *st = state_of(codec);
    if (!input || !output)
        return PJ_EINVAL;
    output->size = 0;
    if (!st->enc_ready)
        return PJ_EINVALIDOP;
    // The codec counts bytes in 16 bits: a larger room is as good as 32767.
    int16_t bytes = static_cast<int16_t>(output_buf_len < 32767 ? output_buf_len : 32767);
    const int32_t code = silk_core_encode(st->encoder, &st->enc_control,
                                          static_cast<const int16_t *>(input->buf),
                                          static_cast<int32_t>(input->size / 2),
                                          static_cast<uint8_t *>(output->buf), &bytes);
    if (code != 0) {
        PJ_LOG(1, (kSender, "Impossible to encode packet %d", code));
        output->size = 0;
        return code == silk_err_output_room ? PJMEDIA_CODEC_EFRMTOOSHORT : PJMEDIA_CODEC_EPCMFRMINLEN;
    }
    output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    output->size = static_cast<pj_size_t>(bytes);
    output->timestamp = input->timestamp;
    return PJ_SUCCESS;
}

// One call of the decoder on the payload; returns the samples written.
int16_t decode_once(silk_adapter_state *st, const pjmedia_frame *input, int16_t *out)
{
    int16_t count = 0;
    const int32_t lost = input->size == 0 ? 1 : 0;
    const int32_t code =
        silk_core_decode(st->decoder, &st->dec_control, lost, static_cast<const uint8_t *>(input->buf),
                         static_cast<int32_t>(input->size), out, &count);
    if (code != 0)
        PJ_LOG(1, (kSender, "Failed to decode silk frame : %d", code));
    return count;
}

pj_status_t silk_adapter_decode(pjmedia_codec *codec, const pjmedia_frame *input, unsigned output_buf_len,
                                pjmedia_frame *output)
{
    if (!input || !output)
        return PJ_EINVAL;
    silk_adapter_state *st = state_of(codec);
    if (!st->dec_ready)
        return PJ_EINVALIDOP;
    const silk_adapter_mode &m = silk_adapter_modes[st->mode];
    const unsigned samples = static_cast<unsigned>(m.clock_rate) / 50;
    if (output_buf_len < samples * 2)
        return PJMEDIA_CODEC_EPCMTOOSHORT;

    const pj_uint32_t frame_index = input->bit_info & kIndexMask;
    const pj_int32_t index =
        frame_index < static_cast<pj_uint32_t>(kMaxFrames) ? static_cast<pj_int32_t>(frame_index) : 0;
    const pj_uint32_t payload = input->bit_info >> kIndexBits;
    int16_t scratch[960];
    // Frames of an older payload still pending: run them out.
    if (st->dec_next > 0 && (payload != st->dec_payload || index < st->dec_next)) {
        for (int guard = 0; st->dec_control.more_internal_frames == 1 && guard < kMaxFrames; ++guard)
            decode_once(st, input, scratch);
        st->dec_next = 0;
    }
    // Frames of this payload before the one asked for never came.
    pj_int32_t served = index;
    while (st->dec_next < index) {
        decode_once(st, input, scratch);
        if (st->dec_control.more_internal_frames != 1) {
            // The payload has fewer frames: the next call starts it afresh.
            st->dec_next = 0;
            served = 0;
            break;
        }
        ++st->dec_next;
    }
    const int16_t count = decode_once(st, input, static_cast<int16_t *>(output->buf));
    if (st->dec_control.more_internal_frames == 1) {
        st->dec_payload = payload;
        st->dec_next = served + 1;
    } else {
        st->dec_next = 0;
    }
    if (count == st->dec_control.frame_size) {
        output->type = PJMEDIA_FRAME_TYPE_AUDIO;
        output->size = static_cast<pj_size_t>(count) * 2;
        output->timestamp = input->timestamp;
    } else {
        output->type = PJMEDIA_FRAME_TYPE_NONE;
        output->buf = nullptr;
        output->size = 0;
    }
    return PJ_SUCCESS;
}

} // namespace

int silk_adapter_row(unsigned clock_rate)
{
    if (clock_rate <= 8000)
        return 0;
    if (clock_rate <= 12000)
        return 1;
    if (clock_rate <= 16000)
        return 2;
    return 3;
}

pj_status_t silk_adapter_init(pjmedia_endpt *endpt)
{
    if (silk_factory.factory.endpt)
        return PJ_SUCCESS;
    pj_list_init(&silk_factory.free_list);
    PJ_LOG(5, (kSender, "Init silk"));
    fill_modes();
    const pj_status_t status =
        adapter_factory_register(silk_factory.factory, endpt, &silk_adapter_factory_op, "silk codecs");
    if (status == PJ_SUCCESS)
        PJ_LOG(5, (kSender, "Init silk > DONE"));
    return status;
}
