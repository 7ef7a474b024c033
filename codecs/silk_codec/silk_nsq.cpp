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

namespace {

constexpr int32_t rand_mult = 196314165;
constexpr int32_t rand_add = 907633515;
// Pushes a path that disagrees with the decision out of the running.
constexpr int32_t path_penalty = 134217727;
constexpr int32_t max_delay = 32;
constexpr int32_t history = 960;

int32_t next_seed(int32_t seed)
{
    return silk_add32(silk_mul32(seed, rand_mult), rand_add);
}

// Frame-wide work of both variants.
struct nsq_frame {
    int32_t N, L, P, S;
    int32_t offset;
    int32_t interpolated;
    int32_t voiced;
    int16_t r16[history];
    int32_t r32[history];
};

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
    return fc->pred_coef_q12[(k >> 1) | (1 - f.interpolated)];
}

// Harmonic shaping gain packed: low half a quarter, high half a half of it.
int32_t packed_harmonic(const silk_core_frame_control* fc, int32_t k)
{
    const int32_t h = fc->harm_shape_gain_q14[k];
    return static_cast<int32_t>((static_cast<uint32_t>(h >> 1) << 16) |
                                (static_cast<uint32_t>(h >> 2) & 0xFFFF));
}

// Re-whitens the output history into r16 for the long-term predictor.
void rewhiten(nsq_frame& f, silk_core_nsq_state* nsq, const int16_t* a, int32_t lag, int32_t k)
{
    const int32_t start = f.N - lag - f.P - 2;
    int32_t state[16] = {};
    silk_core_ma_prediction(nsq->output_history + start + k * f.L, a, state, f.r16 + start, f.N - start, f.P);
    nsq->ltp_rebuilt = 1;
    nsq->ltp_write_index = f.N;
}

void scale_vector(int32_t* x, int32_t n, int32_t adj)
{
    for (int32_t i = 0; i < n; ++i) {
        x[i] = silk_mulww(adj, x[i]);
    }
}

// The common part of the state scaling; returns adj (65536: unchanged) and
// fills xs.
int32_t scale_common(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t k,
                     int32_t lag, const int16_t* x, int32_t* xs)
{
    const int32_t inv = silk_min32(silk_core_inverse_varq(silk_max32(fc->gains_q16[k], 1), 32), 32767);
    if (nsq->ltp_rebuilt) {
        int32_t g = silk_lshift32(inv, 16);
        if (k == 0) {
            g = silk_lshift32(silk_mul32(inv, fc->ltp_scale_q14), 2);
        }
        for (int32_t i = nsq->ltp_write_index - lag - 2; i < nsq->ltp_write_index; ++i) {
            f.r32[i] = silk_mulw(g, f.r16[i]);
        }
    }
    int32_t adj = 65536;
    if (inv != nsq->prev_inv_gain_q16) {
        adj = silk_core_div_varq(inv, nsq->prev_inv_gain_q16, 16);
        scale_vector(nsq->ltp_shaping_q10 + nsq->ltp_shaping_index - 4 * f.L, 4 * f.L, adj);
        if (!nsq->ltp_rebuilt && f.voiced) {
            scale_vector(f.r32 + nsq->ltp_write_index - lag - 2, lag + 2, adj);
        }
    }
    for (int32_t i = 0; i < f.L; ++i) {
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
    const int32_t n = P > 0 ? P : order;
    int32_t v = 0;
#pragma GCC unroll 16
    for (int32_t j = 0; j < n; ++j) {
        v = silk_mlaw(v, p[-j], a[j]);
    }
    return v;
}

int32_t ltp_sum(const int32_t* e, const int16_t* b)
{
    int32_t v = 0;
#pragma GCC unroll 5
    for (int32_t j = 0; j < 5; ++j) {
        v = silk_mlaw(v, e[-j], b[j]);
    }
    return v;
}

int32_t harmonic_sum(const int32_t* h, int32_t packed)
{
    return silk_lshift32(silk_add32(silk_mulw(silk_add32(h[0], h[-2]), packed), silk_mulwt(h[-1], packed)), 6);
}

// Residual before quantisation, sign-dithered, offset removed, limited.
int32_t residual_of(int32_t xs, int32_t ltp, int32_t nltp, int32_t lpc, int32_t nar, int32_t nlf, int32_t dither,
                    int32_t offset)
{
    int32_t r = silk_sub32(xs, silk_sub32(silk_sub32(silk_add32(silk_sub32(ltp, nltp) >> 4, lpc), nar), nlf));
    r = silk_sub32(r ^ dither, dither);
    r = silk_sub32(r, offset);
    return silk_limit32(r, -65536, 65536);
}

int16_t output_sample(int32_t xq, int32_t gain)
{
    return silk_sat16(silk_rshift_round(silk_mulww(xq, gain), 10));
}

// ---- single state -------------------------------------------------------------

template <int P, int S>
void quantize_subframe(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t k,
                       int32_t lag, const int32_t* xs, int8_t* pulses, int16_t* out, const int16_t* A,
                       const int16_t* B, const int16_t* AR, int32_t packed)
{
    const int32_t lambda = fc->lambda_q10;
    const int32_t O = f.offset;
    const int32_t T = fc->tilt_q14[k];
    const int32_t F = fc->lf_shaping_q14[k];
    const int32_t G = fc->gains_q16[k];
    const int32_t t1 = -1536 - (lambda >> 1);
    const int32_t t2 = -512 - (lambda >> 1) + (silk_mul16(O, lambda) >> 10);
    const int32_t t3 = 512 + (lambda >> 1);

    int32_t* p = nsq->prediction_state_q14 + 31;
    const int32_t* e = f.r32 + nsq->ltp_write_index - lag + 2;
    const int32_t* h = nsq->ltp_shaping_q10 + nsq->ltp_shaping_index - lag + 1;
    int32_t* ss = nsq->shaping_state_q14;
    const int32_t order_s = S > 0 ? S : f.S;
    for (int32_t i = 0; i < f.L; ++i) {
        nsq->rand_seed = next_seed(nsq->rand_seed);
        const int32_t d = nsq->rand_seed >> 31;
        const int32_t lpc = lpc_sum<P>(p, A, f.P);
        int32_t ltp = 0;
        if (f.voiced) {
            ltp = ltp_sum(e, B);
            ++e;
        }
#pragma GCC unroll 16
        for (int32_t j = order_s - 1; j > 0; --j) {
            ss[j] = ss[j - 1];
        }
        ss[0] = p[0];
        int32_t nar = 0;
#pragma GCC unroll 16
        for (int32_t j = 0; j < order_s; ++j) {
            nar = silk_mlaw(nar, ss[j], AR[j]);
        }
        nar = silk_add32(nar >> 1, silk_mulw(nsq->lf_pole_state_q12, T));
        const int32_t nlf = silk_add32(silk_lshift32(silk_mulw(nsq->ltp_shaping_q10[nsq->ltp_shaping_index - 1], F), 2),
                                       silk_mulwt(nsq->lf_pole_state_q12, F));
        int32_t nltp = 0;
        if (lag > 0) {
            nltp = harmonic_sum(h, packed);
            ++h;
        }
        const int32_t r = residual_of(xs[i], ltp, nltp, lpc, nar, nlf, d, O);
        int32_t q;
        if (r < t2) {
            q = r < t1 ? silk_rshift_round(r + (lambda >> 1), 10) : -1;
        } else {
            q = r > t3 ? silk_rshift_round(r - (lambda >> 1), 10) : 0;
        }
        pulses[i] = static_cast<int8_t>(q);
        const int32_t exc = silk_sub32((silk_lshift32(q, 10) + O) ^ d, d);
        const int32_t lpc_exc = silk_add32(exc, silk_rshift_round(ltp, 4));
        const int32_t xq = silk_add32(lpc_exc, lpc);
        out[i] = output_sample(xq, G);
        p[1] = silk_lshift32(xq, 4);
        ++p;
        const int32_t s = silk_sub32(xq, nar);
        nsq->lf_pole_state_q12 = silk_lshift32(s, 2);
        nsq->ltp_shaping_q10[nsq->ltp_shaping_index] = silk_sub32(s, nlf);
        f.r32[nsq->ltp_write_index] = silk_lshift32(lpc_exc, 6);
        ++nsq->ltp_shaping_index;
        ++nsq->ltp_write_index;
        nsq->rand_seed = silk_add32(nsq->rand_seed, q);
    }
    std::memmove(nsq->prediction_state_q14, nsq->prediction_state_q14 + f.L, 32 * sizeof(int32_t));
}

void end_frame(nsq_frame& f, silk_core_nsq_state* nsq, const silk_core_frame_control* fc)
{
    nsq->previous_lag = fc->pitch_lags[3];
    std::memmove(nsq->output_history, nsq->output_history + f.N, static_cast<size_t>(f.N) * sizeof(int16_t));
    std::memmove(nsq->ltp_shaping_q10, nsq->ltp_shaping_q10 + f.N, static_cast<size_t>(f.N) * sizeof(int32_t));
}

// ---- delayed decision ----------------------------------------------------------

struct dd_path {
    int32_t seed_ring[max_delay];
    int32_t level_q10[max_delay];
    int32_t output_q10[max_delay];
    int32_t ltp_excitation_q16[max_delay];
    int32_t shaping_value_q10[max_delay];
    int32_t gain_q16[max_delay];
    int32_t shaping_state_q14[16];
    int32_t prediction_state_q14[152];
    int32_t lf_state_q12;
    int32_t seed;
    int32_t start_seed;
    int32_t cost_q10;
};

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
        const int32_t m = (r + delay - 1 - i) & (max_delay - 1);
        const int32_t n = end - delay + i;
        pulses[n] = static_cast<int8_t>(w.level_q10[m] >> 10);
        out[n] = output_sample(w.output_q10[m], w.gain_q16[m]);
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

void dd_scale(dd_frame& df, silk_core_nsq_state* nsq, const silk_core_frame_control* fc, int32_t k, int32_t lag,
              const int16_t* x, int32_t* xs)
{
    const int32_t adj = scale_common(df.f, nsq, fc, k, lag, x, xs);
    if (adj == 65536) {
        return;
    }
    for (int32_t p = 0; p < df.count; ++p) {
        dd_path& path = df.paths[p];
        path.lf_state_q12 = silk_mulww(adj, path.lf_state_q12);
        scale_vector(path.prediction_state_q14, 32, adj);
        scale_vector(path.shaping_state_q14, 16, adj);
        scale_vector(path.ltp_excitation_q16, max_delay, adj);
        scale_vector(path.shaping_value_q10, max_delay, adj);
    }
}

void dd_candidates(dd_candidate* c, int32_t r, int32_t offset, int32_t lambda, int32_t cost)
{
    int32_t q1, q2, rd1, rd2;
    if (r < -1536) {
        q1 = silk_lshift32(silk_rshift_round(r, 10), 10);
        const int32_t e = r - q1;
        rd1 = silk_add32(silk_mul32(-(q1 + offset), lambda), silk_mul16(e, e)) >> 10;
        rd2 = rd1 + 1024 - (lambda + 2 * e);
        q2 = q1 + 1024;
    } else if (r > 512) {
        q1 = silk_lshift32(silk_rshift_round(r, 10), 10);
        const int32_t e = r - q1;
        rd1 = silk_add32(silk_mul32(q1 + offset, lambda), silk_mul16(e, e)) >> 10;
        rd2 = rd1 + 1024 - (lambda - 2 * e);
        q2 = q1 - 1024;
    } else {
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
    const int32_t* e = f.r32 + nsq->ltp_write_index - lag + 2;
    const int32_t* h = nsq->ltp_shaping_q10 + nsq->ltp_shaping_index - lag + 1;
    dd_candidate cand[4][2];

    for (int32_t i = 0; i < f.L; ++i) {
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
            int32_t u2 = silk_mlaw(ps[0], a[0], W);
            int32_t u1 = silk_mlaw(a[0], silk_sub32(a[1], u2), W);
            a[0] = u2;
            int32_t nar = silk_mulw(u2, AR[0]);
#pragma GCC unroll 8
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
        const int32_t m = (df.ring + D) & (max_delay - 1);

        int32_t winner = 0;
        for (int32_t p = 1; p < M; ++p) {
            if (cand[p][0].cost_q10 < cand[winner][0].cost_q10) {
                winner = p;
            }
        }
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
        if (cand[cheapest][1].cost_q10 < cand[costliest][0].cost_q10) {
            copy_path(df.paths[costliest], df.paths[cheapest], i);
            cand[costliest][0] = cand[cheapest][1];
        }
        if (c > 0 || i >= D) {
            const dd_path& w = df.paths[winner];
            const int32_t n = pos + i - D;
            pulses[n] = static_cast<int8_t>(w.level_q10[m] >> 10);
            out[n] = output_sample(w.output_q10[m], w.gain_q16[m]);
            nsq->ltp_shaping_q10[nsq->ltp_shaping_index - D] = w.shaping_value_q10[m];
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

dd_subframe_fn dd_subframe_for(const nsq_frame& f)
{
    return pick_for<dd_subframe_fn, dd_pick>(f);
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
            nsq->lf_pole_state_q12 = silk_mulww(adj, nsq->lf_pole_state_q12);
            scale_vector(nsq->prediction_state_q14, 32, adj);
            scale_vector(nsq->shaping_state_q14, 16, adj);
        }
        single_subframe_for(f)(f, nsq, fc, k, lag, xs, pulses, out, A, fc->ltp_coef_q14 + 5 * k,
                          fc->synthesis_shaping_q13[k], packed_harmonic(fc, k));
        x += f.L;
        pulses += f.L;
        out += f.L;
    }
    end_frame(f, nsq, fc);
}

void silk_core_quantize_excitation_dd(const silk_core_encoder_state* st, silk_core_frame_control* fc,
                                      silk_core_nsq_state* nsq, const int16_t* x, int8_t* pulses)
{
    dd_frame df;
    nsq_frame& f = df.f;
    setup_frame(f, st, fc);
    df.count = silk_limit32(st->decision_paths, 1, 4);
    std::memset(df.paths, 0, sizeof df.paths);
    for (int32_t k = 0; k < df.count; ++k) {
        dd_path& p = df.paths[k];
        p.seed = p.start_seed = (fc->seed + k) & 3;
        p.lf_state_q12 = nsq->lf_pole_state_q12;
        p.shaping_value_q10[0] = nsq->ltp_shaping_q10[f.N - 1];
        std::memcpy(p.prediction_state_q14, nsq->prediction_state_q14, 32 * sizeof(int32_t));
        std::memcpy(p.shaping_state_q14, nsq->shaping_state_q14, sizeof p.shaping_state_q14);
    }
    int32_t lag = nsq->previous_lag;
    nsq->ltp_shaping_index = f.N;
    nsq->ltp_write_index = f.N;
    df.ring = 0;
    int32_t D = silk_min32(max_delay, f.L);
    if (f.voiced) {
        for (int32_t k = 0; k < 4; ++k) {
            D = silk_min32(D, fc->pitch_lags[k] - 3);
        }
    } else if (lag > 0) {
        D = silk_min32(D, lag - 3);
    }
    D = silk_max32(D, 1);
    df.delay = D;

    int16_t* out = nsq->output_history + f.N;
    int32_t xs[silk_enc_max_subframe];
    int32_t c = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* A = lpc_of(f, fc, k);
        nsq->ltp_rebuilt = 0;
        if (f.voiced) {
            lag = fc->pitch_lags[k];
            if ((k & (3 - 2 * f.interpolated)) == 0) {
                if (k == 2) {
                    const int32_t w = cheapest_path(df.paths, df.count);
                    for (int32_t p = 0; p < df.count; ++p) {
                        if (p != w) {
                            df.paths[p].cost_q10 = silk_add_sat(df.paths[p].cost_q10, path_penalty);
                        }
                    }
                    flush(df.paths[w], nsq, pulses, out, 2 * f.L, df.ring, D);
                    c = 0;
                }
                rewhiten(f, nsq, A, lag, k);
            }
        }
        dd_scale(df, nsq, fc, k, lag, x + k * f.L, xs);
        dd_subframe_for(f)(df, nsq, fc, st, k, c, lag, xs, pulses, out, k * f.L, A, fc->ltp_coef_q14 + 5 * k,
                             fc->synthesis_shaping_q13[k], packed_harmonic(fc, k));
        ++c;
    }
    const int32_t w = cheapest_path(df.paths, df.count);
    fc->seed = df.paths[w].start_seed;
    flush(df.paths[w], nsq, pulses, out, f.N, df.ring, D);
    std::memcpy(nsq->prediction_state_q14, df.paths[w].prediction_state_q14, 32 * sizeof(int32_t));
    std::memcpy(nsq->shaping_state_q14, df.paths[w].shaping_state_q14, sizeof nsq->shaping_state_q14);
    nsq->lf_pole_state_q12 = df.paths[w].lf_state_q12;
    end_frame(f, nsq, fc);
}
