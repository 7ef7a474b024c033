// The SILK codec's public entry points.
#include "codecs/silk_codec/silk_interface.h"

#include <cstring>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_encoder.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_resampler.h"

namespace {

// The rate is matched against a fixed list, not a range, so 44100 passes and 22050 does not. Every
// listed rate is a multiple of 100, which makes a 10 ms block a whole number of samples (441 at
// 44100 Hz); the length test in silk_core_encode relies on it.
bool is_encoder_api_rate(int32_t hz)
{
    switch (hz) {
    case 8000:
    case 12000:
    case 16000:
    case 24000:
    case 32000:
    case 44100:
    case 48000:
        return true;
    default:
        return false;
    }
}

bool is_internal_rate(int32_t hz)
{
    return hz == 8000 || hz == 12000 || hz == 16000 || hz == 24000;
}

// The decoder's results in the caller's control record.
void report(silk_core_decoder_control* control, const silk_core_decoder_state* st, int32_t api)
{
    // Integer division by 50 gives the 20 ms share: 960 samples at 48000 Hz, 882 at 44100 Hz, and
    // 220 at 11025 Hz, where the half sample is dropped.
    control->frame_size = silk_lo16(api / 50);
    control->frames_per_packet = st->frames_in_packet;
    control->inband_fec_offset = st->inband_fec_offset;
    control->more_internal_frames = st->more_internal_frames;
}

}  // namespace

int32_t silk_core_encoder_size(int32_t* size)
{
    *size = static_cast<int32_t>(sizeof(silk_core_encoder_state));
    return 0;
}

int32_t silk_core_encoder_init(void* encoder_state, silk_core_encoder_control* control)
{
    auto* st = static_cast<silk_core_encoder_state*>(encoder_state);
    const int32_t code = silk_core_encoder_reset(st);
    // The record is read back after the reset, so it mirrors the state's defaults. The packet
    // length changes unit on the way: 20 ms at 24000 Hz would be reported as 480 samples.
    control->api_sample_rate = st->api_rate_hz;
    control->max_internal_sample_rate = st->max_internal_khz * 1000;
    control->packet_size = st->packet_size_ms * st->api_rate_hz / 1000;
    control->bit_rate = st->target_rate_bps;
    control->packet_loss_percentage = st->packet_loss_percent;
    control->complexity = st->complexity;
    control->use_inband_fec = st->use_inband_fec;
    control->use_dtx = st->use_dtx;
    return code;
}

// Settings are checked and stored first. The input is then cut into internal frames: samples
// gather in input_buffer, converted where the rates differ, and a full buffer goes to
// silk_core_encode_frame. A partly filled buffer stays in the state for the next call.
int32_t silk_core_encode(void* encoder_state, const silk_core_encoder_control* control,
                         const int16_t* samples, int32_t sample_count, uint8_t* output,
                         int16_t* byte_count)
{
    auto* st = static_cast<silk_core_encoder_state*>(encoder_state);
    const int32_t api = control->api_sample_rate;
    if (!is_encoder_api_rate(api) || !is_internal_rate(control->max_internal_sample_rate)) {
        *byte_count = 0;
        return silk_err_api_rate;
    }
    // Turns Hz into kHz for the four accepted rates: 8000 >> 10 is 7, 12000 gives 11, 16000 gives
    // 15 and 24000 gives 23, so adding one yields 8, 12, 16 and 24. It would not hold for
    // arbitrary rates, hence the check before it.
    st->max_internal_khz = (control->max_internal_sample_rate >> 10) + 1;
    st->use_inband_fec = control->use_inband_fec;
    st->api_rate_hz = api;
    // Done in 64 bits because packet_size comes unchecked from the caller and times 1000 may
    // exceed 32 bits. For 960 samples at 48000 Hz the result is 20.
    const int64_t packet_ms = static_cast<int64_t>(control->packet_size) * 1000 / api;
    const int64_t n = sample_count;
    // The length must be a multiple of api / 100: 480 at 48000 Hz gives 48000 % 48000 = 0, while
    // 500 leaves 2000. An empty input passes, even with a null pointer.
    if (n < 0 || (n * 100) % api != 0 || (n > 0 && samples == nullptr)) {
        *byte_count = 0;
        return silk_err_sample_count;
    }
    const int32_t bit_rate = silk_limit32(control->bit_rate, 5000, 100000);
    const int32_t packet_ms32 =
        packet_ms > INT32_MAX || packet_ms < INT32_MIN ? -1 : static_cast<int32_t>(packet_ms);
    int32_t code = silk_core_configure_encoder(st, packet_ms32, bit_rate, control->packet_loss_percentage,
                                               control->use_dtx, control->complexity);
    if (code != 0) {
        *byte_count = 0;
        return code;
    }
    // Limits one call to one packet, by multiplying out rather than dividing so that nothing is
    // rounded: at 48000 Hz and 20 ms, 960 samples pass and 1440 do not.
    if (static_cast<int64_t>(api) * st->packet_size_ms < n * 1000) {
        *byte_count = 0;
        return silk_err_sample_count;
    }
    // The detector runs only while 24000 Hz is the highest rate that both the caller's input and
    // the internal limit allow, and stops being fed once either flag is set.
    if (silk_min32(api, 1000 * st->max_internal_khz) == 24000 && st->swb_detector.swb_detected == 0 &&
        st->swb_detector.wb_detected == 0) {
        silk_core_detect_superwideband(&st->swb_detector, samples, static_cast<int32_t>(n));
    }

    // byte_count is both input and output, so the capacity is saved here before the result
    // overwrites it at the end.
    const int32_t capacity = *byte_count;
    int16_t produced = 0;
    int32_t left = static_cast<int32_t>(n);
    const int16_t* in = samples;
    while (left > 0) {
        const int32_t fs = st->internal_khz;
        const int32_t room = st->frame_length - st->input_buffer_index;
        int32_t k;
        // With equal rates the samples are copied straight into the frame buffer and the resampler
        // is left out.
        if (api == 1000 * fs) {
            k = silk_min32(room, left);
            std::memcpy(st->input_buffer + st->input_buffer_index, in, static_cast<size_t>(k) * sizeof(int16_t));
            in += k;
            left -= k;
        } else {
            // What is left of the caller's input, in internal samples: whole
            // 10 ms blocks on both sides.
            const int32_t available = static_cast<int32_t>(static_cast<int64_t>(left) * 1000 * fs / api);
            // Both directions must agree: with 960 samples left at 48000 Hz and 16 kHz inside, 320
            // are available; if the buffer has room for 320, k is 320 and used comes back as 960.
            k = silk_min32(room, available);
            const int32_t used = static_cast<int32_t>(static_cast<int64_t>(api) * k / (1000 * fs));
            // Without progress on both sides the loop would not end, so it stops here.
            if (k <= 0 || used <= 0) {
                break;
            }
            int16_t converted[silk_enc_max_frame + 16];
            code += silk_core_resample(&st->input_resampler, converted, in, used);
            std::memcpy(st->input_buffer + st->input_buffer_index, converted, static_cast<size_t>(k) * sizeof(int16_t));
            in += used;
            left -= used;
        }
        st->input_buffer_index += k;
        if (st->input_buffer_index < st->frame_length) {
            break;
        }
        int16_t count = silk_lo16(capacity) == capacity ? static_cast<int16_t>(capacity) : 0;
        code = silk_core_encode_frame(st, output, &count, st->input_buffer);
        if (count > 0) {
            produced = count;
        }
        // Left at frame_length, the index would make room 0, and the equal-rate branch would
        // encode the same buffer again without using up input.
        st->input_buffer_index = 0;
        st->configured = 0;
    }
    *byte_count = st->use_dtx && st->in_dtx ? 0 : produced;
    return code;
}

int32_t silk_core_decoder_size(int32_t* size)
{
    *size = static_cast<int32_t>(sizeof(silk_core_decoder_state));
    return 0;
}

int32_t silk_core_decoder_init(void* decoder_state)
{
    silk_core_decoder_reset(static_cast<silk_core_decoder_state*>(decoder_state));
    return 0;
}

// One frame is decoded or concealed into a local buffer, the position in the payload is updated,
// and the frame is then copied or resampled to the caller's rate. The bookkeeping comes before the
// rate check, so the state moves on even when the rate is refused.
int32_t silk_core_decode(void* decoder_state, silk_core_decoder_control* control, int32_t lost,
                         const uint8_t* payload, int32_t payload_length, int16_t* output,
                         int16_t* sample_count)
{
    auto* st = static_cast<silk_core_decoder_state*>(decoder_state);
    const int32_t api = control->api_sample_rate;
    // Kept from before decoding, since the frame may change internal_khz; the comparison further
    // down decides whether the resampler must be set up again.
    const int32_t prev_khz = st->internal_khz;
    int32_t code = 0;
    lost = lost != 0 ? 1 : 0;

    // The frame always goes to our own buffer first: its first frame may
    // raise the internal rate above the caller's rate and so need more room
    // than the caller's output has.
    int16_t frame[silk_max_frame_length];

    // The previous payload was finished, so the frame count restarts and this call begins a new
    // payload.
    if (st->more_internal_frames == 0) {
        st->frames_decoded = 0;
    }
    // Arguments are checked at the first frame of a payload. A bad one is turned into a loss: the
    // frame is concealed and the error code still reaches the caller.
    if (st->frames_decoded == 0 && lost == 0) {
        if (payload_length > silk_max_payload_bytes) {
            code = silk_err_payload_size;
            lost = 1;
        } else if (payload_length < 0 || (payload == nullptr && payload_length > 0)) {
            code = silk_err_payload_corrupt;
            lost = 1;
        }
    }

    int16_t count = 0;
    int32_t used = 0;
    code += silk_core_decode_frame(st, frame, &count, payload, payload_length, lost, &used);

    if (used > 0) {
        // A further frame needs three things: bytes left over, a terminator announcing it, and a
        // frame count below the limit, which bounds how often the caller is told to come back.
        if (st->bytes_left > 0 && st->frame_terminator == silk_terminator_more &&
            st->frames_decoded < silk_max_frames_per_payload) {
            st->more_internal_frames = 1;
        } else {
            st->more_internal_frames = 0;
            st->frames_in_packet = st->frames_decoded;
            if (st->vad_flag == 1) {
                if (st->frame_terminator == silk_terminator_last) {
                    ++st->no_fec_counter;
                    // The offset survives ten active payloads that end without redundancy and is
                    // cleared by the eleventh; either redundancy terminator restarts the count.
                    if (st->no_fec_counter > 10) {
                        st->inband_fec_offset = 0;
                    }
                } else if (st->frame_terminator == silk_terminator_fec_1) {
                    st->inband_fec_offset = 1;
                    st->no_fec_counter = 0;
                } else if (st->frame_terminator == silk_terminator_fec_2) {
                    st->inband_fec_offset = 2;
                    st->no_fec_counter = 0;
                }
            }
        }
    }

    if (api > 48000 || api < 8000) {
        // The frame stays decoded in the state; nothing is converted. Above
        // 48000 Hz the caller's output has room for the internal frame. The
        // control record still reports where the payload stands, so that a
        // caller never acts on the results of an earlier call.
        if (api > 48000) {
            std::memcpy(output, frame, static_cast<size_t>(count) * sizeof(int16_t));
            *sample_count = count;
        } else {
            *sample_count = 0;
        }
        // The internal rate may have changed in this call while the
        // converter was left as it was: the next call at a valid rate sets
        // it up again.
        st->prev_api_rate = api;
        report(control, st, api);
        return silk_err_decoder_rate;
    }

    const int32_t internal_hz = 1000 * st->internal_khz;
    int32_t out_count = count;
    if (api != internal_hz) {
        // The converter carries history between calls, so it is set up again only when one of its
        // two rates has changed.
        if (st->internal_khz != prev_khz || api != st->prev_api_rate) {
            code += silk_core_resampler_init(&st->resampler, internal_hz, api);
        }
        // Room for one more sample per batch than the frame's share: rates
        // whose batches do not divide evenly get their share rounded.
        int16_t converted[960 + 16] = {};
        code += silk_core_resample(&st->resampler, converted, frame, count);
        // The frame's exact share, rounded down: 320 samples at 16000 Hz become 960 at 48000 Hz or
        // 882 at 44100 Hz. Anything further in converted is not handed out.
        out_count = static_cast<int32_t>(static_cast<int64_t>(count) * api / internal_hz);
        std::memcpy(output, converted, static_cast<size_t>(out_count) * sizeof(int16_t));
    } else {
        std::memcpy(output, frame, static_cast<size_t>(count) * sizeof(int16_t));
    }

    st->prev_api_rate = api;
    report(control, st, api);
    *sample_count = static_cast<int16_t>(out_count);
    return code;
}
