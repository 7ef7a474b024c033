// The SILK encoder's analysis stages (voice activity, pitch, noise shaping,
// prefilter, LTP and LPC/NLSF analysis) on arbitrary frames, with the
// internal rate and the complexity changing between frames as the encoder
// control changes them.
//
// Input: records of
//   settings (1 byte: bits 0-1 internal rate 8/12/16/24 kHz, bits 2-3
//   complexity 0..2 (3 counts as 2), bits 4-5 a level shift 0..3 applied to
//   the samples, bit 6 repeat the previous frame's samples),
//   two bytes of pitch lag for an extra LTP and prefilter pass (any value),
//   then the frame's samples (2 bytes each, little endian; missing ones 0).
// Each frame is copied into a buffer of exactly its length, so a read past it
// is caught by the address sanitizer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "tests/unit/silk/silk_enc_support.h"

namespace {

using silk_enc_test::analyse_frame;
using silk_enc_test::FrameResult;

// What the encoder control does on a change of internal rate: the rate's
// settings, fresh shaping, prefilter and prediction states; the voice
// activity state and the kept analysis values carry over.
void change_rate(silk_core_encoder_state* st, int32_t khz, int32_t complexity)
{
    const silk_core_vad_state vad = st->vad;
    const int32_t average_gain = st->average_gain_q16;
    const int32_t correlation = st->pitch_correlation_q15;
    silk_enc_test::setup_state(st, khz, complexity);
    st->vad = vad;
    st->average_gain_q16 = average_gain;
    st->pitch_correlation_q15 = correlation;
}

// A complexity change alone keeps every state.
void change_complexity(silk_core_encoder_state* st, int32_t complexity)
{
    silk_core_encoder_state fresh;
    silk_enc_test::setup_state(&fresh, st->internal_khz, complexity);
    st->complexity = fresh.complexity;
    st->pitch_complexity = fresh.pitch_complexity;
    st->pitch_threshold_q16 = fresh.pitch_threshold_q16;
    st->pitch_whitening_order = fresh.pitch_whitening_order;
    st->shaping_order = fresh.shaping_order;
    st->shape_lookahead = fresh.shape_lookahead;
    st->shape_window_length = fresh.shape_window_length;
    st->nlsf_interpolation_allowed = fresh.nlsf_interpolation_allowed;
    st->warping_q16 = fresh.warping_q16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<silk_core_encoder_state> st(new silk_core_encoder_state);
    static std::unique_ptr<FrameResult> result(new FrameResult);
    silk_enc_test::setup_state(st.get(), 16, 2);
    std::vector<int16_t> previous;
    size_t pos = 0;
    int32_t frames = 0;
    while (pos < size && frames < 50) {
        const uint8_t settings = data[pos++];
        const int32_t khz = silk_enc_test::kRates[settings & 3];
        const int32_t complexity = ((settings >> 2) & 3) == 3 ? 2 : (settings >> 2) & 3;
        const int32_t level_shift = (settings >> 4) & 3;
        int32_t extra_lag = 0;
        if (pos + 2 <= size) {
            extra_lag = static_cast<int16_t>(data[pos] | (data[pos + 1] << 8));
            pos += 2;
        }
        if (khz != st->internal_khz) {
            change_rate(st.get(), khz, complexity);
        } else if (complexity != st->complexity) {
            change_complexity(st.get(), complexity);
        }
        const int32_t n = st->frame_length;
        std::vector<int16_t> frame(n, 0);
        if ((settings & 0x40) && previous.size() >= static_cast<size_t>(n)) {
            std::memcpy(frame.data(), previous.data(), n * sizeof(int16_t));
        } else {
            for (int32_t i = 0; i < n && pos + 2 <= size; ++i, pos += 2) {
                const int32_t v = static_cast<int16_t>(data[pos] | (data[pos + 1] << 8));
                frame[i] = static_cast<int16_t>(v >> level_shift);
            }
        }
        analyse_frame(st.get(), frame.data(), result.get());

        // The LTP analysis and the prefilter once more at an arbitrary lag:
        // whatever the lag, both stay inside their buffers.
        int32_t lags[4] = {extra_lag, extra_lag + 9, extra_lag - 9, -extra_lag};
        int32_t weights[4] = {2048, 1, 363, 2048};
        int16_t taps[20];
        int32_t w[100];
        int32_t gain = 0;
        int32_t shifts[4];
        silk_core_find_ltp(taps, w, &gain, result->residual, result->residual + n / 2, lags, weights,
                           st->subframe_length, n, shifts);
        silk_core_frame_control fc = result->fc;
        fc.signal_type = 0;
        for (int32_t k = 0; k < 4; ++k) {
            fc.pitch_lags[k] = lags[k];
        }
        int16_t out[silk_enc_max_frame];
        silk_core_prefilter(st.get(), &fc, out, st->analysis_buffer + n - 5 * st->internal_khz);
        previous = frame;
        ++frames;
    }
    return 0;
}
