// The noise shaping quantisers of the excitation.
//
// Inside, signals are scaled by the inverse of the subframe gain: one
// quantisation step is 1024 (Q10). The reconstruction in the loop is the
// decoder's synthesis step for step: excitation with its dithered sign,
// long-term prediction from a history re-whitened from the output,
// short-term prediction, scaling by the gain.
#include <cstring>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_tables.h"

// The vector loops, chosen at run time on machines with AVX2; building with
// SILK_SCALAR_ONLY leaves only the scalar ones (the determinism test
// compares both).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
// Defined under the same condition that silk_fixed.h puts on silk_cpu_has_avx2, so that function
// exists wherever the vector code below is compiled. The two conditions must change together.
#define SILK_NSQ_LANES 1
#endif

namespace {

// Multiplier and increment of the seed step. Both quantiser variants draw their sign dither from
// this sequence, so a change here alters every coded level.
constexpr int32_t rand_mult = 196314165;
constexpr int32_t rand_add = 907633515;
// Pushes a path that disagrees with the decision out of the running.
constexpr int32_t path_penalty = 134217727;
// Must stay a power of two: ring positions wrap by masking with max_delay - 1. It is also the
// length of the prediction history that a path take-over copies, and a multiple of the eight owner
// rows one vector holds.
constexpr int32_t max_delay = 32;
// Long enough for two frames of 480 samples: r32 is written from index N up to 2N - 1 when no
// subframe rebuilds it.
constexpr int32_t history = 960;

int32_t next_seed(int32_t seed)
{
    // The step relies on wrapping modulo 2^32. Its sign bit becomes the dither: seed >> 31 is 0 or
    // -1, which keeps or flips the sign of a residual.
    return silk_add32(silk_mul32(seed, rand_mult), rand_add);
}

// Frame-wide work of both variants.
struct nsq_frame {
    // Frame length, subframe length, prediction order and shaping order, in this order, copied
    // from the encoder state by setup_frame.
    int32_t N, L, P, S;
    int32_t offset;
    int32_t interpolated;
    int32_t voiced;
    // The output history after the prediction filter, unscaled, as rewhiten leaves it. Only the
    // stretch that the long-term predictor needs is filled.
    int16_t r16[history];
    // The long-term predictor's input in Q16, already divided by the gain. scale_common fills it
    // from r16 after a re-whitening, and the sample loops append to it. It is not cleared: an
    // unvoiced frame writes to it without reading it.
    int32_t r32[history];
};

// Must run before anything that reads the frame lengths or orders, including dd_init and the
// choice of the subframe loop. Signal type 0 means voiced, and an interpolation factor of 4 means
// that the frame has a single coefficient set.
void setup_frame(nsq_frame& f, const silk_core_encoder_state* st, const silk_core_frame_control* fc)
{
    f.N = st->frame_length;
    f.L = st->subframe_length;
    f.P = st->prediction_order;
    f.S = st->shaping_order;
    f.offset = silk_quant_offsets_q10[fc->signal_type & 1][fc->quant_offset_type & 1];
    f.interpolated = fc->nlsf_interp_q2 != 4 ? 1 : 0;
    f.voiced = fc->signal_type == 0 ? 1 : 0;
}

const int16_t* lpc_of(const nsq_frame& f, const silk_core_frame_control* fc, int32_t k)
{
    // With interpolation, subframes 0 and 1 take set 0 and subframes 2 and 3 take set 1. Without
    // it, 1 - interpolated is 1 and the OR selects set 1 for k = 0 and 1 as well.
    return fc->pred_coef_q12[(k >> 1) | (1 - f.interpolated)];
}

// Harmonic shaping gain packed: low half a quarter, high half a half of it.
int32_t packed_harmonic(const silk_core_frame_control* fc, int32_t k)
{
    // A gain of 8000 packs as 4000 in the high half and 2000 in the low half. harmonic_sum then
    // weights three neighbouring values by 1/4, 1/2 and 1/4 of the gain. The mask keeps a sign
    // extension of the low half from reaching the high one.
    const int32_t h = fc->harm_shape_gain_q14[k];
    return static_cast<int32_t>((static_cast<uint32_t>(h >> 1) << 16) |
                                (static_cast<uint32_t>(h >> 2) & 0xFFFF));
}

// Re-whitens the output history into r16 for the long-term predictor: the
// moving-average prediction filter from a zeroed state, in direct form,
// r16[m] = sat16(round(((x[m] << 12) - sum of x[m - 1 - j] * a[j]) / 2^12))
// with the samples before `start` counting as zero. With the coefficients
// reversed and padded to 16, the sum is a dot product of two contiguous runs,
// which the compiler vectorises; a wrapping sum is the same in any order.
void rewhiten(nsq_frame& f, silk_core_nsq_state* nsq, const int16_t* a, int32_t lag, int32_t k)
{
    constexpr int32_t taps = 16;
    // The P samples from start on are warm-up with incomplete history. scale_common reads from N -
    // lag - 2, which is start + P, so they are not used: with N = 320, lag = 200 and P = 16,
    // filtering starts at 102 and reading at 118.
    const int32_t start = f.N - lag - f.P - 2;
    // Shifting the base by k subframes makes x[N - 1] the last output sample before subframe k.
    // All output up to there must therefore be written before this is called.
    const int16_t* x = nsq->output_history + k * f.L;
    int16_t reversed[taps] = {};
    for (int32_t j = 0; j < f.P; ++j) {
        // a[0] lands in the last place, where it meets x[m - 1], the newest sample of the run; for
        // orders below 16 the leading places stay zero.
        reversed[taps - 1 - j] = a[j];
    }
    auto store = [&](int32_t m, uint32_t prediction) {
        // The sample is scaled by a multiplication because a left shift of a negative value is
        // undefined. The product needs at most 28 bits, so only the subtraction may wrap.
        f.r16[m] = silk_sat16(silk_rshift_round(silk_sub32(x[m] * 4096, static_cast<int32_t>(prediction)), 12));
    };
    // Values within P samples of start see only part of their history, and
    // the padded run must not reach before the buffer.
    const int32_t full = silk_min32(silk_max32(start + f.P, taps - k * f.L), f.N);
    for (int32_t m = start; m < full; ++m) {
        uint32_t p = 0;
        for (int32_t j = 0; j < f.P && m - 1 - j >= start; ++j) {
            p += static_cast<uint32_t>(x[m - 1 - j] * a[j]);
        }
        store(m, p);
    }
    for (int32_t m = silk_max32(full, start); m < f.N; ++m) {
        const int16_t* h = x + m - taps;
        uint32_t p = 0;
        for (int32_t t = 0; t < taps; ++t) {
            p += static_cast<uint32_t>(h[t] * reversed[t]);
        }
        store(m, p);
    }
    // Tells scale_common to refill r32 from r16 with the new gain. The write index returns to N,
    // just past the rebuilt history, and the loops append from there.
    nsq->ltp_rebuilt = 1;
    nsq->ltp_write_index = f.N;
}

#if defined(SILK_NSQ_LANES)
// silk_mulww(adj, x[i]) eight at a time: even words from the 64-bit products
// of the low words, odd words from those of the high words.
__attribute__((target("avx2"))) int32_t scale_vector_avx2(int32_t* x, int32_t n, int32_t adj)
{
    const __m256i a = _mm256_set1_epi64x(adj);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(x + i);
        const __m256i v = _mm256_loadu_si256(p);
        // A product shifted right by 16 has its result in the low word. For the odd words a left
        // shift by 16 moves the same bits, 16 to 47, into the high word, and the blend mask 0xAA
        // takes words 1, 3, 5 and 7 from there.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(v, a), 16);
        const __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(v, 32), a), 16);
        _mm256_storeu_si256(p, _mm256_blend_epi32(even, odd, 0xAA));
    }
    // The number of entries done, a multiple of eight; scale_vector finishes the rest.
    return i;
}
#endif

void scale_vector(int32_t* x, int32_t n, int32_t adj)
{
    int32_t i = 0;
#if defined(SILK_NSQ_LANES)
    // Both routes floor the product in the same way, so where the vector part stops has no effect
    // on the values.
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        i = scale_vector_avx2(x, n, adj);
    }
#endif
    for (; i < n; ++i) {
        x[i] = silk_mulww(adj, x[i]);
    }
}

// The common part of the state scaling; returns adj (65536: unchanged) and
// fills xs.
int32_t scale_common(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t k,
                     int32_t lag, const int16_t* x, int32_t* xs)
{
    // The inverse gain in Q16, about 2^32 / gain. The gain is raised to at least 1 because the
    // reciprocal needs a non-zero divisor, and the result is capped so that it fits a signed
    // 16-bit factor. A gain of 4.0 (262144) gives about 16384, or 0.25.
    const int32_t inv = silk_min32(silk_core_inverse_varq(silk_max32(fc->gains_q16[k], 1), 32), 32767);
    if (nsq->ltp_rebuilt) {
        int32_t g = silk_lshift32(inv, 16);
        if (k == 0) {
            // In the first subframe the rebuilt history is also weighted by ltp_scale_q14. A scale
            // of 16384 is 1.0 and gives inv * 65536, the same as the plain shift above; 8192
            // halves the history. A rebuild in the middle of the frame takes the full weight.
            g = silk_lshift32(silk_mul32(inv, fc->ltp_scale_q14), 2);
        }
        // Five predictor taps centred on the lag reach back lag + 2 samples, so the refill starts
        // exactly there.
        for (int32_t i = nsq->ltp_write_index - lag - 2; i < nsq->ltp_write_index; ++i) {
            f.r32[i] = silk_mulw(g, f.r16[i]);
        }
    }
    int32_t adj = 65536;
    // State expressed in units of the old step has to be converted to the new one. adj is new over
    // old in Q16: going from 16384 to 8192 gives about 32768, halving the stored values.
    if (inv != nsq->prev_inv_gain_q16) {
        adj = silk_core_div_varq(inv, nsq->prev_inv_gain_q16, 16);
        scale_vector(nsq->ltp_shaping_q10 + nsq->ltp_shaping_index - 4 * f.L, 4 * f.L, adj);
        // After a rebuild r32 already carries the new gain, and scaling it again would apply the
        // change twice. In unvoiced frames it is not read at all.
        if (!nsq->ltp_rebuilt && f.voiced) {
            scale_vector(f.r32 + nsq->ltp_write_index - lag - 2, lag + 2, adj);
        }
    }
    for (int32_t i = 0; i < f.L; ++i) {
        // Q16 times a plain sample, shifted by 6, gives the input in Q10 steps: 1000 with inv =
        // 16384 becomes 256000, which is 250 * 1024.
        xs[i] = (silk_lo16(inv) * x[i]) >> 6;
    }
    nsq->prev_inv_gain_q16 = inv;
    return adj;
}

// P, S: the prediction and shaping orders of the loops below, 0 for an
// order known only at run time.
template <int P>
int32_t lpc_sum(const int32_t* p, const int16_t* a, int32_t order)
{
    // A template order greater than 0 fixes the loop count at compile time so the loop can be
    // unrolled; 0 falls back to the run-time order. p[0] is the newest entry and goes with a[0].
    const int32_t n = P > 0 ? P : order;
    int32_t v = 0;
#pragma GCC unroll 16
    for (int32_t j = 0; j < n; ++j) {
        // Every product is floored before it is added. Summing first and shifting once would give
        // other low bits, so the vector versions shift each product as well.
        v = silk_mlaw(v, p[-j], a[j]);
    }
    return v;
}

int32_t ltp_sum(const int32_t* e, const int16_t* b)
{
    int32_t v = 0;
#pragma GCC unroll 5
    // e[0] is the newest of five entries around the lag. Q16 history times Q14 taps, shifted by
    // 16, gives Q14, which the callers bring down to Q10 with a shift by 4.
    for (int32_t j = 0; j < 5; ++j) {
        v = silk_mlaw(v, e[-j], b[j]);
    }
    return v;
}

int32_t harmonic_sum(const int32_t* h, int32_t packed)
{
    // The outer two entries share the low half of the packed gain and the middle one takes the
    // high half. The shift by 6 brings the result to Q14, the scale of the long-term prediction it
    // is subtracted from.
    return silk_lshift32(silk_add32(silk_mulw(silk_add32(h[0], h[-2]), packed), silk_mulwt(h[-1], packed)), 6);
}

// Residual before quantisation, sign-dithered, offset removed, limited.
int32_t residual_of(int32_t xs, int32_t ltp, int32_t nltp, int32_t lpc, int32_t nar, int32_t nlf, int32_t dither,
                    int32_t offset)
{
    // Works out to xs - ((ltp - nltp) >> 4) - lpc + nar + nlf, all in Q10. The two long-term terms
    // are subtracted before the shift, so they are floored once, together.
    int32_t r = silk_sub32(xs, silk_sub32(silk_sub32(silk_add32(silk_sub32(ltp, nltp) >> 4, lpc), nar), nlf));
    // dither is 0 or -1: the XOR and subtraction leave r alone or negate it. The same pair of
    // operations on the excitation later undoes the flip.
    r = silk_sub32(r ^ dither, dither);
    r = silk_sub32(r, offset);
    // The limit of 65536 is 64 steps, which keeps the rounded level within -64..64 and so within
    // the 8-bit pulse.
    return silk_limit32(r, -65536, 65536);
}

int16_t output_sample(int32_t xq, int32_t gain)
{
    // A Q10 value times a Q16 gain stays in Q10, and the rounding shift removes it: 1024 with a
    // gain of 100.0 (6553600) gives 102400 and then 100. Loud peaks saturate instead of wrapping.
    return silk_sat16(silk_rshift_round(silk_mulww(xq, gain), 10));
}

// ---- single state -------------------------------------------------------------

// What one single-state subframe keeps fixed.
struct single_consts {
    int32_t lambda, offset, tilt, lf_shaping, gain;
    // Decision limits for the residual: below t1 it is rounded to a level, from t1 up to t2 the
    // level is -1, from t2 to t3 it is 0, and above t3 it is rounded again.
    int32_t t1, t2, t3;
    int32_t lag, packed;
    const int16_t* B;
};

single_consts single_consts_of(const nsq_frame& f, const silk_core_frame_control* fc, int32_t k, int32_t lag,
                               const int16_t* B, int32_t packed)
{
    single_consts c;
    c.lambda = fc->lambda_q10;
    c.offset = f.offset;
    c.tilt = fc->tilt_q14[k];
    c.lf_shaping = fc->lf_shaping_q14[k];
    c.gain = fc->gains_q16[k];
    // With lambda 1024, t1 is -2048 and t3 is 1024. A residual of 1024 still becomes 0; 1025 is
    // reduced by 512 to 513 and rounds to 1. On the other side -2049 becomes -1537 and rounds to
    // -2. A larger lambda thus pulls levels toward zero.
    c.t1 = -1536 - (c.lambda >> 1);
    c.t2 = -512 - (c.lambda >> 1) + (silk_mul16(c.offset, c.lambda) >> 10);
    c.t3 = 512 + (c.lambda >> 1);
    c.lag = lag;
    c.packed = packed;
    c.B = B;
    return c;
}

// The running state of the single-state loop, held in locals while it runs
// (the quantiser state's buffers would otherwise make every sample reload
// them).
struct single_run {
    int32_t seed;
    int32_t lf;
    int32_t shaping_index;
    int32_t write_index;
    // e and h point at the newest tap of the windows around the lag, in f.r32 and in the shaping
    // history. They move on one entry per sample, e in voiced frames and h while the lag is
    // positive.
    const int32_t* e;
    const int32_t* h;
};

single_run single_run_of(const nsq_frame& f, const silk_core_nsq_state* nsq, int32_t lag)
{
    // The fields follow the order of their declaration. e starts two entries and h one entry newer
    // than the lag, which centres their five-tap and three-tap windows on it. Both indices must
    // already reflect any re-whitening of this subframe.
    return {nsq->rand_seed,
            nsq->lf_pole_state_q12,
            nsq->ltp_shaping_index,
            nsq->ltp_write_index,
            f.r32 + nsq->ltp_write_index - lag + 2,
            nsq->ltp_shaping_q10 + nsq->ltp_shaping_index - lag + 1};
}

void single_run_store(const single_run& r, silk_core_nsq_state* nsq)
{
    // The indices have to go back before the next subframe, since scale_common locates the history
    // to rescale through them.
    nsq->rand_seed = r.seed;
    nsq->lf_pole_state_q12 = r.lf;
    nsq->ltp_shaping_index = r.shaping_index;
    nsq->ltp_write_index = r.write_index;
}

// One sample, given its short-term prediction, its shaping filter sum (before
// halving) and its long-term prediction; p points at the newest prediction
// state entry.
__attribute__((always_inline)) inline void single_step(nsq_frame& f, silk_core_nsq_state* nsq, single_run& run,
                                                       const single_consts& c, int32_t xs, int32_t lpc,
                                                       int32_t nar_sum, int32_t ltp, int32_t* p, int8_t* pulse,
                                                       int16_t* out)
{
    // The seed advances before its sign is used, and the chosen level is added to it at the end of
    // the step. The dither of a sample thus depends on all levels before it, and the order of
    // these operations cannot change.
    run.seed = next_seed(run.seed);
    const int32_t d = run.seed >> 31;
    // The shaping sum is halved because Q14 state times Q13 coefficients, shifted by 16, gives
    // Q11, while everything here is added in Q10.
    const int32_t nar = silk_add32(nar_sum >> 1, silk_mulw(run.lf, c.tilt));
    // lf_shaping packs two coefficients. The low half weights the previous shaping value, in Q10,
    // and needs the shift by 2 to return to Q10; the high half weights the Q12 low-frequency state
    // and lands in Q10 directly.
    const int32_t nlf = silk_add32(silk_lshift32(silk_mulw(nsq->ltp_shaping_q10[run.shaping_index - 1], c.lf_shaping), 2),
                                   silk_mulwt(run.lf, c.lf_shaping));
    int32_t nltp = 0;
    // Tested on the lag, not on voicing: an unvoiced frame keeps the lag of the previous frame and
    // is still shaped with it.
    if (c.lag > 0) {
        nltp = harmonic_sum(run.h, c.packed);
        ++run.h;
    }
    const int32_t r = residual_of(xs, ltp, nltp, lpc, nar, nlf, d, c.offset);
    int32_t q;
    // The usual cases, 0 and -1, are settled by comparison. Only values outside them are moved
    // toward zero by half of lambda and rounded.
    if (r < c.t2) {
        q = r < c.t1 ? silk_rshift_round(r + (c.lambda >> 1), 10) : -1;
    } else {
        q = r > c.t3 ? silk_rshift_round(r - (c.lambda >> 1), 10) : 0;
    }
    *pulse = static_cast<int8_t>(q);
    // Rebuilds the excitation from the level, adds the offset that residual_of took out and
    // restores the sign the dither flipped.
    const int32_t exc = silk_sub32((silk_lshift32(q, 10) + c.offset) ^ d, d);
    const int32_t lpc_exc = silk_add32(exc, silk_rshift_round(ltp, 4));
    const int32_t xq = silk_add32(lpc_exc, lpc);
    *out = output_sample(xq, c.gain);
    // Becomes p[0] of the next sample, so the short-term prediction runs on the quantised signal
    // and not on the input.
    p[1] = silk_lshift32(xq, 4);
    // s is the output less the shaping feedback. It is kept twice: scaled to Q12 as the
    // low-frequency state, and less nlf as the entry that later samples read through the harmonic
    // window.
    const int32_t s = silk_sub32(xq, nar);
    run.lf = silk_lshift32(s, 2);
    nsq->ltp_shaping_q10[run.shaping_index] = silk_sub32(s, nlf);
    // Stored in Q16, the scale scale_common uses when it refills r32, so that rebuilt and fresh
    // entries can lie in one window.
    f.r32[run.write_index] = silk_lshift32(lpc_exc, 6);
    ++run.shaping_index;
    ++run.write_index;
    run.seed = silk_add32(run.seed, q);
}

template <int P, int S>
void quantize_subframe(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t k,
                       int32_t lag, const int32_t* xs, int8_t* pulses, int16_t* out, const int16_t* A,
                       const int16_t* B, const int16_t* AR, int32_t packed)
{
    const single_consts c = single_consts_of(f, fc, k, lag, B, packed);
    single_run run = single_run_of(f, nsq, lag);
    // Entries 0 to 31 hold the history, 31 being the newest; the loop writes its results from
    // entry 32 on.
    int32_t* p = nsq->prediction_state_q14 + 31;
    int32_t* ss = nsq->shaping_state_q14;
    const int32_t order_s = S > 0 ? S : f.S;
    for (int32_t i = 0; i < f.L; ++i) {
        const int32_t lpc = lpc_sum<P>(p, A, f.P);
#pragma GCC unroll 16
        // The shift must run from the oldest entry down, or one value would be copied through the
        // whole line. After ss[0] is set, ss[j] equals p[-j] whenever the two states agreed at the
        // start, which is the relation the vector version builds on.
        for (int32_t j = order_s - 1; j > 0; --j) {
            ss[j] = ss[j - 1];
        }
        ss[0] = p[0];
        int32_t nar = 0;
#pragma GCC unroll 16
        for (int32_t j = 0; j < order_s; ++j) {
            nar = silk_mlaw(nar, ss[j], AR[j]);
        }
        int32_t ltp = 0;
        if (f.voiced) {
            ltp = ltp_sum(run.e, B);
            ++run.e;
        }
        single_step(f, nsq, run, c, xs[i], lpc, nar, ltp, p, pulses + i, out + i);
        ++p;
    }
    single_run_store(run, nsq);
    // Brings the newest 32 entries back to the front, where the next subframe and the gain scaling
    // expect them.
    std::memmove(nsq->prediction_state_q14, nsq->prediction_state_q14 + f.L, 32 * sizeof(int32_t));
}

#if defined(SILK_NSQ_LANES)
// The target is set per function, so the rest of the file is still built for the base instruction
// set and runs on processors without AVX2.
#define SILK_LANES __attribute__((target("avx2")))

// Sum of the four low words of the 64-bit lanes.
SILK_LANES inline int32_t lane_sum(__m256i v)
{
    // The high words of the lanes hold leftover product bits. They are added along but do not
    // carry into the low words, and word 0 alone is returned.
    const __m128i t = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_unpackhi_epi64(t, t)));
}

// Four taps of coefficients c (of `order`) from tap j on, newest last, as
// 64-bit lanes to match four state entries loaded from oldest to newest.
SILK_LANES inline __m256i reversed_taps(const int16_t* c, int32_t j, int32_t order)
{
    // Taps at or beyond the order read as 0 without touching memory past the coefficients. For
    // order 10 and j = 8 the lanes are 0, 0, c[9], c[8].
    auto tap = [&](int32_t t) { return static_cast<int64_t>(t < order ? c[t] : 0); };
    return _mm256_setr_epi64x(tap(j + 3), tap(j + 2), tap(j + 1), tap(j));
}

// The long-term prediction sum of ltp_sum: taps 4 .. 1 from a vector (taps
// from reversed_taps(B, 1, 5)), tap 0 apart.
SILK_LANES inline int32_t ltp_sum_lanes(const int32_t* e, __m256i taps, int32_t b0)
{
    // Loads e[-4] to e[-1], which meet taps 4 to 1 in ascending lanes. The fifth product is done
    // apart, as it would need a second vector.
    const __m256i x = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e - 4)));
    return silk_mlaw(lane_sum(_mm256_srli_epi64(_mm256_mul_epi32(x, taps), 16)), e[0], b0);
}

// The single-state subframe when the shaping state is the delay line of
// the prediction state (shaping entry j = prediction entry 30 - j at the
// start of a subframe, as the scalar loop leaves them): both filter sums then
// run over the same history, four taps to a vector; the shaping state is
// written back at the end of the frame.
template <int P, int S>
SILK_LANES void quantize_subframe_lanes(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc,
                                        int32_t k, int32_t lag, const int32_t* xs, int8_t* pulses, int16_t* out,
                                        const int16_t* A, const int16_t* B, const int16_t* AR, int32_t packed)
{
    const single_consts c = single_consts_of(f, fc, k, lag, B, packed);
    single_run run = single_run_of(f, nsq, lag);
    const int32_t order_p = P > 0 ? P : f.P;
    const int32_t order_s = S > 0 ? S : f.S;
    // Number of four-tap vectors, rounded up: order 10 takes three, the last half filled with zero
    // taps. An order known only at run time takes all four, where surplus taps are zero and add
    // nothing.
    constexpr int32_t blocks_p = P > 0 ? (P + 3) / 4 : 4;
    constexpr int32_t blocks_s = S > 0 ? (S + 3) / 4 : 4;
    __m256i ca[4];
    __m256i cs[4];
    for (int32_t b = 0; b < 4; ++b) {
        ca[b] = reversed_taps(A, 4 * b, order_p);
        cs[b] = reversed_taps(AR, 4 * b, order_s);
    }
    const __m256i cb = reversed_taps(B, 1, 5);
    int32_t* p = nsq->prediction_state_q14 + 31;
    for (int32_t i = 0; i < f.L; ++i) {
        __m256i lpc = _mm256_setzero_si256();
        __m256i nar = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int32_t b = 0; b < (blocks_p > blocks_s ? blocks_p : blocks_s); ++b) {
            // Block b covers p[-4b - 3] to p[-4b]. Four blocks reach back to p[-15], well inside
            // the 32 entries kept before a subframe.
            const __m256i x = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3 - 4 * b)));
            if (b < blocks_p) {
                lpc = _mm256_add_epi32(lpc, _mm256_srli_epi64(_mm256_mul_epi32(x, ca[b]), 16));
            }
            // The shaping sum can reuse x because its state is the same history.
            // nsq->shaping_state_q14 is not updated in this loop, so it is stale until the frame
            // ends.
            if (b < blocks_s) {
                nar = _mm256_add_epi32(nar, _mm256_srli_epi64(_mm256_mul_epi32(x, cs[b]), 16));
            }
        }
        int32_t ltp = 0;
        if (f.voiced) {
            ltp = ltp_sum_lanes(run.e, cb, B[0]);
            ++run.e;
        }
        // Everything past the two filter sums is shared with the scalar loop, which leaves the
        // sums as the only place where the two could differ.
        single_step(f, nsq, run, c, xs[i], lane_sum(lpc), lane_sum(nar), ltp, p, pulses + i, out + i);
        ++p;
    }
    single_run_store(run, nsq);
    std::memmove(nsq->prediction_state_q14, nsq->prediction_state_q14 + f.L, 32 * sizeof(int32_t));
}
#endif

void end_frame(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc)
{
    // The last subframe's lag is kept for the next frame, which uses it for shaping when it is
    // unvoiced and in the limit on the decision delay.
    nsq->previous_lag = fc->pitch_lags[3];
    // The frame just produced, entries N to 2N - 1, becomes the history at 0 to N - 1. This has to
    // come last, because the loops and flushes write through positions in the upper half.
    std::memmove(nsq->output_history, nsq->output_history + f.N, static_cast<size_t>(f.N) * sizeof(int16_t));
    std::memmove(nsq->ltp_shaping_q10, nsq->ltp_shaping_q10 + f.N, static_cast<size_t>(f.N) * sizeof(int32_t));
}

// ---- delayed decision ----------------------------------------------------------

struct dd_path {
    // The seed after each sample, which doubles as a fingerprint of the path's past: two paths
    // with different seeds at a ring position have taken different decisions.
    int32_t seed_ring[max_delay];
    int32_t level_q10[max_delay];
    int32_t output_q10[max_delay];
    int32_t ltp_excitation_q16[max_delay];
    int32_t shaping_value_q10[max_delay];
    // Gains are stored per sample because a sample is put out up to max_delay samples after it was
    // quantised, when a new subframe may have another gain.
    int32_t gain_q16[max_delay];
    int32_t shaping_state_q14[16];
    // 32 entries of history plus room for a subframe of up to 120 samples.
    int32_t prediction_state_q14[152];
    int32_t lf_state_q12;
    int32_t seed;
    // The seed the path began the frame with. It follows a path through take-overs, since the
    // winner's value is what the frame control must finally carry.
    int32_t start_seed;
    int32_t cost_q10;
};

// Holds what one level choice would leave behind, so that both choices of a path can be compared
// before either changes the path's state.
struct dd_candidate {
    int32_t level_q10;
    int32_t cost_q10;
    int32_t output_q10;
    int32_t lf_state_q12;
    int32_t ltp_shaping_q10;
    int32_t excitation_q16;
};

// Copies path `from` over `to` for the samples from position i on.
void copy_path(dd_path& to, const dd_path& from, int32_t i)
{
    std::memcpy(to.seed_ring, from.seed_ring, sizeof to.seed_ring);
    std::memcpy(to.level_q10, from.level_q10, sizeof to.level_q10);
    std::memcpy(to.output_q10, from.output_q10, sizeof to.output_q10);
    std::memcpy(to.ltp_excitation_q16, from.ltp_excitation_q16, sizeof to.ltp_excitation_q16);
    std::memcpy(to.shaping_value_q10, from.shaping_value_q10, sizeof to.shaping_value_q10);
    std::memcpy(to.shaping_state_q14, from.shaping_state_q14, sizeof to.shaping_state_q14);
    // Entries i to i + 31 are the 32 newest at sample i; the result of this sample goes to 32 + i
    // afterwards. The gain ring is not copied because all paths store the same gain at the same
    // position.
    std::memcpy(to.prediction_state_q14 + i, from.prediction_state_q14 + i, 32 * sizeof(int32_t));
    to.lf_state_q12 = from.lf_state_q12;
    to.seed = from.seed;
    to.start_seed = from.start_seed;
    to.cost_q10 = from.cost_q10;
}

int32_t cheapest_path(const dd_path* paths, int32_t m)
{
    int32_t w = 0;
    for (int32_t k = 1; k < m; ++k) {
        // The strict comparison keeps the lowest index on ties. The vector version picks in the
        // same way, which equal results depend on.
        if (paths[k].cost_q10 < paths[w].cost_q10) {
            w = k;
        }
    }
    return w;
}

// Writes the winner's `delay` undecided samples, ending at frame position
// `end` (and at the shaping index), from ring position r on.
void flush(const dd_path& w, silk_core_nsq_state* nsq, int8_t* pulses, int16_t* out, int32_t end, int32_t r,
           int32_t delay)
{
    for (int32_t i = 0; i < delay; ++i) {
        // The ring is written downward, so the newest sample is at r and the oldest undecided one
        // at r + delay - 1. With r = 30 and delay 4 the positions read are 1, 0, 31 and 30.
        const int32_t m = (r + delay - 1 - i) & (max_delay - 1);
        const int32_t n = end - delay + i;
        pulses[n] = static_cast<int8_t>(w.level_q10[m] >> 10);
        out[n] = output_sample(w.output_q10[m], w.gain_q16[m]);
        // The shaping history is completed here but f.r32 is not: a flush is followed by a
        // re-whitening that rebuilds it, or by the end of the frame.
        nsq->ltp_shaping_q10[nsq->ltp_shaping_index - delay + i] = w.shaping_value_q10[m];
    }
}

struct dd_frame {
    nsq_frame f;
    dd_path paths[4];
    int32_t count;
    int32_t delay;
    int32_t ring;
};

void dd_init(dd_frame& df, const silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t count)
{
    df.count = count;
    std::memset(df.paths, 0, sizeof df.paths);
    for (int32_t k = 0; k < count; ++k) {
        dd_path& p = df.paths[k];
        // Up to four paths start from distinct two-bit seeds, so they dither differently from the
        // first sample on. With fc->seed = 3 they begin at 3, 0, 1 and 2.
        p.seed = p.start_seed = (fc->seed + k) & 3;
        p.lf_state_q12 = nsq->lf_pole_state_q12;
        // The first sample reads its predecessor's shaping value at ring position 0, so the last
        // value of the previous frame is placed there.
        p.shaping_value_q10[0] = nsq->ltp_shaping_q10[df.f.N - 1];
        std::memcpy(p.prediction_state_q14, nsq->prediction_state_q14, 32 * sizeof(int32_t));
        std::memcpy(p.shaping_state_q14, nsq->shaping_state_q14, sizeof p.shaping_state_q14);
    }
    df.ring = 0;
}

int32_t dd_cheapest(const dd_frame& df)
{
    return cheapest_path(df.paths, df.count);
}

void dd_penalise_others(dd_frame& df, int32_t w)
{
    for (int32_t p = 0; p < df.count; ++p) {
        if (p != w) {
            // Saturation matters: a wrapped sum would turn negative and make the penalised path
            // the cheapest.
            df.paths[p].cost_q10 = silk_add_sat(df.paths[p].cost_q10, path_penalty);
        }
    }
}

void dd_flush(const dd_frame& df, int32_t w, silk_core_nsq_state* nsq, int8_t* pulses, int16_t* out, int32_t end)
{
    flush(df.paths[w], nsq, pulses, out, end, df.ring, df.delay);
}

void dd_scale(dd_frame& df, int32_t adj)
{
    for (int32_t p = 0; p < df.count; ++p) {
        dd_path& path = df.paths[p];
        // Levels, outputs and gains in the rings are left alone. Levels count steps, and an output
        // is multiplied later by the gain stored with it, so scaling either would change samples
        // already quantised.
        path.lf_state_q12 = silk_mulww(adj, path.lf_state_q12);
        scale_vector(path.prediction_state_q14, 32, adj);
        scale_vector(path.shaping_state_q14, 16, adj);
        scale_vector(path.ltp_excitation_q16, max_delay, adj);
        scale_vector(path.shaping_value_q10, max_delay, adj);
    }
}

// Hands the winner's states to the quantiser state; returns its start seed.
int32_t dd_finish(const dd_frame& df, int32_t w, silk_core_nsq_state* nsq)
{
    const dd_path& p = df.paths[w];
    // The subframe loop has already moved the newest 32 entries to the front, so the copy starts
    // at entry 0.
    std::memcpy(nsq->prediction_state_q14, p.prediction_state_q14, 32 * sizeof(int32_t));
    std::memcpy(nsq->shaping_state_q14, p.shaping_state_q14, sizeof nsq->shaping_state_q14);
    nsq->lf_pole_state_q12 = p.lf_state_q12;
    return p.start_seed;
}

// Gives the two levels worth trying and their costs, the cheaper one in c[0]. A cost is lambda
// times the size of the reconstructed value plus the squared error, scaled down by 2^10.
void dd_candidates(dd_candidate* c, int32_t r, int32_t offset, int32_t lambda, int32_t cost)
{
    int32_t q1, q2, rd1, rd2;
    if (r < -1536) {
        q1 = silk_lshift32(silk_rshift_round(r, 10), 10);
        const int32_t e = r - q1;
        rd1 = silk_add32(silk_mul32(-(q1 + offset), lambda), silk_mul16(e, e)) >> 10;
        // The second level is one step nearer zero. Its cost follows from the first without
        // another square: the squared error grows by 1024 - 2 * e and the rate term falls by
        // lambda.
        rd2 = rd1 + 1024 - (lambda + 2 * e);
        q2 = q1 + 1024;
    } else if (r > 512) {
        // Take r = 1300, offset 100 and lambda 512: q1 is 1024 and e is 276, so rd1 is (1124 * 512
        // + 276 * 276) >> 10 = 636. The other level, 0, costs 636 + 1024 - (512 - 552) = 1700, so
        // the first is chosen.
        q1 = silk_lshift32(silk_rshift_round(r, 10), 10);
        const int32_t e = r - q1;
        rd1 = silk_add32(silk_mul32(q1 + offset, lambda), silk_mul16(e, e)) >> 10;
        rd2 = rd1 + 1024 - (lambda - 2 * e);
        q2 = q1 - 1024;
    } else {
        // Between the limits the candidates are 0 and -1024. With a positive offset, -1024
        // reconstructs to a magnitude of 1024 - offset, and the rr >> 9 term accounts for the
        // offset's part in both rates.
        const int32_t rr = silk_mul16(offset, lambda);
        rd2 = silk_add32(rr, silk_mul16(r, r)) >> 10;
        rd1 = rd2 + 1024 + (lambda + 2 * r) - (rr >> 9);
        q1 = -1024;
        q2 = 0;
    }
    if (rd1 < rd2) {
        c[0].level_q10 = q1;
        c[0].cost_q10 = silk_add_sat(cost, rd1);
        c[1].level_q10 = q2;
        c[1].cost_q10 = silk_add_sat(cost, rd2);
    } else {
        c[0].level_q10 = q2;
        c[0].cost_q10 = silk_add_sat(cost, rd2);
        c[1].level_q10 = q1;
        c[1].cost_q10 = silk_add_sat(cost, rd1);
    }
}

template <int P, int S>
void dd_quantize_subframe(dd_frame& df, silk_core_nsq_state* nsq, const silk_core_frame_control* fc,
                          const silk_core_encoder_state* st, int32_t k, int32_t c, int32_t lag, const int32_t* xs,
                          int8_t* pulses, int16_t* out, int32_t pos, const int16_t* A, const int16_t* B,
                          const int16_t* AR, int32_t packed)
{
    nsq_frame& f = df.f;
    const int32_t lambda = fc->lambda_q10;
    const int32_t O = f.offset;
    const int32_t T = fc->tilt_q14[k];
    const int32_t F = fc->lf_shaping_q14[k];
    const int32_t G = fc->gains_q16[k];
    const int32_t W = silk_lo16(st->warping_q16);
    const int32_t order_s = S > 0 ? S : f.S;
    const int32_t D = df.delay;
    const int32_t M = df.count;
    // The long-term windows lie in history that is already decided and shared by all paths. That
    // holds because run_dd keeps the delay at most lag - 3.
    const int32_t* e = f.r32 + nsq->ltp_write_index - lag + 2;
    const int32_t* h = nsq->ltp_shaping_q10 + nsq->ltp_shaping_index - lag + 1;
    dd_candidate cand[4][2];

    for (int32_t i = 0; i < f.L; ++i) {
        // Computed once per sample, outside the path loop, since the taps and the decided history
        // are the same for every path.
        int32_t ltp = 0;
        if (f.voiced) {
            ltp = ltp_sum(e, B);
            ++e;
        }
        int32_t nltp = 0;
        if (lag > 0) {
            nltp = harmonic_sum(h, packed);
            ++h;
        }
        for (int32_t p = 0; p < M; ++p) {
            dd_path& path = df.paths[p];
            path.seed = next_seed(path.seed);
            const int32_t d = path.seed >> 31;
            const int32_t* ps = path.prediction_state_q14 + 31 + i;
            const int32_t lpc = lpc_sum<P>(ps, A, f.P);
            int32_t* a = path.shaping_state_q14;
            // A chain of first-order all-pass sections with coefficient W takes the place of the
            // plain delay line. With W = 0 each section passes on the old neighbour and the state
            // simply shifts by one entry.
            int32_t u2 = silk_mlaw(ps[0], a[0], W);
            int32_t u1 = silk_mlaw(a[0], silk_sub32(a[1], u2), W);
            a[0] = u2;
            int32_t nar = silk_mulw(u2, AR[0]);
#pragma GCC unroll 8
            // Two sections per turn, with u1 and u2 swapping roles so that an old entry is read
            // before it is overwritten. This needs an even shaping order: with order 8 the loop
            // handles entries 1 to 6 and the last one is stored after it.
            for (int32_t j = 2; j < order_s; j += 2) {
                u2 = silk_mlaw(a[j - 1], silk_sub32(a[j], u1), W);
                a[j - 1] = u1;
                nar = silk_mlaw(nar, u1, AR[j - 1]);
                u1 = silk_mlaw(a[j], silk_sub32(a[j + 1], u2), W);
                a[j] = u2;
                nar = silk_mlaw(nar, u2, AR[j]);
            }
            a[order_s - 1] = u1;
            nar = silk_mlaw(nar, u1, AR[order_s - 1]);
            nar = silk_add32(nar >> 1, silk_mulw(path.lf_state_q12, T));
            // The ring has not moved yet, so position df.ring still holds this path's value for
            // the previous sample.
            const int32_t nlf = silk_add32(silk_lshift32(silk_mulw(path.shaping_value_q10[df.ring], F), 2),
                                           silk_mulwt(path.lf_state_q12, F));
            const int32_t r = residual_of(xs[i], ltp, nltp, lpc, nar, nlf, d, O);
            dd_candidates(cand[p], r, O, lambda, path.cost_q10);
            for (int32_t j = 0; j < 2; ++j) {
                dd_candidate& cd = cand[p][j];
                const int32_t exc = silk_sub32((O + cd.level_q10) ^ d, d);
                const int32_t lpc_exc = silk_add32(exc, silk_rshift_round(ltp, 4));
                const int32_t xq = silk_add32(lpc_exc, lpc);
                const int32_t s = silk_sub32(xq, nar);
                cd.ltp_shaping_q10 = silk_sub32(s, nlf);
                cd.lf_state_q12 = silk_lshift32(s, 2);
                cd.output_q10 = xq;
                cd.excitation_q16 = silk_lshift32(lpc_exc, 6);
            }
        }
        df.ring = (df.ring - 1) & (max_delay - 1);
        // The position of the sample that is now D old. With D = 32 it equals the new ring
        // position, so its old contents have to be read before this sample is stored there.
        const int32_t m = (df.ring + D) & (max_delay - 1);

        int32_t winner = 0;
        for (int32_t p = 1; p < M; ++p) {
            if (cand[p][0].cost_q10 < cand[winner][0].cost_q10) {
                winner = p;
            }
        }
        // A path whose seed at that position differs from the winner's disagrees about history
        // that is about to be put out. The penalty makes it the likely one to be replaced and
        // keeps it from winning later.
        const int32_t winner_seed = df.paths[winner].seed_ring[m];
        for (int32_t p = 0; p < M; ++p) {
            if (df.paths[p].seed_ring[m] != winner_seed) {
                cand[p][0].cost_q10 = silk_add_sat(cand[p][0].cost_q10, path_penalty);
                cand[p][1].cost_q10 = silk_add_sat(cand[p][1].cost_q10, path_penalty);
            }
        }
        int32_t costliest = 0;
        int32_t cheapest = 0;
        for (int32_t p = 1; p < M; ++p) {
            if (cand[p][0].cost_q10 > cand[costliest][0].cost_q10) {
                costliest = p;
            }
            if (cand[p][1].cost_q10 < cand[cheapest][1].cost_q10) {
                cheapest = p;
            }
        }
        // The best second choice replaces the worst first choice when it is cheaper. The winner
        // cannot be overwritten: it could be the costliest only if all first choices cost the
        // same, and no second choice is cheaper than its own first.
        if (cand[cheapest][1].cost_q10 < cand[costliest][0].cost_q10) {
            copy_path(df.paths[costliest], df.paths[cheapest], i);
            cand[costliest][0] = cand[cheapest][1];
        }
        // Until D samples have gone in since the frame start or the last flush, the ring has no
        // undecided sample old enough. In later subframes, where c > 0, this holds from the first
        // sample.
        if (c > 0 || i >= D) {
            const dd_path& w = df.paths[winner];
            const int32_t n = pos + i - D;
            pulses[n] = static_cast<int8_t>(w.level_q10[m] >> 10);
            out[n] = output_sample(w.output_q10[m], w.gain_q16[m]);
            nsq->ltp_shaping_q10[nsq->ltp_shaping_index - D] = w.shaping_value_q10[m];
            // Written D places behind the index, which makes this the point where a decided
            // excitation becomes visible to the long-term predictor.
            f.r32[nsq->ltp_write_index - D] = w.ltp_excitation_q16[m];
        }
        ++nsq->ltp_shaping_index;
        ++nsq->ltp_write_index;
        for (int32_t p = 0; p < M; ++p) {
            dd_path& path = df.paths[p];
            const dd_candidate& cd = cand[p][0];
            const int32_t r = df.ring;
            path.lf_state_q12 = cd.lf_state_q12;
            path.prediction_state_q14[32 + i] = silk_lshift32(cd.output_q10, 4);
            path.output_q10[r] = cd.output_q10;
            path.level_q10[r] = cd.level_q10;
            path.ltp_excitation_q16[r] = cd.excitation_q16;
            path.shaping_value_q10[r] = cd.ltp_shaping_q10;
            path.gain_q16[r] = G;
            // The level is added before the seed goes into the ring, so paths that chose different
            // levels can be told apart at this position later.
            path.seed = silk_add32(path.seed, cd.level_q10 >> 10);
            path.seed_ring[r] = path.seed;
            path.cost_q10 = cd.cost_q10;
        }
    }
    for (int32_t p = 0; p < M; ++p) {
        int32_t* ps = df.paths[p].prediction_state_q14;
        std::memmove(ps, ps + f.L, 32 * sizeof(int32_t));
    }
}

// The loops specialised for the orders in use (prediction 10 or 16, shaping
// 8, 12 or 16), a general version for any other.
using single_subframe_fn = decltype(&quantize_subframe<0, 0>);
using dd_subframe_fn = decltype(&dd_quantize_subframe<0, 0>);

// Picks the loop compiled for the frame's two orders. A shaping order without its own version gets
// S = 0, and any other prediction order gets the fully general loop, which reads both orders from
// the frame.
template <typename Fn, template <int, int> class Pick>
Fn pick_for(const nsq_frame& f)
{
    if (f.P == 16) {
        return f.S == 16 ? Pick<16, 16>::fn : f.S == 12 ? Pick<16, 12>::fn : f.S == 8 ? Pick<16, 8>::fn : Pick<16, 0>::fn;
    }
    if (f.P == 10) {
        return f.S == 16 ? Pick<10, 16>::fn : f.S == 12 ? Pick<10, 12>::fn : f.S == 8 ? Pick<10, 8>::fn : Pick<10, 0>::fn;
    }
    return Pick<0, 0>::fn;
}

// pick_for takes a class template as its argument, and a function template cannot be passed that
// way; these small structs carry the function's address.
template <int P, int S>
struct single_pick {
    static constexpr single_subframe_fn fn = &quantize_subframe<P, S>;
};
template <int P, int S>
struct dd_pick {
    static constexpr dd_subframe_fn fn = &dd_quantize_subframe<P, S>;
};

single_subframe_fn single_subframe_for(const nsq_frame& f)
{
    return pick_for<single_subframe_fn, single_pick>(f);
}

#if defined(SILK_NSQ_LANES)
template <int P, int S>
struct single_lanes_pick {
    static constexpr single_subframe_fn fn = &quantize_subframe_lanes<P, S>;
};
#endif

// The single-state loop for the frame: the vector one when the machine has
// AVX2 and the shaping state is the prediction state's delay line.
single_subframe_fn single_subframe_for(const nsq_frame& f, const silk_core_nsq_state* nsq, bool* follows)
{
    *follows = false;
    static_cast<void>(nsq);
#if defined(SILK_NSQ_LANES)
    const bool avx2 = silk_cpu_has_avx2();
    // The vector loop has four blocks of four taps, so orders above 16 do not fit.
    if (avx2 && f.S >= 1 && f.S <= 16 && f.P >= 1 && f.P <= 16) {
        *follows = true;
        for (int32_t j = 0; j < f.S; ++j) {
            // Entry 30 and not 31 goes with j = 0, because the loop pushes the newest prediction
            // entry in before it filters. A preceding frame with the warped filter generally
            // leaves states that fail this test. Gain changes scale both arrays alike, so the
            // relation holds for the whole frame once it is found.
            if (nsq->shaping_state_q14[j] != nsq->prediction_state_q14[30 - j]) {
                *follows = false;
            }
        }
        if (*follows) {
            return pick_for<single_subframe_fn, single_lanes_pick>(f);
        }
    }
#endif
    return single_subframe_for(f);
}

dd_subframe_fn dd_subframe_for(const dd_frame& df)
{
    return pick_for<dd_subframe_fn, dd_pick>(df.f);
}

// ---- delayed decision, four paths side by side --------------------------------
//
// The same quantiser with the paths in the lanes of AVX2 vectors: path p in
// the low word of 64-bit lane p, so that one signed 32 x 32 -> 64 product per
// lane gives silk_mulw (coefficients as 16-bit values) and silk_mulww exactly,
// and 32-bit adds, shifts and compares act on the low words as the scalar
// steps do. Lanes past the path count run along and are never chosen.
//
// The ring of undecided samples is not copied when one path takes over
// another. Each lane writes its sample into its own column of the ring, and
// every path keeps, per ring position, the lane whose column holds its
// sample there; a take-over copies those 32 lane numbers. The gain ring is
// the same for every path. Scaling the ring scales every stored value once,
// which is each path's value once.
#if defined(SILK_NSQ_LANES)

struct dd_lanes {
    nsq_frame f;
    // One row per time step, aligned for the 32-byte loads and stores below. The row count has the
    // same make-up as in dd_path: 32 of history and up to 120 new.
    alignas(32) int32_t prediction[152][8];
    alignas(32) int32_t shaping[16][8];
    alignas(32) int32_t seed_ring[max_delay][8];
    alignas(32) int32_t level[max_delay][8];
    alignas(32) int32_t output[max_delay][8];
    alignas(32) int32_t excitation[max_delay][8];
    alignas(32) int32_t shaping_value[max_delay][8];
    alignas(32) int32_t lf_state[8];
    alignas(32) int32_t seed[8];
    alignas(32) int32_t cost[8];
    // owner[m][p] is the lane whose column holds path p's sample at ring position m. Eight
    // positions fill one 32-byte vector.
    alignas(32) uint8_t owner[max_delay][4];
    int32_t gain[max_delay];
    int32_t start_seed[4];
    int32_t count;
    int32_t delay;
    int32_t ring;
};

// A row of the lanes (path p at word 2p) from memory, and back.
SILK_LANES inline __m256i ld(const int32_t* p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

SILK_LANES inline void st(int32_t* p, __m256i v)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

// x in every lane, sign-extended to 64 bits.
SILK_LANES inline __m256i bc(int32_t x)
{
    return _mm256_set1_epi64x(x);
}

// floor(a * b / 2^16), low word: silk_mulw when b holds a 16-bit value,
// silk_mulww for any b.
SILK_LANES inline __m256i mulw(__m256i a, __m256i b)
{
    // The logical shift leaves stray bits in the high word of each lane. They do no harm, as the
    // next product reads low words alone and the other steps do not carry between words.
    return _mm256_srli_epi64(_mm256_mul_epi32(a, b), 16);
}

// Wrapping sums and differences of the words, as silk_add32 and silk_sub32.
SILK_LANES inline __m256i add(__m256i a, __m256i b)
{
    return _mm256_add_epi32(a, b);
}

SILK_LANES inline __m256i sub(__m256i a, __m256i b)
{
    return _mm256_sub_epi32(a, b);
}

// a where the mask is clear, b where it is set.
SILK_LANES inline __m256i pick(__m256i a, __m256i b, __m256i mask)
{
    return _mm256_blendv_epi8(a, b, mask);
}

// -v where the mask is set.
SILK_LANES inline __m256i negate_if(__m256i v, __m256i mask)
{
    return sub(_mm256_xor_si256(v, mask), mask);
}

// silk_add_sat of the words.
SILK_LANES inline __m256i add_sat(__m256i a, __m256i b)
{
    const __m256i sum = add(a, b);
    // Overflow happened when the sum's sign differs from that of both operands; the shift spreads
    // that sign bit into a full mask.
    const __m256i over = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum)), 31);
    // The operand's sign selects the bound: INT32_MAX for a non-negative a, and all bits flipped,
    // INT32_MIN, for a negative one.
    const __m256i limit = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(INT32_MAX));
    return pick(sum, limit, over);
}

// The low word of lane p.
SILK_LANES inline int32_t low_word(__m256i v, int32_t p)
{
    return _mm_cvtsi128_si32(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(2 * p))));
}

// The first lane whose low word equals that of `best`, which holds the
// chosen value in every lane.
SILK_LANES inline int32_t first_lane_of(__m256i v, __m256i best)
{
    // The mask 0x55 keeps the even words, where the values are. A match in lane 2 sets bit 4, and
    // half of that bit number is the lane.
    const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, best))) & 0x55;
    return __builtin_ctz(static_cast<unsigned>(bits)) >> 1;
}

// The lane with the least (greatest) low word, the first on ties.
SILK_LANES inline int32_t least_lane(__m256i v)
{
    // Swapping neighbouring lanes and then the two halves brings the minimum of all four into
    // every low word, ready for first_lane_of.
    __m256i m = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    m = _mm256_min_epi32(m, _mm256_permute4x64_epi64(m, 0x4E));
    return first_lane_of(v, m);
}

SILK_LANES inline int32_t greatest_lane(__m256i v)
{
    __m256i m = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    m = _mm256_max_epi32(m, _mm256_permute4x64_epi64(m, 0x4E));
    return first_lane_of(v, m);
}

int32_t& lane(int32_t (&v)[8], int32_t p)
{
    return v[2 * p];
}

int32_t lane(const int32_t (&v)[8], int32_t p)
{
    return v[2 * p];
}

void set_own_lanes(uint8_t* owner)
{
    for (int32_t p = 0; p < 4; ++p) {
        owner[p] = static_cast<uint8_t>(p);
    }
}

void dd_init(dd_lanes& dl, const silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t count)
{
    dl.count = count;
    // The arrays are cleared one by one because dl.f has been filled already and must survive.
    // Lanes past the count start from zero and are kept out of the choices later.
    std::memset(dl.prediction, 0, sizeof dl.prediction);
    std::memset(dl.shaping, 0, sizeof dl.shaping);
    std::memset(dl.seed_ring, 0, sizeof dl.seed_ring);
    std::memset(dl.level, 0, sizeof dl.level);
    std::memset(dl.output, 0, sizeof dl.output);
    std::memset(dl.excitation, 0, sizeof dl.excitation);
    std::memset(dl.shaping_value, 0, sizeof dl.shaping_value);
    std::memset(dl.lf_state, 0, sizeof dl.lf_state);
    std::memset(dl.seed, 0, sizeof dl.seed);
    std::memset(dl.cost, 0, sizeof dl.cost);
    std::memset(dl.gain, 0, sizeof dl.gain);
    std::memset(dl.start_seed, 0, sizeof dl.start_seed);
    for (int32_t m = 0; m < max_delay; ++m) {
        set_own_lanes(dl.owner[m]);
    }
    for (int32_t p = 0; p < count; ++p) {
        lane(dl.seed, p) = dl.start_seed[p] = (fc->seed + p) & 3;
        lane(dl.lf_state, p) = nsq->lf_pole_state_q12;
        lane(dl.shaping_value[0], p) = nsq->ltp_shaping_q10[dl.f.N - 1];
        for (int32_t j = 0; j < 32; ++j) {
            lane(dl.prediction[j], p) = nsq->prediction_state_q14[j];
        }
        for (int32_t j = 0; j < 16; ++j) {
            lane(dl.shaping[j], p) = nsq->shaping_state_q14[j];
        }
    }
    dl.ring = 0;
}

int32_t dd_cheapest(const dd_lanes& dl)
{
    int32_t w = 0;
    for (int32_t p = 1; p < dl.count; ++p) {
        if (lane(dl.cost, p) < lane(dl.cost, w)) {
            w = p;
        }
    }
    return w;
}

void dd_penalise_others(dd_lanes& dl, int32_t w)
{
    for (int32_t p = 0; p < dl.count; ++p) {
        if (p != w) {
            lane(dl.cost, p) = silk_add_sat(lane(dl.cost, p), path_penalty);
        }
    }
}

// The ring entries of path w at ring position m.
struct lanes_sample {
    int32_t level, output, excitation, shaping_value, gain;
};

lanes_sample sample_of(const dd_lanes& dl, int32_t w, int32_t m)
{
    // Every ring value of a path is fetched through the owner table; reading column w directly
    // would be wrong after a take-over. The gain has no lane, as all paths share it.
    const int32_t o = dl.owner[m][w];
    return {lane(dl.level[m], o), lane(dl.output[m], o), lane(dl.excitation[m], o), lane(dl.shaping_value[m], o),
            dl.gain[m]};
}

void dd_flush(const dd_lanes& dl, int32_t w, silk_core_nsq_state* nsq, int8_t* pulses, int16_t* out, int32_t end)
{
    const int32_t D = dl.delay;
    for (int32_t i = 0; i < D; ++i) {
        const lanes_sample s = sample_of(dl, w, (dl.ring + D - 1 - i) & (max_delay - 1));
        const int32_t n = end - D + i;
        pulses[n] = static_cast<int8_t>(s.level >> 10);
        out[n] = output_sample(s.output, s.gain);
        nsq->ltp_shaping_q10[nsq->ltp_shaping_index - D + i] = s.shaping_value;
    }
}

SILK_LANES void scale_rows(int32_t (*rows)[8], int32_t n, __m256i adj)
{
    for (int32_t j = 0; j < n; ++j) {
        st(rows[j], mulw(adj, ld(rows[j])));
    }
}

SILK_LANES void dd_scale(dd_lanes& dl, int32_t adj)
{
    const __m256i a = bc(adj);
    st(dl.lf_state, mulw(a, ld(dl.lf_state)));
    // Rows 0 to 31 are the whole prediction history between subframes. Columns are scaled without
    // regard to the owner table, so a value shared by several paths is still scaled just once.
    scale_rows(dl.prediction, 32, a);
    scale_rows(dl.shaping, 16, a);
    scale_rows(dl.excitation, max_delay, a);
    scale_rows(dl.shaping_value, max_delay, a);
}

int32_t dd_finish(const dd_lanes& dl, int32_t w, silk_core_nsq_state* nsq)
{
    for (int32_t j = 0; j < 32; ++j) {
        nsq->prediction_state_q14[j] = lane(dl.prediction[j], w);
    }
    for (int32_t j = 0; j < 16; ++j) {
        nsq->shaping_state_q14[j] = lane(dl.shaping[j], w);
    }
    nsq->lf_pole_state_q12 = lane(dl.lf_state, w);
    return dl.start_seed[w];
}

template <int P, int S>
SILK_LANES void lanes_quantize_subframe(dd_lanes& dl, silk_core_nsq_state* nsq, const silk_core_frame_control* fc,
                                        const silk_core_encoder_state* enc, int32_t k, int32_t c, int32_t lag,
                                        const int32_t* xs, int8_t* pulses, int16_t* out, int32_t pos,
                                        const int16_t* A, const int16_t* B, const int16_t* AR, int32_t packed)
{
    nsq_frame& f = dl.f;
    const int32_t lambda = fc->lambda_q10;
    const int32_t O = f.offset;
    const int32_t G = fc->gains_q16[k];
    const int32_t F = fc->lf_shaping_q14[k];
    const int32_t order_p = P > 0 ? P : f.P;
    const int32_t order_s = S > 0 ? S : f.S;
    const int32_t D = dl.delay;
    const int32_t M = dl.count;
    const int32_t* e = f.r32 + nsq->ltp_write_index - lag + 2;
    const int32_t* h = nsq->ltp_shaping_index - lag + 1 + nsq->ltp_shaping_q10;

    const __m256i vW = bc(silk_lo16(enc->warping_q16));
    // silk_mulw drops all but the low 16 bits of its second factor, while the vector product uses
    // 32, so the cut has to be made here.
    const __m256i vT = bc(silk_lo16(fc->tilt_q14[k]));
    const __m256i vF_lo = bc(silk_lo16(F));
    const __m256i vF_hi = bc(F >> 16);
    const __m256i vO = bc(O);
    const __m256i vLambda = bc(lambda);
    const __m256i v_mult = bc(rand_mult);
    const __m256i v_add = bc(rand_add);
    const __m256i v_limit_lo = bc(-65536);
    const __m256i v_limit_hi = bc(65536);
    const __m256i v_low = bc(-1536);
    const __m256i v_high = bc(512);
    const __m256i v_one = bc(1);
    const __m256i v_step = bc(-1024);
    const __m256i v_ab = bc(1024 - lambda);
    const int32_t rr = silk_mul16(O, lambda);
    const __m256i v_rr = bc(rr);
    const __m256i v_c = bc(1024 + lambda - (rr >> 9));
    const __m256i v_penalty = bc(path_penalty);
    // The identity pattern for a byte shuffle. A take-over changes a few of its entries to
    // rearrange the owner table.
    const __m256i v_bytes = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                             7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i v_ltp_taps = reversed_taps(B, 1, 5);
    __m256i vA[16];
    __m256i vAR[16];
    for (int32_t j = 0; j < order_p; ++j) {
        vA[j] = bc(A[j]);
    }
    for (int32_t j = 0; j < order_s; ++j) {
        vAR[j] = bc(AR[j]);
    }
    __m256i sh[16];
    for (int32_t j = 0; j < order_s; ++j) {
        sh[j] = ld(dl.shaping[j]);
    }
    __m256i lf = ld(dl.lf_state);
    __m256i seed = ld(dl.seed);
    __m256i path_cost = ld(dl.cost);
    // Lanes past the path count, never chosen.
    const __m256i unused = _mm256_cmpgt_epi64(_mm256_setr_epi64x(0, 1, 2, 3), _mm256_set1_epi64x(M - 1));
    // Put into unused lanes before a search, these make such a lane lose both the least and the
    // greatest comparison.
    const __m256i v_max = bc(INT32_MAX);
    const __m256i v_min = bc(INT32_MIN);

    for (int32_t i = 0; i < f.L; ++i) {
        int32_t ltp = 0;
        if (f.voiced) {
            ltp = ltp_sum_lanes(e, v_ltp_taps, B[0]);
            ++e;
        }
        int32_t nltp = 0;
        if (lag > 0) {
            nltp = harmonic_sum(h, packed);
            ++h;
        }
        // The low 32 bits of the signed 64-bit product are the same as those of the wrapping
        // 32-bit one, so the sequence matches next_seed.
        seed = add(_mm256_mul_epi32(seed, v_mult), v_add);
        const __m256i d = _mm256_srai_epi32(seed, 31);
        const int32_t* ps = dl.prediction[31 + i];
        __m256i lpc = mulw(ld(ps), vA[0]);
#pragma GCC unroll 16
        for (int32_t j = 1; j < order_p; ++j) {
            // A step back in time is one row, eight words, and the same lane of each row belongs
            // to the same path.
            lpc = add(lpc, mulw(ld(ps - 8 * j), vA[j]));
        }
        // Warped shaping filter, as in the scalar loop.
        __m256i u2 = add(ld(ps), mulw(sh[0], vW));
        __m256i u1 = add(sh[0], mulw(sub(sh[1], u2), vW));
        sh[0] = u2;
        __m256i nar = mulw(u2, vAR[0]);
#pragma GCC unroll 8
        for (int32_t j = 2; j < order_s; j += 2) {
            u2 = add(sh[j - 1], mulw(sub(sh[j], u1), vW));
            sh[j - 1] = u1;
            nar = add(nar, mulw(u1, vAR[j - 1]));
            u1 = add(sh[j], mulw(sub(sh[j + 1], u2), vW));
            sh[j] = u2;
            nar = add(nar, mulw(u2, vAR[j]));
        }
        sh[order_s - 1] = u1;
        nar = add(nar, mulw(u1, vAR[order_s - 1]));
        nar = add(_mm256_srai_epi32(nar, 1), mulw(lf, vT));
        const __m256i nlf =
            add(_mm256_slli_epi32(mulw(ld(dl.shaping_value[dl.ring]), vF_lo), 2), mulw(lf, vF_hi));
        // Residual: xs - (((ltp - nltp) >> 4) + lpc - nar - nlf), sign-dithered,
        // offset removed, limited.
        __m256i r = add(add(sub(bc(silk_sub32(xs[i], silk_sub32(ltp, nltp) >> 4)), lpc), nar), nlf);
        r = sub(negate_if(r, d), vO);
        r = _mm256_min_epi32(_mm256_max_epi32(r, v_limit_lo), v_limit_hi);

        // The two candidate levels and their costs, all three cases computed
        // and the right one picked per lane.
        const __m256i below = _mm256_cmpgt_epi32(v_low, r);
        const __m256i outside = _mm256_or_si256(below, _mm256_cmpgt_epi32(r, v_high));
        // silk_rshift_round by 10 written out: shift by 9, add one, shift by 1. The shift back up
        // returns the level to Q10.
        const __m256i q1_out = _mm256_slli_epi32(_mm256_srai_epi32(add(_mm256_srai_epi32(r, 9), v_one), 1), 10);
        const __m256i err = sub(r, q1_out);
        const __m256i rd1_out = _mm256_srai_epi32(
            add(negate_if(_mm256_mul_epi32(add(q1_out, vO), vLambda), below), _mm256_mul_epi32(err, err)), 10);
        // Covers both outer cases of dd_candidates: rd1 + 1024 - lambda + 2 * err above the upper
        // limit, and the last term negated below the lower one.
        const __m256i rd2_out = add(add(rd1_out, v_ab), negate_if(_mm256_slli_epi32(err, 1), below));
        const __m256i q2_out = add(q1_out, negate_if(v_step, below));
        const __m256i rd2_in = _mm256_srai_epi32(add(v_rr, _mm256_mul_epi32(r, r)), 10);
        const __m256i rd1_in = add(add(rd2_in, v_c), _mm256_slli_epi32(r, 1));
        const __m256i q1 = pick(v_step, q1_out, outside);
        const __m256i q2 = pick(_mm256_setzero_si256(), q2_out, outside);
        const __m256i rd1 = pick(rd1_in, rd1_out, outside);
        const __m256i rd2 = pick(rd2_in, rd2_out, outside);
        // Strict like the scalar test, so on equal costs both versions prefer the second level.
        const __m256i first = _mm256_cmpgt_epi32(rd2, rd1);
        __m256i level0 = pick(q2, q1, first);
        const __m256i level1 = pick(q1, q2, first);
        __m256i cost0 = add_sat(path_cost, pick(rd2, rd1, first));
        __m256i cost1 = add_sat(path_cost, pick(rd1, rd2, first));

        const __m256i ltp_round = bc(silk_rshift_round(ltp, 4));
        const __m256i lpc_exc0 = add(negate_if(add(vO, level0), d), ltp_round);
        const __m256i lpc_exc1 = add(negate_if(add(vO, level1), d), ltp_round);
        __m256i xq0 = add(lpc_exc0, lpc);
        const __m256i xq1 = add(lpc_exc1, lpc);
        __m256i s0 = sub(xq0, nar);
        const __m256i s1 = sub(xq1, nar);
        __m256i sv0 = sub(s0, nlf);
        const __m256i sv1 = sub(s1, nlf);
        __m256i exc0 = _mm256_slli_epi32(lpc_exc0, 6);
        const __m256i exc1 = _mm256_slli_epi32(lpc_exc1, 6);

        dl.ring = (dl.ring - 1) & (max_delay - 1);
        const int32_t m = (dl.ring + D) & (max_delay - 1);

        const int32_t winner = least_lane(pick(cost0, v_max, unused));
        {
            // Each path's seed at m, from the lane that holds its sample there.
            uint32_t owners;
            std::memcpy(&owners, dl.owner[m], 4);
            // The four owner bytes are widened to one per lane and doubled, since lane o has its
            // value at word 2 * o.
            const __m256i from = _mm256_slli_epi64(_mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int32_t>(owners))), 1);
            const __m256i seeds = _mm256_permutevar8x32_epi32(ld(dl.seed_ring[m]), from);
            const __m256i same = _mm256_cmpeq_epi32(seeds, _mm256_permutevar8x32_epi32(seeds, _mm256_set1_epi32(2 * winner)));
            const __m256i penalty = _mm256_andnot_si256(same, v_penalty);
            cost0 = add_sat(cost0, penalty);
            cost1 = add_sat(cost1, penalty);
        }
        const int32_t costliest = greatest_lane(pick(cost0, v_min, unused));
        const int32_t cheapest = least_lane(pick(cost1, v_max, unused));
        if (low_word(cost1, cheapest) < low_word(cost0, costliest)) {
            // Path `costliest` becomes a copy of path `cheapest` with its
            // second candidate.
            alignas(32) int32_t from[8] = {0, 1, 2, 3, 4, 5, 6, 7};
            // With costliest 3 and cheapest 1 the index becomes 0, 1, 2, 3, 4, 5, 2, 3: lane 3
            // takes the two words of lane 1 and the others stay.
            from[2 * costliest] = 2 * cheapest;
            from[2 * costliest + 1] = 2 * cheapest + 1;
            const __m256i idx = ld(from);
            const __m256i at = _mm256_cmpeq_epi64(_mm256_setr_epi64x(0, 1, 2, 3), _mm256_set1_epi64x(costliest));
#pragma GCC unroll 16
            for (int32_t j = 0; j < order_s; ++j) {
                sh[j] = _mm256_permutevar8x32_epi32(sh[j], idx);
            }
            int32_t(*history)[8] = dl.prediction + i;
#pragma GCC unroll 32
            // The 32 rows up to the newest are all that later samples can still read of the
            // history. The low-frequency state and the cost are not moved, as both are set anew
            // from the candidates below.
            for (int32_t j = 0; j < 32; ++j) {
                st(history[j], _mm256_permutevar8x32_epi32(ld(history[j]), idx));
            }
            seed = _mm256_permutevar8x32_epi32(seed, idx);
            // In every ring position's four owners, byte `costliest` takes byte `cheapest`.
            const __m256i which = _mm256_cmpeq_epi8(_mm256_and_si256(v_bytes, _mm256_set1_epi8(3)),
                                                    _mm256_set1_epi8(static_cast<char>(costliest)));
            // For costliest 3 and cheapest 1, bytes 3, 7, 11 and 15 of the pattern become 1, 5, 9
            // and 13. Every ring position of the loser then points to the column its new parent
            // uses there.
            const __m256i take = _mm256_add_epi8(
                v_bytes, _mm256_and_si256(which, _mm256_set1_epi8(static_cast<char>(cheapest - costliest))));
            for (int32_t j = 0; j < max_delay; j += 8) {
                __m256i* o = reinterpret_cast<__m256i*>(dl.owner[j]);
                _mm256_store_si256(o, _mm256_shuffle_epi8(_mm256_load_si256(o), take));
            }
            dl.start_seed[costliest] = dl.start_seed[cheapest];
            // In the replaced lane the first candidate gives way to the parent's second one, and
            // the store step below then treats all lanes alike.
            level0 = pick(level0, _mm256_permutevar8x32_epi32(level1, idx), at);
            xq0 = pick(xq0, _mm256_permutevar8x32_epi32(xq1, idx), at);
            s0 = pick(s0, _mm256_permutevar8x32_epi32(s1, idx), at);
            sv0 = pick(sv0, _mm256_permutevar8x32_epi32(sv1, idx), at);
            exc0 = pick(exc0, _mm256_permutevar8x32_epi32(exc1, idx), at);
            cost0 = pick(cost0, _mm256_permutevar8x32_epi32(cost1, idx), at);
        }
        if (c > 0 || i >= D) {
            // This read has to precede the stores below: at a delay of 32, m is the row about to
            // be overwritten.
            const lanes_sample w = sample_of(dl, winner, m);
            const int32_t n = pos + i - D;
            pulses[n] = static_cast<int8_t>(w.level >> 10);
            out[n] = output_sample(w.output, w.gain);
            nsq->ltp_shaping_q10[nsq->ltp_shaping_index - D] = w.shaping_value;
            f.r32[nsq->ltp_write_index - D] = w.excitation;
        }
        ++nsq->ltp_shaping_index;
        ++nsq->ltp_write_index;

        const int32_t at_ring = dl.ring;
        lf = _mm256_slli_epi32(s0, 2);
        st(dl.prediction[32 + i], _mm256_slli_epi32(xq0, 4));
        st(dl.output[at_ring], xq0);
        st(dl.level[at_ring], level0);
        st(dl.excitation[at_ring], exc0);
        st(dl.shaping_value[at_ring], sv0);
        dl.gain[at_ring] = G;
        seed = add(seed, _mm256_srai_epi32(level0, 10));
        st(dl.seed_ring[at_ring], seed);
        path_cost = cost0;
        // A fresh row holds each path's sample in its own lane, so earlier take-overs do not apply
        // to it and the owners go back to 0 to 3.
        set_own_lanes(dl.owner[at_ring]);
    }
    // The shaping filter, seed, cost and low-frequency state lived in local vectors during the
    // loop. They must be in memory again before dd_scale or dd_cheapest looks at them.
    for (int32_t j = 0; j < order_s; ++j) {
        st(dl.shaping[j], sh[j]);
    }
    st(dl.lf_state, lf);
    st(dl.seed, seed);
    st(dl.cost, path_cost);
    std::memmove(dl.prediction, dl.prediction + f.L, 32 * sizeof dl.prediction[0]);
}

template <int P, int S>
struct lanes_pick {
    static constexpr decltype(&lanes_quantize_subframe<0, 0>) fn = &lanes_quantize_subframe<P, S>;
};

decltype(&lanes_quantize_subframe<0, 0>) dd_subframe_for(const dd_lanes& dl)
{
    return pick_for<decltype(&lanes_quantize_subframe<0, 0>), lanes_pick>(dl.f);
}

#endif

// The delayed-decision frame over a set of paths: the scalar one above or
// the four-lane one.
template <class Paths>
void run_dd(Paths& paths, const silk_core_encoder_state* st, silk_core_frame_control* fc, silk_core_nsq_state* nsq,
            const int16_t* x, int8_t* pulses)
{
    nsq_frame& f = paths.f;
    setup_frame(f, st, fc);
    // Both path sets have room for four, so the configured number is held to 1..4. The frame data
    // must be set up first, because dd_init reads the frame length.
    dd_init(paths, nsq, fc, silk_limit32(st->decision_paths, 1, 4));
    int32_t lag = nsq->previous_lag;
    nsq->ltp_shaping_index = f.N;
    nsq->ltp_write_index = f.N;
    int32_t D = silk_min32(max_delay, f.L);
    if (f.voiced) {
        for (int32_t k = 0; k < 4; ++k) {
            // At any sample the predictor's newest tap is lag - 2 entries back, while the newest
            // decided entry is D + 1 back, so D may not exceed lag - 3. For a shortest lag of 32
            // the delay is 29. The minimum over all four lags keeps one delay valid for the whole
            // frame.
            D = silk_min32(D, fc->pitch_lags[k] - 3);
        }
    } else if (lag > 0) {
        D = silk_min32(D, lag - 3);
    }
    // A very short lag could bring the limit to zero or below, but the ring arithmetic needs at
    // least one sample of delay.
    D = silk_max32(D, 1);
    paths.delay = D;

    const auto subframe = dd_subframe_for(paths);
    // The current frame is written into the upper half of the output history, which is where
    // rewhiten finds the finished part of it.
    int16_t* out = nsq->output_history + f.N;
    int32_t xs[silk_enc_max_subframe];
    int32_t c = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* A = lpc_of(f, fc, k);
        nsq->ltp_rebuilt = 0;
        if (f.voiced) {
            lag = fc->pitch_lags[k];
            // With interpolated coefficients the mask is 1 and subframes 0 and 2 re-whiten, where
            // the coefficient set changes; without them it is 3 and only subframe 0 does.
            if ((k & (3 - 2 * f.interpolated)) == 0) {
                if (k == 2) {
                    // Re-whitening needs the real output of the first half, so the pending samples
                    // are settled now with the cheapest path. The other paths are penalised
                    // because their pasts may contradict what has just been written.
                    const int32_t w = dd_cheapest(paths);
                    dd_penalise_others(paths, w);
                    dd_flush(paths, w, nsq, pulses, out, 2 * f.L);
                    // The ring has been emptied by the flush, so the next D samples must not put
                    // anything out again.
                    c = 0;
                }
                rewhiten(f, nsq, A, lag, k);
            }
        }
        const int32_t adj = scale_common(f, nsq, fc, k, lag, x + k * f.L, xs);
        if (adj != 65536) {
            dd_scale(paths, adj);
        }
        subframe(paths, nsq, fc, st, k, c, lag, xs, pulses, out, k * f.L, A, fc->ltp_coef_q14 + 5 * k,
                 fc->synthesis_shaping_q13[k], packed_harmonic(fc, k));
        ++c;
    }
    const int32_t w = dd_cheapest(paths);
    dd_flush(paths, w, nsq, pulses, out, f.N);
    // The frame has to be coded with the seed its winning path started from, which may differ from
    // the one passed in. The states are handed over before end_frame moves the histories.
    fc->seed = dd_finish(paths, w, nsq);
    end_frame(f, nsq, fc);
}

}  // namespace

void silk_core_quantize_excitation(const silk_core_encoder_state* st, const silk_core_frame_control* fc,
                                   silk_core_nsq_state* nsq, const int16_t* x, int8_t* pulses)
{
    nsq_frame f;
    setup_frame(f, st, fc);
    nsq->rand_seed = fc->seed;
    int32_t lag = nsq->previous_lag;
    nsq->ltp_shaping_index = f.N;
    nsq->ltp_write_index = f.N;
    int16_t* out = nsq->output_history + f.N;
    int32_t xs[silk_enc_max_subframe];
    bool follows = false;
    // Chosen once, before any state changes; the test compares the two filter states as the
    // previous frame left them.
    const single_subframe_fn subframe = single_subframe_for(f, nsq, &follows);
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* A = lpc_of(f, fc, k);
        nsq->ltp_rebuilt = 0;
        if (f.voiced) {
            lag = fc->pitch_lags[k];
            if ((k & (3 - 2 * f.interpolated)) == 0) {
                rewhiten(f, nsq, A, lag, k);
            }
        }
        const int32_t adj = scale_common(f, nsq, fc, k, lag, x, xs);
        if (adj != 65536) {
            // The states in the quantiser record go to the new step size before the subframe runs,
            // matching what scale_common did to the histories and the input.
            nsq->lf_pole_state_q12 = silk_mulww(adj, nsq->lf_pole_state_q12);
            scale_vector(nsq->prediction_state_q14, 32, adj);
            scale_vector(nsq->shaping_state_q14, 16, adj);
        }
        subframe(f, nsq, fc, k, lag, xs, pulses, out, A, fc->ltp_coef_q14 + 5 * k,
                          fc->synthesis_shaping_q13[k], packed_harmonic(fc, k));
        x += f.L;
        pulses += f.L;
        out += f.L;
    }
    if (follows) {
        // Restores the shaping state that the vector loop left stale. After the last move entry 31
        // is the newest, and the scalar loop would leave entry 30 - j in place j, which also lets
        // the next frame pass the test again.
        for (int32_t j = 0; j < f.S; ++j) {
            nsq->shaping_state_q14[j] = nsq->prediction_state_q14[30 - j];
        }
    }
    end_frame(f, nsq, fc);
}

void silk_core_quantize_excitation_dd(const silk_core_encoder_state* st, silk_core_frame_control* fc,
                                      silk_core_nsq_state* nsq, const int16_t* x, int8_t* pulses)
{
#if defined(SILK_NSQ_LANES)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2) {
        // The path set lives on the stack for the length of the frame. What must outlast it goes
        // through dd_finish into nsq and fc->seed.
        dd_lanes dl;
        run_dd(dl, st, fc, nsq, x, pulses);
        return;
    }
#endif
    dd_frame df;
    run_dd(df, st, fc, nsq, x, pulses);
}
