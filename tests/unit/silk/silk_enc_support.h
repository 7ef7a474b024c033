// Test, fuzz and benchmark support for the SILK encoder's analysis stages:
// signals made here, recorded speech from espeak-ng, an encoder state set up
// for a rate and complexity, and one frame through the analysis stages in the
// frame encoder's order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace silk_enc_test {

// Supplies repeatable signals and runs single frames through the encoder's analysis. A test makes
// a state with new_state, which fills it through setup_state, and then calls analyse_frame once
// per 20 ms frame. Each call moves the sample history along and stores the lag, signal type and
// spectral parameters for the next, so frames must be given in order and independent runs need
// their own state. The signal makers work in floating point where they can and convert to 16 bits
// at the end.
constexpr int32_t kRates[4] = {8, 12, 16, 24};

// ---------------------------------------------------------------------------
// Signals
// ---------------------------------------------------------------------------

struct Lcg {
    uint32_t s;
    explicit Lcg(uint32_t seed) : s(seed) {}
    // Uniform in -1 .. 1.
    double next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The same seed
        // gives the same sequence on each run.
        s = s * 1664525u + 1013904223u;
        // Read as signed, the upper half of the range becomes negative: 0x40000000 gives 0.5 and
        // 0x80000000 gives -1.0. The value 1.0 itself is not reached.
        return static_cast<int32_t>(s) / 2147483648.0;
    }
};

inline std::vector<int16_t> to_pcm(const std::vector<double>& x)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // Values beyond the 16-bit range are clipped rather than wrapped, so a signal that
        // overshoots keeps its sign.
        out[i] = silk_sat16(static_cast<int32_t>(std::lround(x[i])));
    }
    return out;
}

inline std::vector<int16_t> tone(int32_t khz, double hz, double amplitude, int32_t n)
{
    std::vector<double> x(n);
    for (int32_t i = 0; i < n; ++i) {
        x[i] = amplitude * std::sin(2 * M_PI * hz * i / (1000.0 * khz));
    }
    return to_pcm(x);
}

inline std::vector<int16_t> white_noise(double amplitude, int32_t n, uint32_t seed = 12345)
{
    Lcg r(seed);
    std::vector<double> x(n);
    for (double& v : x) {
        v = amplitude * r.next();
    }
    return to_pcm(x);
}

// x[t] = e[t] + sum a[j] x[t - 1 - j]: noise through an all-pole filter.
inline std::vector<int16_t> ar_noise(const std::vector<double>& a, double amplitude, int32_t n, uint32_t seed = 777)
{
    Lcg r(seed);
    // The filter starts from zero, so 200 extra samples are made and dropped at the end; the
    // returned part begins with the resonance already built up.
    std::vector<double> x(n + 200, 0.0);
    for (size_t t = 0; t < x.size(); ++t) {
        double v = amplitude * r.next();
        // The test on j < t keeps the recursion from reading before the first sample.
        for (size_t j = 0; j < a.size() && j < t; ++j) {
            v += a[j] * x[t - 1 - j];
        }
        x[t] = v;
    }
    return to_pcm(std::vector<double>(x.begin() + 200, x.end()));
}

// A voiced sound: a pulse train of the given period (in samples, may be
// fractional) through two formant resonances, peak near `peak`.
inline std::vector<int16_t> vowel(int32_t khz, double period, double peak, int32_t n)
{
    const double rate = 1000.0 * khz;
    const double formants[2] = {700, 1200};
    std::vector<double> y(n, 0.0);
    double y1[2] = {0, 0};
    double y2[2] = {0, 0};
    // The time of the next pulse is kept as a fraction, so rounding does not add up. A period of
    // 36.5 puts pulses at samples 0, 37, 73 and 110.
    double next = 0;
    for (int32_t i = 0; i < n; ++i) {
        double e = 0;
        if (i >= next) {
            e = 1.0;
            next += period;
        }
        double s = e;
        // The resonances are in series: the output of the first is the input of the second. Each
        // keeps its own last two outputs.
        for (int f = 0; f < 2; ++f) {
            // The pole radius for a bandwidth of 100 Hz, about 0.96 at 8 kHz.
            const double r = std::exp(-M_PI * 100 / rate);
            // The cap keeps a resonance below half the sampling rate. At 8 kHz it is 3200 Hz, so
            // neither formant is moved at the rates in kRates.
            const double c = 2 * r * std::cos(2 * M_PI * std::min(formants[f], 0.4 * rate) / rate);
            double* st = f == 0 ? y1 : y2;
            const double o = s + c * st[0] - r * r * st[1];
            st[1] = st[0];
            st[0] = o;
            s = o;
        }
        y[i] = s;
    }
    // The small floor keeps the division below defined if y has no nonzero sample.
    double m = 1e-9;
    for (double v : y) {
        m = std::max(m, std::fabs(v));
    }
    for (double& v : y) {
        v *= peak / m;
    }
    return to_pcm(y);
}

inline std::vector<int16_t> square(int32_t khz, double hz, int32_t n)
{
    std::vector<int16_t> x(n);
    for (int32_t i = 0; i < n; ++i) {
        const double ph = std::fmod(hz * i / (1000.0 * khz), 1.0);
        // Uses both ends of the 16-bit range; the negative one is larger by one, which makes it
        // the harder case for squares and absolute values.
        x[i] = ph < 0.5 ? 32767 : -32768;
    }
    return x;
}

// About six seconds of espeak-ng speech at the rate, via sox; empty when a
// tool is missing.
inline std::vector<int16_t> speech(int32_t khz)
{
    const std::string cmd =
        "espeak-ng --stdout -s 150 \"The quick brown fox jumps over the lazy dog. "
        "A telephone call carries the voice of one person to another, far away. "
        "Please leave a message after the tone.\" 2>/dev/null | sox -R -t wav - -r " +
        std::to_string(1000 * khz) + " -c 1 -b 16 -e signed-integer -t raw - 2>/dev/null";
    // A missing tool does not make popen fail, since the shell itself still starts. It shows as a
    // stream without samples, and so as an empty result.
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return {};
    }
    std::vector<int16_t> pcm = silk_read_pcm(p);
    pclose(p);
    return pcm;
}

inline std::vector<int16_t> scaled(const std::vector<int16_t>& x, double gain)
{
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        out[i] = silk_sat16(static_cast<int32_t>(std::lround(x[i] * gain)));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Encoder state and the analysis of one frame
// ---------------------------------------------------------------------------

// The fields the analysis reads, as the encoder control sets them for an
// internal rate, a complexity and a target SNR.
inline void setup_state(silk_core_encoder_state* st, int32_t khz, int32_t complexity, int32_t snr_db_q7 = 3008)
{
    // Must come before the detector is initialised, or it would wipe those start values. Fields
    // not set below stay 0.
    std::memset(st, 0, sizeof(*st));
    silk_core_voice_activity_init(&st->vad);
    st->internal_khz = khz;
    st->frame_length = 20 * khz;
    st->subframe_length = 5 * khz;
    st->pitch_lookahead = 2 * khz;
    st->prediction_order = khz == 8 ? 10 : 16;
    st->prediction.pitch_lpc_window_length = 24 * khz;
    st->prediction.min_pitch_lag = 3 * khz;
    st->prediction.max_pitch_lag = 18 * khz;
    st->complexity = complexity;
    // Complexity indexes these tables and must be 0, 1 or 2. The thresholds are 0.8, 0.75 and 0.7
    // in Q16.
    static const int32_t threshold[3] = {52429, 49152, 45875};
    static const int32_t whitening[3] = {6, 12, 16};
    static const int32_t shaping[3] = {8, 12, 16};
    st->pitch_complexity = complexity;
    st->pitch_threshold_q16 = threshold[complexity];
    // At 8 kHz the prediction order is 10, so complexities 1 and 2 are both cut to 10 here.
    st->pitch_whitening_order = std::min(whitening[complexity], st->prediction_order);
    st->shaping_order = shaping[complexity];
    st->shape_lookahead = (complexity == 0 ? 3 : 5) * khz;
    // One 5 ms subframe with lookahead on both sides: at 16 kHz 80 + 2 * 80 = 240 samples, or 80 +
    // 2 * 48 = 176 at complexity 0.
    st->shape_window_length = 5 * khz + 2 * st->shape_lookahead;
    st->nlsf_interpolation_allowed = complexity == 2 ? 1 : 0;
    // The warping grows with the rate: 15728 at 16 kHz, about 0.24 in Q16. At 24 kHz it is 23592,
    // still inside a signed 16-bit value.
    st->warping_q16 = complexity == 0 ? 0 : 983 * khz;
    st->snr_db_q7 = snr_db_q7;
    st->prev_lag = 100;
    st->prev_signal_type = 1;
    // Blocks interpolation with the previous frame's spectrum, which does not exist yet;
    // analyse_frame clears it after the first frame.
    st->after_reset = 1;
    st->prefilter.previous_lag = 100;
    st->shape.last_gain_index = 1;
}

struct FrameResult {
    silk_core_frame_control fc;
    int16_t residual[silk_enc_pitch_residual_length];
    int16_t prefiltered[silk_enc_max_frame];
    int32_t nlsf_q15[16];
    int16_t ltp_taps_q14[20];
    int32_t ltp_weights[100];
    int32_t ltp_shifts[4];
    int32_t ltp_gain_q7;
    int32_t vad_snr_q7;
};

// One frame of frame_length samples through voice activity, pitch, noise
// shaping, prefilter, LTP (voiced) and LPC analysis. The LPC input block is
// the gain-normalised input (the LTP-filtered one needs the quantised taps).
inline void analyse_frame(silk_core_encoder_state* st, const int16_t* in, FrameResult* r)
{
    const int32_t fs = st->internal_khz;
    const int32_t n = st->frame_length;
    const int32_t sub = st->subframe_length;
    const int32_t d = st->prediction_order;
    // Clears results from the last call, so on an unvoiced frame the long-term prediction fields
    // read as 0.
    std::memset(r, 0, sizeof(*r));
    silk_core_frame_control* fc = &r->fc;
    silk_core_voice_activity(&st->vad, &st->speech_activity_q8, &r->vad_snr_q7, fc->input_quality_bands_q15,
                             &fc->input_tilt_q15, in, n);
    // The new samples go in after the history and the 5 ms carried over. At 16 kHz they fill
    // positions 400 to 719.
    std::memcpy(st->analysis_buffer + n + 5 * fs, in, n * sizeof(int16_t));
    // The frame analysed starts 5 ms before the new input, so the last 5 ms of the input serve as
    // lookahead.
    const int16_t* x = st->analysis_buffer + n;
    // The pitch search has to come first: the shaping analysis takes its residual, and the steps
    // after it use the signal type and lags it leaves in fc.
    silk_core_pitch_search(st, fc, r->residual, x);
    silk_core_noise_shaping_analysis(st, fc, r->residual + n, x);
    silk_core_prefilter(st, fc, r->prefiltered, x);

    int32_t m = (1 << 25) - 1;
    for (int32_t k = 0; k < 4; ++k) {
        m = std::min(m, fc->gains_q16[k]);
    }
    int32_t inv[4];
    int32_t weight[4];
    int32_t local_gain[4];
    for (int32_t k = 0; k < 4; ++k) {
        // Each subframe is scaled relative to the smallest gain: gains of 65536 and 131072 give
        // 16384 (1.0 in Q14) and 8192. The floor of 363 also keeps the division for local_gain
        // away from zero.
        inv[k] = std::max(silk_core_div_varq(m, fc->gains_q16[k], 14), 363);
        weight[k] = silk_mulw(inv[k], inv[k]) >> 1;
        local_gain[k] = 65536 / inv[k];
    }
    if (fc->signal_type == 0) {
        silk_core_find_ltp(r->ltp_taps_q14, r->ltp_weights, &r->ltp_gain_q7, r->residual, r->residual + n / 2,
                           fc->pitch_lags, weight, sub, n, r->ltp_shifts);
        fc->ltp_pred_gain_q7 = r->ltp_gain_q7;
    }
    int16_t block[4 * (16 + silk_enc_max_subframe)];
    for (int32_t k = 0; k < 4; ++k) {
        // Each block starts d samples before its subframe, the history a predictor of order d
        // needs. Neighbouring blocks overlap in the input but are scaled by different gains, so
        // they are stored apart; at 16 kHz each takes 16 + 80 = 96 samples.
        silk_core_scale_copy(block + k * (d + sub), x - d + k * sub, inv[k], d + sub);
    }
    silk_core_find_lpc(r->nlsf_q15, &fc->nlsf_interp_q2, st->prediction.prev_nlsf_q15,
                       st->nlsf_interpolation_allowed * (1 - st->after_reset), d, block, d + sub);
    int16_t a_q12[16];
    silk_core_nlsf_to_lpc_stable(a_q12, r->nlsf_q15, d);
    for (int32_t i = 0; i < 16; ++i) {
        // Both halves of the frame get the same filter, with zeros above the order so that no old
        // coefficient remains.
        fc->pred_coef_q12[0][i] = i < d ? a_q12[i] : 0;
        fc->pred_coef_q12[1][i] = fc->pred_coef_q12[0][i];
    }
    silk_core_residual_energy(fc->res_energy, fc->res_energy_q, block, fc->pred_coef_q12, local_gain, sub, d);
    // Has to follow silk_core_find_lpc, which reads the previous frame's values.
    std::memcpy(st->prediction.prev_nlsf_q15, r->nlsf_q15, sizeof(r->nlsf_q15));

    // Drops the oldest frame and keeps the rest as history and lookahead for the next call. The
    // two areas overlap, so memcpy would not do.
    std::memmove(st->analysis_buffer, st->analysis_buffer + n, (n + 5 * fs) * sizeof(int16_t));
    st->prev_signal_type = fc->signal_type;
    st->prev_lag = fc->pitch_lags[3];
    st->after_reset = 0;
}

inline std::unique_ptr<silk_core_encoder_state> new_state(int32_t khz, int32_t complexity)
{
    // The plain new leaves the memory unset; setup_state clears it before anything is read.
    std::unique_ptr<silk_core_encoder_state> st(new silk_core_encoder_state);
    setup_state(st.get(), khz, complexity);
    return st;
}

}  // namespace silk_enc_test
