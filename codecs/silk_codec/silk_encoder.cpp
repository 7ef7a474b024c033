// The SILK encoder's control layer and frame loop.
#include "codecs/silk_codec/silk_encoder.h"

#include <cstring>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "codecs/silk_codec/silk_resampler.h"

namespace {

// Per internal rate (index 0..3 for 8, 12, 16, 24 kHz).
constexpr int32_t ltp_rate_weights_q8[4] = {8, 6, 5, 4};
// Rates at or above which a stream may move up one internal rate, indexed by the current one.
// INT32_MAX closes the step above 24 kHz. Each limit lies above the down limit of the rate it
// leads to: 12 kHz is entered from 8 kHz at 14000 bit/s, but builds up a shortfall only below
// 10000, so a rate between the two does not swing back and forth.
constexpr int32_t up_switch_rates[4] = {14000, 18000, 30000, INT32_MAX};
// Rates below which rate_shortfall goes negative. The 0 for 8 kHz means a non-negative bit rate
// gives no shortfall there, as there is no lower rate to drop to.
constexpr int32_t down_switch_rates[4] = {0, 10000, 14000, 25000};
// Below these target rates silk_core_set_inband_fec turns redundancy off, whatever the caller
// asked for.
constexpr int32_t fec_min_rates[4] = {9000, 12000, 15000, 18000};
// The target rate must exceed these for the redundant copy to have its own quantised excitation.
// At or below them the copy carries parameters with all pulses zero.
constexpr int32_t redundancy_rate_limits[4] = {13500, 15500, 17500, 19500};
// The bit rate -> target SNR map: at each internal rate, the rates that the
// SNRs of silk_target_snrs_q1 (silk_encoder.h) cost on speech, measured on
// the tables' training speech with tools/silk_tables/rate_map.cpp (see its
// README): a quarter above the rate each SNR is spent at in the long run,
// the channel backlog counted, so that the first 100 ms after a pause, which
// the backlog has not yet held back, stay within one and a half times the
// target. Between the points the SNR is linear in the rate; at and above the
// last point it is 36 dB.
constexpr int32_t target_rates[4][8] = {
    {0, 8000, 8800, 9900, 11500, 13300, 17400, 31700},
    {0, 10100, 11100, 12600, 14800, 17100, 22900, 43600},
    {0, 11300, 12500, 14800, 17000, 20100, 27300, 54000},
    {0, 15100, 17200, 19800, 23500, 27700, 37300, 72000},
};

// Low-pass coefficients in Q28: three numerator terms, then two denominator terms with the leading
// 1 left out. The passband narrows from row 0 to row 4, and silk_core_transition_filter_coefs
// interpolates between neighbouring rows, so the row order matters.
constexpr int32_t transition_rows[5][5] = {
    {250767114, 501534038, 250767114, 506393414, 239854379},
    {209867381, 419732057, 209867381, 411067935, 169683996},
    {170987846, 341967853, 170987846, 306733530, 116694253},
    {131531482, 263046905, 131531482, 185807084, 77959395},
    {89306658, 178584282, 89306658, 35497197, 57401098},
};
// The analysis and quantiser settings of each complexity, 0 to 2.
struct complexity_settings {
    int32_t pitch_complexity;
    // Q16, so the three table values are about 0.8, 0.75 and 0.7.
    int32_t pitch_threshold_q16;
    // An upper limit: silk_core_set_complexity cuts it to the prediction order, so 16 becomes 10
    // at 8 kHz.
    int32_t pitch_whitening_order;
    int32_t shaping_order;
    // Scaled by the internal rate in kHz to get samples: 5 ms at 16 kHz is 80.
    int32_t shape_lookahead_ms;
    // More than one path selects the delayed-decision quantiser. The value also has to stay
    // nonzero in each row, because a zero in the state is read as "no complexity accepted yet".
    int32_t decision_paths;
    int32_t nlsf_interpolation_allowed;
    int32_t ltp_fast_search;
    int32_t nlsf_survivors;
    int32_t warping_per_khz_q16;
};
constexpr complexity_settings complexity_table[3] = {
    {0, 52429, 6, 8, 3, 1, 0, 1, 2, 0},
    {1, 49152, 12, 12, 5, 2, 0, 0, 4, 983},
    {2, 45875, 16, 16, 5, 4, 1, 0, 16, 983},
};

// Counted in 20 ms frames: 128 is 2.56 s and 256 is 5.12 s. silk_core_transition_lowpass
// multiplies the count by 2048 or 1024, and both products end at 4 * 65536, exactly the four
// intervals between the five filter rows. A change here needs the matching factor there.
constexpr int32_t transition_down_frames = 128;
constexpr int32_t transition_up_frames = 256;

// Three second-order sections in Q13, run in cascade by silk_core_detect_superwideband. Row k here
// belongs with row k of the denominators.
constexpr int16_t swb_num_q13[3][3] = {{575, -948, 575}, {575, -221, 575}, {575, 104, 575}};
constexpr int16_t swb_den_q13[3][2] = {{14613, 6868}, {12883, 7337}, {11586, 7911}};

int32_t rate_row(int32_t khz)
{
    return silk_core_rate_index(khz);
}

// A packet holds one to five whole 20 ms frames, so 10 ms is refused.
bool valid_packet_size(int32_t ms)
{
    return ms == 20 || ms == 40 || ms == 60 || ms == 80 || ms == 100;
}

}  // namespace

// ============================================================================
// Control
// ============================================================================

int32_t silk_core_encoder_reset(silk_core_encoder_state* st)
{
    // Zeroing the state also sets internal_khz and configured to 0. The next configuration
    // therefore picks the rate from the bit rate alone and does not take the shortcut for an
    // unchanged setup.
    std::memset(static_cast<void*>(st), 0, sizeof(*st));
    // The smoothers hold a base-2 logarithm with 7 fraction bits after a shift by 8: 200844 >> 8
    // is 784, or 6.125, about 70 Hz. The cutoff therefore starts at its 80 Hz floor.
    st->hp_smoother_q15[0] = 200844;
    st->hp_smoother_q15[1] = 200844;
    st->after_reset = 1;
    const int32_t code = silk_core_voice_activity_init(&st->vad);
    // 65536 is a gain of 1 in Q16; the zero left by the memset would not be a neutral start.
    st->nsq.prev_inv_gain_q16 = 65536;
    st->nsq_redundant.prev_inv_gain_q16 = 65536;
    return code;
}

// Marking the slots unused is enough to keep them out of later packets; their bytes stay and are
// overwritten later. Needed when the packet size changes, as a stored copy spans a packet of the
// old size.
void silk_core_clear_redundancy(silk_core_encoder_state* st)
{
    st->redundancy_slots[0].usage = 0;
    st->redundancy_slots[1].usage = 0;
}

// Returns the rate to use next and leaves internal_khz alone; silk_core_set_internal_rate applies
// it. Switches driven by the bit rate wait for a frame without voice activity and move one step at
// a time. A step down comes after the low-pass has closed, a step up comes before it opens.
int32_t silk_core_choose_internal_rate(silk_core_encoder_state* st, int32_t bit_rate)
{
    int32_t fs = st->internal_khz;
    const int32_t api_khz = st->api_rate_hz / 1000;
    // First choice after a reset: no history and no gradual transition. 20000 bit/s asks for 16
    // kHz, but with an 8000 Hz API rate the result is 8.
    if (fs == 0) {
        fs = bit_rate >= 25000 ? 24 : bit_rate >= 14000 ? 16 : bit_rate >= 10000 ? 12 : 8;
        return silk_min32(silk_min32(fs, api_khz), st->max_internal_khz);
    }
    // A rate above either limit cannot wait for a pause in the speech or for the filter, so it
    // drops at once.
    if (fs * 1000 > st->api_rate_hz || fs > st->max_internal_khz) {
        return silk_min32(api_khz, st->max_internal_khz);
    }
    int32_t result = fs;
    const int32_t vad = st->voice_activity;
    if (st->api_rate_hz > 8000) {
        // Held above a floor: constant speech at a low rate would otherwise
        // run the sum past the range of 32 bits within minutes.
        const int64_t shortfall = static_cast<int64_t>(st->rate_shortfall) +
                                  static_cast<int64_t>(st->packet_size_ms) * (bit_rate - st->down_switch_rate);
        st->rate_shortfall = static_cast<int32_t>(
            shortfall > 0 ? 0 : (shortfall < silk_rate_shortfall_floor ? silk_rate_shortfall_floor : shortfall));
        if (vad == 0) {
            // Starts the fade only; the rate stays. The shortfall is in milliseconds times bit/s:
            // at 24 kHz with 23000 bit/s and 20 ms packets each call adds 20 * -2000 = -40000, so
            // 750 calls reach the limit. The second test is true only at 24 kHz, once the detector
            // has found no content that needs it.
            if (st->transition_frames == 0 &&
                (st->rate_shortfall <= -30000000 || st->swb_detector.wb_detected * fs == 24)) {
                st->transition_frames = 1;
                st->transition_mode = 0;
            } else if (st->transition_frames >= transition_down_frames && st->transition_mode == 0) {
                st->transition_frames = 0;
                st->rate_shortfall = 0;
                result = fs == 24 ? 16 : fs == 16 ? 12 : 8;
            }
            const bool room_above = (fs == 16 && st->max_internal_khz >= 24) ||
                                    (fs == 12 && st->max_internal_khz >= 16) ||
                                    (fs == 8 && st->max_internal_khz >= 12);
            // A step up needs an idle filter, so it cannot cut into a fade that is still running.
            // The wb_detected term blocks 16 to 24 kHz for input found to be wideband but still
            // lets 8 and 12 kHz rise.
            if (fs * 1000 < st->api_rate_hz && bit_rate >= st->up_switch_rate &&
                st->swb_detector.wb_detected * fs < 16 && room_above && st->transition_frames == 0) {
                // The mode must be set before silk_core_set_internal_rate runs: it reads mode 1
                // there and starts the frame count at 1, so the new band opens gradually.
                st->transition_mode = 1;
                st->rate_shortfall = 0;
                result = fs == 8 ? 12 : fs == 12 ? 16 : 24;
            }
        }
    }
    // The opening fade is over. A count of 0 makes the low-pass a plain copy, and clearing its
    // memory keeps old samples out of the next fade.
    if (st->transition_mode == 1 && st->transition_frames >= transition_up_frames && vad == 0) {
        st->transition_frames = 0;
        st->transition_lp_state[0] = 0;
        st->transition_lp_state[1] = 0;
    }
    return result;
}

// Must run before silk_core_set_internal_rate: it reads the old internal_khz and frame_length to
// know how much history there is and at what rate.
int32_t silk_core_setup_input_resampler(silk_core_encoder_state* st, int32_t f)
{
    int32_t code = 0;
    if (f == st->internal_khz && st->api_rate_hz == st->prev_api_rate_hz) {
        return 0;
    }
    if (st->internal_khz == 0) {
        code += silk_core_resampler_init(&st->input_resampler, st->api_rate_hz, 1000 * f);
    } else {
        // The analysis history follows the rate change: through the API rate
        // to the new internal rate.
        const int32_t old_hz = 1000 * st->internal_khz;
        // Two 20 ms frames plus 5 ms, the whole 45 ms analysis buffer at the old rate: 360 samples
        // at 8 kHz.
        int32_t n = 2 * st->frame_length + 5 * st->internal_khz;
        static_assert(silk_enc_analysis_buffer_length == 1080, "45 ms at 24 kHz");
        int16_t work[6480 + 64];
        if (old_hz < st->api_rate_hz) {
            silk_core_resampler_state temp;
            code += silk_core_resampler_init(&temp, old_hz, st->api_rate_hz);
            code += silk_core_resample(&temp, work, st->analysis_buffer, n);
            n = static_cast<int32_t>(static_cast<int64_t>(n) * st->api_rate_hz / old_hz);
        } else {
            std::memcpy(work, st->analysis_buffer, static_cast<size_t>(n) * sizeof(int16_t));
        }
        if (1000 * f < st->api_rate_hz) {
            // The history goes through the same resampler object that will take the new input, so
            // its filter memory is already warm when the next samples arrive.
            code += silk_core_resampler_init(&st->input_resampler, st->api_rate_hz, 1000 * f);
            int16_t back[silk_enc_analysis_buffer_length + 64];
            code += silk_core_resample(&st->input_resampler, back, work, n);
            // From 8 to 12 kHz at a 48000 Hz API rate, 360 samples become 2160 in work and 540
            // here. The cap protects the fixed-size analysis buffer.
            const int32_t m = silk_min32(static_cast<int32_t>(static_cast<int64_t>(n) * 1000 * f / st->api_rate_hz),
                                         silk_enc_analysis_buffer_length);
            std::memcpy(st->analysis_buffer, back, static_cast<size_t>(m) * sizeof(int16_t));
        } else {
            // The new rate is the API rate: the history is taken as it now
            // stands at that rate.
            std::memcpy(st->analysis_buffer, work,
                        static_cast<size_t>(silk_min32(n, silk_enc_analysis_buffer_length)) * sizeof(int16_t));
        }
    }
    st->prev_api_rate_hz = st->api_rate_hz;
    return code;
}

// Starts the coder afresh at a new rate, as filter memories, lags and codebooks all depend on it.
// The analysis buffer is left alone because silk_core_setup_input_resampler has just converted it.
// The complexity and bit rate settings depend on values set here and must be applied afterwards.
int32_t silk_core_set_internal_rate(silk_core_encoder_state* st, int32_t f)
{
    if (f == st->internal_khz) {
        return 0;
    }
    std::memset(&st->shape, 0, sizeof st->shape);
    std::memset(&st->prefilter, 0, sizeof st->prefilter);
    std::memset(&st->nsq, 0, sizeof st->nsq);
    std::memset(&st->prediction, 0, sizeof st->prediction);
    std::memset(st->redundancy_slots, 0, sizeof st->redundancy_slots);
    std::memset(st->transition_lp_state, 0, sizeof st->transition_lp_state);
    // Clearing the output history is enough: when the copy is quantised, the whole structure is
    // overwritten from the main one at the first frame of a payload.
    std::memset(st->nsq_redundant.output_history, 0, sizeof st->nsq_redundant.output_history);
    st->transition_frames = st->transition_mode == 1 ? 1 : 0;
    st->input_buffer_index = 0;
    // A partly collected packet is dropped, since its frames were coded at the old rate.
    st->frames_in_payload = 0;
    st->bytes_in_payload = 0;
    st->oldest_redundancy_slot = 0;
    // Forces silk_core_set_bit_rate to work out the SNR again. With an unchanged rate it would
    // return early and keep the SNR of the old rate's row.
    st->target_rate_bps = 0;
    st->prev_lag = 100;
    // Any type but 0 stops silk_core_input_highpass from taking the placeholder lag of 100 as a
    // measured pitch.
    st->prev_signal_type = 1;
    st->after_reset = 1;
    st->prefilter.previous_lag = 100;
    st->shape.last_gain_index = 1;
    st->nsq.previous_lag = 100;
    st->nsq.prev_inv_gain_q16 = 65536;
    st->nsq_redundant.prev_inv_gain_q16 = 65536;

    st->internal_khz = f;
    st->prediction_order = f == 8 ? 10 : 16;
    st->nlsf_cb_voiced = silk_core_nlsf_codebook_for(f, 0);
    st->nlsf_cb_unvoiced = silk_core_nlsf_codebook_for(f, 1);
    // All lengths are milliseconds times kHz. At 16 kHz a frame is 320 samples, a subframe 80, and
    // the pitch lags run from 48 to 288, about 333 down to 56 Hz.
    st->frame_length = 20 * f;
    st->subframe_length = 5 * f;
    st->pitch_lookahead = 2 * f;
    st->prediction.pitch_lpc_window_length = 24 * f;
    st->prediction.min_pitch_lag = 3 * f;
    st->prediction.max_pitch_lag = 18 * f;
    const int32_t row = rate_row(f);
    st->ltp_rate_weight_q8 = ltp_rate_weights_q8[row];
    st->up_switch_rate = up_switch_rates[row];
    st->down_switch_rate = down_switch_rates[row];
    return 0;
}

// Needs internal_khz and prediction_order in place, so it follows silk_core_set_internal_rate. A
// value outside 0 to 2 returns an error and leaves the accepted complexity in force.
int32_t silk_core_set_complexity(silk_core_encoder_state* st, int32_t complexity)
{
    const int32_t fs = st->internal_khz;
    int32_t code = 0;
    if (complexity >= 0 && complexity <= 2) {
        const complexity_settings& c = complexity_table[complexity];
        st->pitch_complexity = c.pitch_complexity;
        st->pitch_threshold_q16 = c.pitch_threshold_q16;
        st->pitch_whitening_order = c.pitch_whitening_order;
        st->shaping_order = c.shaping_order;
        st->decision_paths = c.decision_paths;
        st->nlsf_interpolation_allowed = c.nlsf_interpolation_allowed;
        st->ltp_fast_search = c.ltp_fast_search;
        st->nlsf_survivors = c.nlsf_survivors;
        st->complexity = complexity;
    } else {
        code = silk_err_complexity;
    }
    // The rate-dependent settings, of the last accepted complexity when this
    // one is refused.
    if (code == 0 || st->decision_paths != 0) {
        const complexity_settings& c = complexity_table[st->complexity];
        st->shape_lookahead = c.shape_lookahead_ms * fs;
        st->warping_q16 = c.warping_per_khz_q16 * fs;
    }
    // The cap comes after the table copy because the table does not know the rate.
    st->pitch_whitening_order = silk_min32(st->pitch_whitening_order, st->prediction_order);
    // One 5 ms subframe with the lookahead on both sides: at 16 kHz, 80 + 2 * 48 = 176 samples for
    // complexity 0 and 80 + 2 * 80 = 240 for the others.
    st->shape_window_length = 5 * fs + 2 * st->shape_lookahead;
    return code;
}

int32_t silk_core_set_bit_rate(int32_t rate, silk_core_encoder_state* st)
{
    if (rate == st->target_rate_bps) {
        return 0;
    }
    st->target_rate_bps = rate;
    const int32_t* t = target_rates[rate_row(st->internal_khz)];
    // Rates at or above the map's last point get its SNR.
    if (rate >= t[7]) {
        // The shift by 6 turns the Q1 table value into Q7.
        st->snr_db_q7 = silk_target_snrs_q1[7] << 6;
        return 0;
    }
    for (int32_t k = 1; k < 8; ++k) {
        if (rate < t[k]) {
            const int32_t* snr = silk_target_snrs_q1;
            // The position between the two points is taken in 1/64 steps, which also carries the
            // Q1 difference to Q7. At 8 kHz, 8400 bit/s lies between 8000 and 8800: (400 << 6) /
            // 800 = 32, half way from snr[1] to snr[2].
            st->snr_db_q7 = (snr[k - 1] << 6) + ((rate - t[k - 1]) << 6) / (t[k] - t[k - 1]) * (snr[k] - snr[k - 1]);
            break;
        }
    }
    return 0;
}

// Reads the target rate, the internal rate and the loss, so it runs after all three are set.
// use_inband_fec keeps the request and redundancy_enabled the outcome, so a request turned down
// for low rate or low loss takes effect later when conditions allow.
int32_t silk_core_set_inband_fec(silk_core_encoder_state* st)
{
    int32_t code = 0;
    if (st->use_inband_fec != 0 && st->use_inband_fec != 1) {
        // Rejected: the last accepted setting stays.
        st->use_inband_fec = st->redundancy_enabled;
        code = silk_err_fec_flag;
    }
    st->redundancy_enabled = st->use_inband_fec;
    const int32_t loss = st->packet_loss_percent;
    if (st->target_rate_bps >= fec_min_rates[rate_row(st->internal_khz)]) {
        // The higher the loss, the less the copy is coarsened, as it is more likely to be needed:
        // 5 % loss gives 8 - 2 = 6 gain steps, and 16 % or more gives 0. The offset below then
        // goes from 1536 - 768 = 768 to the full 1536, which is 3 to 6 in Q8.
        st->redundancy_gain_increase = silk_max32(8 - (loss >> 1), 0);
        if (st->redundancy_enabled && loss > 1) {
            st->fec_snr_offset_q8 = 1536 - 128 * st->redundancy_gain_increase;
            return code;
        }
    }
    st->fec_snr_offset_q8 = 0;
    st->redundancy_enabled = 0;
    return code;
}

// The order of the calls matters: the rate choice first, then the history conversion with the old
// rate still in the state, then the new rate, and after it the settings that depend on it. A
// refused value leaves the earlier one in place.
int32_t silk_core_configure_encoder(silk_core_encoder_state* st, int32_t packet_ms, int32_t bit_rate,
                                    int32_t loss, int32_t use_dtx, int32_t complexity)
{
    if (st->configured) {
        // A frame has not been coded since the last configuration. An API
        // rate now below the internal rate cannot wait for it.
        if (st->internal_khz > 0 && 1000 * st->internal_khz > st->api_rate_hz) {
            // Clearing the flag and falling through gives a full configuration, in which
            // silk_core_choose_internal_rate lowers the rate at once.
            st->configured = 0;
        } else if (st->api_rate_hz != st->prev_api_rate_hz && st->internal_khz > 0) {
            // The internal rate stays as it is, so only the resampling between it and the new API
            // rate is set up again.
            return silk_core_setup_input_resampler(st, st->internal_khz);
        } else {
            return 0;
        }
    }
    const int32_t fs = silk_core_choose_internal_rate(st, bit_rate);
    int32_t code = silk_core_setup_input_resampler(st, fs);
    if (valid_packet_size(packet_ms)) {
        if (packet_ms != st->packet_size_ms) {
            st->packet_size_ms = packet_ms;
            silk_core_clear_redundancy(st);
        }
    } else {
        code += silk_err_packet_size;
    }
    code += silk_core_set_internal_rate(st, fs);
    code += silk_core_set_complexity(st, complexity);
    code += silk_core_set_bit_rate(bit_rate, st);
    if (loss < 0 || loss > 100) {
        code = silk_err_loss_rate;
    } else {
        st->packet_loss_percent = loss;
    }
    code += silk_core_set_inband_fec(st);
    if (use_dtx != 0 && use_dtx != 1) {
        code = silk_err_dtx_flag;
    } else {
        st->use_dtx = use_dtx;
    }
    // The configuration holds until a frame is coded, also after an error
    // (whose settings were not taken), but only once the state has settings
    // it can code with.
    st->configured = st->packet_size_ms != 0 && st->decision_paths != 0 ? 1 : 0;
    return code;
}

// Decides from the energy left after three filter sections whether the input has content that only
// 24 kHz can carry. The buffers a and b take turns as input and output, and the final result is in
// a.
void silk_core_detect_superwideband(silk_core_swb_detector* det, const int16_t* in, int32_t n)
{
    const int32_t m = silk_limit32(n, 0, silk_enc_max_frame);
    int16_t a[silk_enc_max_frame];
    int16_t b[silk_enc_max_frame];
    silk_core_biquad(in, swb_num_q13[0], swb_den_q13[0], det->biquad_state[0], a, m);
    silk_core_biquad(a, swb_num_q13[1], swb_den_q13[1], det->biquad_state[1], b, m);
    silk_core_biquad(b, swb_num_q13[2], swb_den_q13[2], det->biquad_state[2], a, m);
    int32_t energy = 0, shift = 0;
    silk_core_sum_squares(a, m, &energy, &shift);
    // The energy comes back scaled down by shift, so the limit of 10 per sample is shifted too:
    // 480 samples without a shift compare with 4800.
    if (energy > ((10 * m) >> shift)) {
        det->samples_above_threshold = silk_add_sat(det->samples_above_threshold, n);
        // Loud and quiet blocks count up and down, so short bursts do not decide. Fifteen blocks
        // of 480 samples give exactly 7200, and one more sets the flag.
        if (det->samples_above_threshold > 7200) {
            det->swb_detected = 1;
        }
    } else {
        det->samples_above_threshold = silk_max32(det->samples_above_threshold - n, 0);
    }
    // speech_ms grows by 20 in silk_core_encode_frame for each clearly active frame, so this needs
    // more than 15 s of speech with no superwideband found. The result lets
    // silk_core_choose_internal_rate leave 24 kHz.
    if (det->speech_ms > 15000 && det->swb_detected == 0) {
        det->wb_detected = 1;
    }
}

// ============================================================================
// Input filters
// ============================================================================

void silk_core_input_highpass(silk_core_encoder_state* st, silk_core_frame_control* fc, int16_t* out,
                              const int16_t* in)
{
    const int32_t fs = st->internal_khz;
    int32_t& s1 = st->hp_smoother_q15[0];
    int32_t& s2 = st->hp_smoother_q15[1];
    if (st->prev_signal_type == 0) {
        // The pitch frequency in Hz, taken in Q16, as a Q7 logarithm: the 2048 removed is 16 * 128
        // for the Q16 scale. The product still fits 32 bits at 24 kHz (about 1.57e9), and the
        // floor on the lag avoids a division by zero.
        int32_t p = silk_core_lin2log((1000 * fs * 65536) / silk_max32(st->prev_lag, 1)) - 2048;
        const int32_t q = fc->input_quality_bands_q15[0];
        // The squared quality of the lowest band pulls the value towards 809, the Q7 logarithm of
        // 80 Hz. With a clean band the cutoff ends near the floor whatever the pitch; with a poor
        // one it follows the pitch.
        p = p - silk_mulw(silk_mulw(q << 2, q), p - 809) + ((19661 - q) >> 9);
        int32_t d = p - (s1 >> 8);
        if (d < 0) {
            // Falls count three times, so the cutoff gets out of the way of a deeper voice faster
            // than it rises.
            d = 3 * d;
        }
        // Limits one pitch value to 51 / 128, about 0.4 octave, so a single wrong lag cannot throw
        // the cutoff off.
        d = silk_limit32(d, -51, 51);
        // The step is scaled by the speech activity and by 6554 / 65536, about 0.1. At activity
        // 255 and d = 51 it adds about 2600, or 10 in Q7.
        s1 = silk_mlaw(s1, 2 * st->speech_activity_q8 * d, 6554);
    }
    // The second smoother runs in every frame, also without a new pitch value, so the coefficients
    // keep gliding towards s1 by about 1.5 % a frame.
    s2 = silk_mlaw(s2, s1 - s2, 983);
    fc->pitch_freq_low_hz = silk_limit32(silk_core_log2lin(s2 >> 8), 80, 150);
    const int32_t fc_q19 = (1482 * fc->pitch_freq_low_hz) / fs;
    const int32_t r = (1 << 28) - 471 * fc_q19;
    // The numerator r * (1, -2, 1) has a double zero at 0 Hz, so a constant offset in the input is
    // removed.
    const int32_t b[3] = {r, -2 * r, r};
    const int32_t r22 = r >> 6;
    // In Q22 the constant 1 << 23 is 2, so the terms are r * (fc * fc - 2) and r * r; each mulww
    // of two Q22 values gives Q28.
    const int32_t a[2] = {silk_mulww(r22, silk_mulww(fc_q19, fc_q19) - (1 << 23)), silk_mulww(r22, r22)};
    silk_core_biquad_alt(in, b, a, st->input_hp_state, out, st->frame_length);
}

// f is the Q16 fraction of the way from row to row + 1. Row 4 has no successor and is taken as it
// stands.
void silk_core_transition_filter_coefs(int32_t row, int32_t f, int32_t* b_q28, int32_t* a_q28)
{
    int32_t c[5];
    if (row >= 4) {
        std::memcpy(c, transition_rows[4], sizeof c);
    } else if (f <= 0) {
        std::memcpy(c, transition_rows[row], sizeof c);
    } else {
        for (int32_t j = 0; j < 5; ++j) {
            const int32_t a = transition_rows[row][j];
            const int32_t b = transition_rows[row + 1][j];
            // silk_mulw takes a signed 16-bit factor, so a fraction from 32768 up would turn
            // negative. The upper half is therefore measured back from the next row, and the exact
            // middle is an average. With f = 16384 the result is a quarter of the way from a to b.
            if (f < 32768) {
                c[j] = a + silk_mulw(b - a, f);
            } else if (f == 32768) {
                c[j] = (a + b) >> 1;
            } else {
                c[j] = b + silk_mulw(a - b, 65536 - f);
            }
        }
    }
    b_q28[0] = c[0];
    b_q28[1] = c[1];
    b_q28[2] = c[2];
    a_q28[0] = c[3];
    a_q28[1] = c[4];
}

void silk_core_transition_lowpass(silk_core_encoder_state* st, int16_t* out, const int16_t* in, int32_t n)
{
    const int32_t k = st->transition_frames;
    if (k == 0) {
        std::memmove(out, in, static_cast<size_t>(n) * sizeof(int16_t));
        return;
    }
    int32_t b[3], a[2];
    if (st->transition_mode == 0) {
        if (k < transition_down_frames) {
            // Each row interval takes 32 frames. At k = 40, f is 81920: row 1 with fraction 16384.
            const int32_t f = k * 2048;
            silk_core_transition_filter_coefs(f >> 16, f & 0xFFFF, b, a);
            st->transition_frames = k + 1;
        } else {
            // Holds the narrowest filter until silk_core_choose_internal_rate finds a pause in
            // which to drop the rate.
            silk_core_transition_filter_coefs(4, 0, b, a);
        }
    } else {
        if (k < transition_up_frames) {
            // The same path backwards at half the speed: k = 1 gives 261120, row 3 with fraction
            // 64512, almost the narrowest row, and k = 256 reaches row 0.
            const int32_t f = (transition_up_frames - k) * 1024;
            silk_core_transition_filter_coefs(f >> 16, f & 0xFFFF, b, a);
            st->transition_frames = k + 1;
        } else {
            silk_core_transition_filter_coefs(0, 0, b, a);
        }
    }
    silk_core_biquad_alt(in, b, a, st->transition_lp_state, out, n);
}

// ============================================================================
// Frame loop
// ============================================================================

namespace {

// The plain quantiser handles neither several paths nor warping, so either one selects the other.
// With the present table only complexity 0 takes the plain one.
void quantize(const silk_core_encoder_state* st, silk_core_frame_control* fc, silk_core_nsq_state* nsq,
              const int16_t* x, int8_t* pulses)
{
    if (st->decision_paths > 1 || st->warping_q16 > 0) {
        silk_core_quantize_excitation_dd(st, fc, nsq, x, pulses);
    } else {
        silk_core_quantize_excitation(st, fc, nsq, x, pulses);
    }
}

void indices_of(silk_core_frame_indices* ix, const silk_core_frame_control* fc, int32_t fs, int32_t vad)
{
    *ix = silk_core_frame_indices{};
    ix->rate_index = silk_core_rate_index(fs);
    ix->signal_type = fc->signal_type;
    ix->quant_offset_type = fc->quant_offset_type;
    std::memcpy(ix->gain_indices, fc->gain_indices, sizeof ix->gain_indices);
    std::memcpy(ix->nlsf_indices, fc->nlsf_indices, sizeof ix->nlsf_indices);
    ix->nlsf_interp_q2 = fc->nlsf_interp_q2;
    ix->lag_index = fc->lag_index;
    ix->contour_index = fc->contour_index;
    ix->ltp_periodicity_index = fc->ltp_periodicity_index;
    std::memcpy(ix->ltp_indices, fc->ltp_indices, sizeof ix->ltp_indices);
    ix->ltp_scale_index = fc->ltp_scale_index;
    ix->seed = fc->seed;
    ix->vad_flag = vad;
}

}  // namespace

void silk_core_redundancy_wanted(const silk_core_encoder_state* st, silk_core_frame_control* fc)
{
    fc->redundancy_usage =
        st->redundancy_enabled && st->speech_activity_q8 > 128 && st->packet_loss_percent > 1 ? 1 : 0;
}

// Codes a coarser copy of the frame for a later packet. It must run before the main quantiser,
// because at the start of a payload it copies the main noise shaping state as it stands before
// this frame. It borrows fc for its own gains and restores them at the end. On entry *byte_count
// is the room in out; on return it is the copy's size, or 0 while the packet is still incomplete.
void silk_core_encode_redundancy(silk_core_encoder_state* st, silk_core_frame_control* fc, uint8_t* out,
                                 int16_t* byte_count, const int16_t* prefiltered)
{
    // Comes before the early return so that the usage is set to 0 even when redundancy is off.
    silk_core_redundancy_wanted(st, fc);
    if (!st->redundancy_enabled) {
        return;
    }
    int32_t gain_indices[4], gains[4];
    std::memcpy(gain_indices, fc->gain_indices, sizeof gain_indices);
    std::memcpy(gains, fc->gains_q16, sizeof gains);
    const int32_t ltp_scale_index = fc->ltp_scale_index;
    const int32_t seed = fc->seed;
    // A local copy: the main bitstream still needs the value from before this frame.
    int32_t prev_type_offset = st->prev_type_offset;
    const int32_t first = st->frames_in_payload == 0 ? 1 : 0;

    if (st->complexity > 0 && st->target_rate_bps > redundancy_rate_limits[rate_row(st->internal_khz)]) {
        // Later frames of the payload carry on from the copy's own state and gain index, since a
        // decoder using the copy has only the copy's earlier frames to build on.
        if (first) {
            std::memcpy(&st->nsq_redundant, &st->nsq, sizeof st->nsq);
            st->redundant_last_gain_index = st->shape.last_gain_index;
            fc->gain_indices[0] = silk_limit32(fc->gain_indices[0] + st->redundancy_gain_increase, 0, 63);
        }
        silk_core_dequantize_gains(fc->gains_q16, fc->gain_indices, &st->redundant_last_gain_index, first);
        quantize(st, fc, &st->nsq_redundant, prefiltered, st->pulses_redundant);
    } else {
        std::memset(st->pulses_redundant, 0, static_cast<size_t>(st->frame_length));
        fc->ltp_scale_index = 0;
    }
    silk_core_range_coder* rc = &st->redundancy_range_coder;
    if (first) {
        silk_core_rc_encoder_init(rc);
    }
    silk_core_frame_indices ix;
    indices_of(&ix, fc, st->internal_khz, st->voice_activity);
    silk_core_write_frame_indices(rc, &ix, st->internal_khz, first, &prev_type_offset, st->pulses_redundant,
                                  st->frame_length);
    // A coder error counts as zero frames, so no copy is delivered. For a 60 ms packet the first
    // two frames return 0 bytes and the third returns the whole copy.
    const int32_t frames = rc->error != 0 ? 0 : st->frames_in_payload + 1;
    if (frames * 20 < st->packet_size_ms) {
        *byte_count = 0;
        silk_core_write_terminator(rc, silk_terminator_more);
    } else {
        silk_core_write_terminator(rc, silk_terminator_last);
        const int32_t n = silk_core_rc_length(rc);
        if (rc->error != 0 || *byte_count < n) {
            *byte_count = 0;
        } else {
            silk_core_rc_encoder_finish(rc);
            std::memcpy(out, rc->buffer, static_cast<size_t>(n));
            *byte_count = static_cast<int16_t>(n);
        }
    }
    // The main quantiser and the main indices read these fields next and must see the values from
    // before the copy.
    std::memcpy(fc->gain_indices, gain_indices, sizeof gain_indices);
    std::memcpy(fc->gains_q16, gains, sizeof gains);
    fc->ltp_scale_index = ltp_scale_index;
    fc->seed = seed;
}

// Takes one 20 ms frame at the internal rate. On entry *byte_count is the room in out; on return
// it is the packet size, or 0 until the packet's last frame. Each analysis stage fills fields of
// fc that later stages read, so their order is fixed.
int32_t silk_core_encode_frame(silk_core_encoder_state* st, uint8_t* out, int16_t* byte_count, const int16_t* in)
{
    silk_core_frame_control fc;
    std::memset(&fc, 0, sizeof fc);
    const int32_t fs = st->internal_khz;
    const int32_t N = st->frame_length;
    const int32_t capacity = *byte_count;
    int32_t code = 0;

    fc.seed = st->frame_counter & 3;
    st->frame_counter = silk_add32(st->frame_counter, 1);

    int32_t snr_q7 = 0;
    // Comes first because the high-pass below uses this frame's activity and band quality.
    silk_core_voice_activity(&st->vad, &st->speech_activity_q8, &snr_q7, fc.input_quality_bands_q15,
                             &fc.input_tilt_q15, in, N);
    int16_t filtered[silk_enc_max_frame];
    silk_core_input_highpass(st, &fc, filtered, in);
    // The buffer holds the previous frame, this frame and 5 ms of lookahead. At 16 kHz the frame
    // starts at 320 and the new samples go to 400 .. 719, so coding runs 5 ms behind the input.
    int16_t* frame = st->analysis_buffer + N;
    silk_core_transition_lowpass(st, frame + 5 * fs, filtered, N);

    int16_t pitch_residual[silk_enc_pitch_residual_length];
    silk_core_pitch_search(st, &fc, pitch_residual, frame);
    silk_core_noise_shaping_analysis(st, &fc, pitch_residual + N, frame);
    int16_t prefiltered[silk_enc_max_frame];
    silk_core_prefilter(st, &fc, prefiltered, frame);
    silk_core_find_predictors(st, &fc, pitch_residual);
    silk_core_adjust_gains(st, &fc);

    uint8_t redundant[silk_enc_redundancy_capacity];
    int16_t redundant_bytes = silk_enc_redundancy_capacity;
    silk_core_encode_redundancy(st, &fc, redundant, &redundant_bytes, prefiltered);
    if (!st->redundancy_enabled) {
        // With redundancy off the call returns before touching the size, which would still be the
        // full capacity.
        redundant_bytes = 0;
    }
    quantize(st, &fc, &st->nsq, prefiltered, st->pulses);

    if (st->speech_activity_q8 >= 26) {
        st->voice_activity = 1;
        st->in_dtx = 0;
        st->silent_frames = 0;
    } else {
        st->voice_activity = 0;
        ++st->silent_frames;
        // in_dtx is set from the sixth silent frame to the twentieth. The twenty-first clears it
        // and restarts the count, so a long silence still gives a stretch of normal frames in
        // every 21.
        if (st->silent_frames > 5) {
            st->in_dtx = 1;
        }
        if (st->silent_frames > 20) {
            st->in_dtx = 0;
            st->silent_frames = 0;
        }
    }

    silk_core_range_coder* rc = &st->range_coder;
    const int32_t first = st->frames_in_payload == 0 ? 1 : 0;
    if (first) {
        silk_core_rc_encoder_init(rc);
        st->bytes_in_payload = 0;
    }
    silk_core_frame_indices ix;
    indices_of(&ix, &fc, fs, st->voice_activity);
    silk_core_write_frame_indices(rc, &ix, fs, first, &st->prev_type_offset, st->pulses, N);

    // This frame becomes the history, and the lookahead becomes the first 5 ms of the next frame.
    std::memmove(st->analysis_buffer, st->analysis_buffer + N, static_cast<size_t>(N + 5 * fs) * sizeof(int16_t));
    st->prev_signal_type = fc.signal_type;
    st->prev_lag = fc.pitch_lags[3];
    st->after_reset = 0;
    st->frames_in_payload = rc->error != 0 ? 0 : st->frames_in_payload + 1;

    int32_t n = 0;
    if (st->frames_in_payload * 20 < st->packet_size_ms) {
        *byte_count = 0;
        silk_core_write_terminator(rc, silk_terminator_more);
        n = silk_core_rc_length(rc);
    } else {
        int32_t slot_index = st->oldest_redundancy_slot;
        int32_t terminator = silk_terminator_fec_2;
        // The chosen slot belongs to an earlier packet: this packet's own copy is stored only
        // further down, so both cannot be lost together.
        if (st->redundancy_slots[slot_index].usage != 2) {
            slot_index ^= 1;
            terminator = st->redundancy_slots[slot_index].usage == 1 ? silk_terminator_fec_1 : silk_terminator_last;
        }
        const silk_core_redundancy_slot& slot = st->redundancy_slots[slot_index];
        // The terminator promises the appended copy: it is written only when
        // the copy fits the caller's room and the decoder's payload limit.
        silk_core_range_coder saved;
        // A written terminator cannot be taken back, so the coder is saved whole and restored if
        // the copy turns out not to fit.
        if (terminator != silk_terminator_last) {
            std::memcpy(&saved, rc, sizeof saved);
        }
        silk_core_write_terminator(rc, terminator);
        n = silk_core_rc_length(rc);
        if (terminator != silk_terminator_last &&
            (n + slot.byte_count > capacity || n + slot.byte_count > silk_max_payload_bytes)) {
            std::memcpy(rc, &saved, sizeof saved);
            terminator = silk_terminator_last;
            silk_core_write_terminator(rc, terminator);
            n = silk_core_rc_length(rc);
        }
        if (capacity < n) {
            *byte_count = 0;
            // Nothing is written to out and the new copy is not stored. The frame count still
            // returns to 0 below, so the next call starts a fresh packet.
            code = silk_err_output_room;
            n = 0;
        } else {
            silk_core_rc_encoder_finish(rc);
            std::memcpy(out, rc->buffer, static_cast<size_t>(n));
            if (terminator != silk_terminator_last) {
                std::memcpy(out + n, slot.payload, static_cast<size_t>(slot.byte_count));
                n += slot.byte_count;
            }
            *byte_count = static_cast<int16_t>(n);
            silk_core_redundancy_slot& oldest = st->redundancy_slots[st->oldest_redundancy_slot];
            std::memcpy(oldest.payload, redundant, static_cast<size_t>(redundant_bytes));
            oldest.byte_count = redundant_bytes;
            oldest.usage = redundant_bytes > 0 ? fc.redundancy_usage : 0;
            // The slot just filled becomes the newer one, and the other is next to be replaced.
            st->oldest_redundancy_slot ^= 1;
        }
        st->frames_in_payload = 0;
    }
    if (rc->error != 0) {
        code = silk_err_encoder_fault;
    }
    // Keeps the division below defined when no target rate has been set.
    const int32_t rate = silk_max32(st->target_rate_bps, 1);
    // Milliseconds the channel needs for this frame's new bytes, less the 20 ms that pass
    // meanwhile. At 16000 bit/s, 60 new bytes take 30 ms and add 10 to the backlog. The difference
    // is needed because n is the length of the whole payload so far.
    st->channel_backlog_ms =
        silk_limit32((n - st->bytes_in_payload) * 8000 / rate + st->channel_backlog_ms - 20, 0, 100);
    st->bytes_in_payload = n;
    if (st->speech_activity_q8 >= 180) {
        st->swb_detector.speech_ms = silk_add_sat(st->swb_detector.speech_ms, 20);
    }
    return code;
}
