// The SILK encoder's quantisers of gains, LTP parameters and NLSFs.
//
// Sums of weighted errors and costs saturate instead of wrapping: a wrapped
// sum would turn the worst candidate into the best.
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#define SILK_QUANT_AVX2 1
#endif

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "codecs/silk_codec/silk_tables.h"

namespace {

constexpr int32_t max_survivors = 16;
// The most (survivor, vector) pairs of a stage the vector path takes: the
// format's first stages have one survivor and up to 128 vectors, the later
// ones up to 16 survivors and 16 vectors.
constexpr int32_t nlsf_stage_most = 256;
constexpr int32_t ltp_low_complexity_stop_q14 = 11010;
constexpr int32_t ltp_scale_thresholds_q15[11] = {31129, 26214, 16384, 13107, 9830, 6554,
                                                  4915,  3276,  2621,  2458,  0};

// The decoder's interpolation of two NLSF vectors (index 0..4, in quarters).
void interpolate_nlsf(int32_t* out, const int32_t* prev, const int32_t* cur, int32_t index, int32_t d)
{
    for (int32_t i = 0; i < d; ++i) {
        out[i] = prev[i] + (((cur[i] - prev[i]) * index) >> 2);
    }
}

}  // namespace

// ============================================================================
// Gains
// ============================================================================

void silk_core_quantize_gains(int32_t* indices, int32_t* gains_q16, int32_t* prev_index, int32_t conditional)
{
    int32_t p = *prev_index;
    for (int32_t k = 0; k < 4; ++k) {
        int32_t i = silk_mulw(2420, silk_core_lin2log(gains_q16[k]) - 2176);
        if (i < p) {
            ++i;
        }
        if (k == 0 && conditional == 0) {
            i = silk_max32(silk_limit32(i, 0, 63), p - 4);
            p = i;
            indices[k] = i;
        } else {
            const int32_t d = silk_limit32(i - p, -4, 40);
            p += d;
            indices[k] = d + 4;
        }
        gains_q16[k] = silk_core_log2lin(silk_min32(2176 + silk_mulw(1774673, p), 3967));
    }
    *prev_index = p;
}

void silk_core_adjust_gains(silk_core_encoder_state* st, silk_core_frame_control* fc)
{
    if (fc->signal_type == 0) {
        const int32_t s = silk_core_sigmoid(silk_rshift_round(fc->ltp_pred_gain_q7 - 1536, 4));
        for (int32_t k = 0; k < 4; ++k) {
            fc->gains_q16[k] = silk_add32(fc->gains_q16[k], silk_mulw(fc->gains_q16[k], -s));
        }
    }
    const int32_t m =
        silk_core_log2lin(silk_mulw(21627, 8960 - fc->current_snr_db_q7)) / silk_max32(st->subframe_length, 1);
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t q = fc->res_energy_q[k];
        int32_t p = silk_mulww(fc->res_energy[k], m);
        if (q >= 32) {
            p = 0;
        } else if (q > 0) {
            p = silk_rshift_round(p, q);
        } else if (q < 0) {
            const int32_t s = silk_min32(-q, 31);
            p = p > (INT32_MAX >> s) ? INT32_MAX : (p < (INT32_MIN >> s) ? INT32_MIN : silk_lshift32(p, s));
        }
        const int32_t g = fc->gains_q16[k];
        const int32_t e = silk_add_sat(p, silk_mulhi(g, g));
        if (e < 32767) {
            fc->gains_q16[k] =
                silk_lshift_sat(silk_core_sqrt_approx(silk_mlaww(silk_lshift32(silk_max32(p, 0), 16), g, g)), 8);
        } else {
            fc->gains_q16[k] = silk_lshift_sat(silk_core_sqrt_approx(e), 16);
        }
    }
    silk_core_quantize_gains(fc->gain_indices, fc->gains_q16, &st->shape.last_gain_index, st->frames_in_payload);
    if (fc->signal_type == 0) {
        fc->quant_offset_type = fc->ltp_pred_gain_q7 + (fc->input_tilt_q15 >> 8) <= 128 ? 1 : 0;
    }
    const int32_t offset = silk_quant_offsets_q10[fc->signal_type & 1][fc->quant_offset_type & 1];
    fc->lambda_q10 = 1229 - 50 * st->decision_paths + silk_mulw(-78642, st->speech_activity_q8) +
                     silk_mulw(-818, fc->input_quality_q14) + silk_mulw(-409, fc->coding_quality_q14) +
                     silk_mulw(98304, offset);
}

// ============================================================================
// Long-term prediction
// ============================================================================

namespace {

#if defined(SILK_QUANT_AVX2)
// floor(a · b / 2^16) in each lane for b within 16 bits, given a split
// into its high half and its low 16 bits: hi · b + floor(lo · b / 2^16),
// exact (both products fit 32 bits) and, where the caller's bounds hold,
// the value itself.
struct split_word {
    __m256i hi;
    __m256i lo;
};

__attribute__((target("avx2"))) inline split_word split(__m256i a)
{
    return {_mm256_srai_epi32(a, 16), _mm256_and_si256(a, _mm256_set1_epi32(0xFFFF))};
}

__attribute__((target("avx2"))) inline __m256i mulw_split(const split_word& a, __m256i b)
{
    return _mm256_add_epi32(_mm256_mullo_epi32(a.hi, b), _mm256_srai_epi32(_mm256_mullo_epi32(a.lo, b), 16));
}

// A codebook of 5-tap vectors with its code lengths, tap by tap: lane l of
// row j holds tap j of vector l, zero past the end. Up to 40 vectors.
constexpr int32_t ltp_lane_vectors = 40;
struct ltp_book_lanes {
    const int16_t* vectors = nullptr;
    const int16_t* lengths = nullptr;
    int32_t size = 0;
    int32_t largest_length = 0;  // the largest code length in size
    alignas(32) int32_t taps[5][ltp_lane_vectors] = {};
    alignas(32) int32_t lengths32[ltp_lane_vectors] = {};

    void fill(const int16_t* v, const int16_t* l, int32_t n)
    {
        vectors = v;
        lengths = l;
        size = n;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < 5; ++j) {
                taps[j][i] = v[5 * i + j];
            }
            lengths32[i] = l[i];
            largest_length = silk_max32(largest_length, silk_abs32(l[i]));
        }
    }
};

// The lane form of the format's three codebooks, made once from the tables.
const ltp_book_lanes* format_ltp_book(const int16_t* vectors, const int16_t* lengths, int32_t size)
{
    struct books {
        ltp_book_lanes book[3];
        books()
        {
            for (int32_t c = 0; c < 3; ++c) {
                if (silk_ltp_codebook_sizes[c] <= ltp_lane_vectors) {
                    book[c].fill(silk_ltp_codebooks[c], silk_ltp_code_lengths_q6[c], silk_ltp_codebook_sizes[c]);
                }
            }
        }
    };
    static const books all;
    for (const ltp_book_lanes& b : all.book) {
        if (b.vectors == vectors && b.lengths == lengths && b.size == size) {
            return &b;
        }
    }
    return nullptr;
}

__attribute__((target("avx2"))) void ltp_vq_search_avx2(int32_t* index, int32_t* cost, const int16_t* target_q14,
                                                        const int32_t* weights_q18, const ltp_book_lanes& book,
                                                        int32_t rate_weight_q8)
{
    split_word w[25];
    for (int32_t i = 0; i < 25; ++i) {
        w[i] = split(_mm256_set1_epi32(weights_q18[i]));
    }
    __m256i target[5];
    for (int32_t j = 0; j < 5; ++j) {
        target[j] = _mm256_set1_epi32(target_q14[j]);
    }
    const __m256i rate_weight = _mm256_set1_epi32(silk_lo16(rate_weight_q8));
    int32_t best = INT32_MAX;
    int32_t best_index = 0;
    for (int32_t v = 0; v < book.size; v += 8) {
        __m256i d[5];
#pragma GCC unroll 5
        for (int32_t j = 0; j < 5; ++j) {
            const __m256i diff = _mm256_sub_epi32(
                target[j], _mm256_load_si256(reinterpret_cast<const __m256i*>(book.taps[j] + v)));
            d[j] = _mm256_srai_epi32(_mm256_slli_epi32(diff, 16), 16);
        }
        __m256i c = _mm256_mullo_epi32(rate_weight,
                                       _mm256_load_si256(reinterpret_cast<const __m256i*>(book.lengths32 + v)));
#pragma GCC unroll 5
        for (int32_t r = 0; r < 5; ++r) {
            __m256i s = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int32_t j = r + 1; j < 5; ++j) {
                s = _mm256_add_epi32(s, mulw_split(w[5 * r + j], d[j]));
            }
            s = _mm256_add_epi32(_mm256_add_epi32(s, s), mulw_split(w[5 * r + r], d[r]));
            c = _mm256_add_epi32(c, mulw_split(split(s), d[r]));
        }
        alignas(32) int32_t costs[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(costs), c);
        const int32_t lanes = silk_min32(8, book.size - v);
        for (int32_t l = 0; l < lanes; ++l) {
            if (costs[l] < best) {
                best = costs[l];
                best_index = v + l;
            }
        }
    }
    *index = best_index;
    *cost = best;
}
#endif

}  // namespace

void silk_core_ltp_vq_search(int32_t* index, int32_t* cost, const int16_t* target_q14, const int32_t* weights_q18,
                             const int16_t* codebook, const int16_t* code_lengths_q6, int32_t rate_weight_q8,
                             int32_t size)
{
    // With every weight within 2^26 no partial sum below can reach 2^31 (each
    // product is at most 2^25, a row at most 2^29, the total at most 6 x 2^28
    // with a rate term below 2^28): the sums need no saturation then.
    bool small = true;
    for (int32_t i = 0; i < 25; ++i) {
        small = small && weights_q18[i] <= (1 << 26) && weights_q18[i] >= -(1 << 26);
    }
#if defined(SILK_QUANT_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && small && size > 0 && size <= ltp_lane_vectors) {
        const ltp_book_lanes* book = format_ltp_book(codebook, code_lengths_q6, size);
        ltp_book_lanes local;
        if (book == nullptr) {
            local.fill(codebook, code_lengths_q6, size);
            book = &local;
        }
        // The rate terms are lo16(rate weight) x lo16(length); the bound on
        // the largest keeps each within 2^28 in size.
        if (static_cast<int64_t>(silk_abs32(silk_lo16(rate_weight_q8))) * book->largest_length < (1 << 28)) {
            ltp_vq_search_avx2(index, cost, target_q14, weights_q18, *book, rate_weight_q8);
            return;
        }
    }
#endif
    int32_t best = INT32_MAX;
    int32_t best_index = 0;
    for (int32_t v = 0; v < size; ++v) {
        int32_t d[5];
        for (int32_t j = 0; j < 5; ++j) {
            d[j] = silk_lo16(target_q14[j] - codebook[5 * v + j]);
        }
        int32_t c = silk_mul16(rate_weight_q8, code_lengths_q6[v]);
        if (small && c < (1 << 28) && c > -(1 << 28)) {
            for (int32_t r = 0; r < 5; ++r) {
                int32_t s = 0;
                for (int32_t j = r + 1; j < 5; ++j) {
                    s += silk_mulw(weights_q18[5 * r + j], d[j]);
                }
                s = 2 * s + silk_mulw(weights_q18[5 * r + r], d[r]);
                c += silk_mulw(s, d[r]);
            }
            if (c < best) {
                best = c;
                best_index = v;
            }
            continue;
        }
        for (int32_t r = 0; r < 5; ++r) {
            int32_t s = 0;
            for (int32_t j = r + 1; j < 5; ++j) {
                s = silk_add_sat(s, silk_mulw(weights_q18[5 * r + j], d[j]));
            }
            s = silk_add_sat(s, s);
            s = silk_add_sat(s, silk_mulw(weights_q18[5 * r + r], d[r]));
            c = silk_add_sat(c, silk_mulw(s, d[r]));
        }
        if (c < best) {
            best = c;
            best_index = v;
        }
    }
    *index = best_index;
    *cost = best;
}

void silk_core_quantize_ltp(int16_t* taps_q14, int32_t* indices, int32_t* periodicity_index,
                            const int32_t* weights_q18, int32_t rate_weight_q8, int32_t low_complexity)
{
    int32_t best = INT32_MAX;
    int32_t chosen[4] = {};
    int32_t chosen_book = 0;
    for (int32_t c = 0; c < 3; ++c) {
        int32_t total = 0;
        int32_t idx[4];
        for (int32_t k = 0; k < 4; ++k) {
            int32_t cost = 0;
            silk_core_ltp_vq_search(&idx[k], &cost, taps_q14 + 5 * k, weights_q18 + 25 * k, silk_ltp_codebooks[c],
                                    silk_ltp_code_lengths_q6[c], rate_weight_q8, silk_ltp_codebook_sizes[c]);
            total = silk_add_sat(total, cost);
        }
        total = silk_min32(total, INT32_MAX - 1);
        if (total < best) {
            best = total;
            chosen_book = c;
            std::memcpy(chosen, idx, sizeof chosen);
        }
        if (low_complexity && total < ltp_low_complexity_stop_q14) {
            break;
        }
    }
    *periodicity_index = chosen_book;
    for (int32_t k = 0; k < 4; ++k) {
        indices[k] = chosen[k];
        for (int32_t j = 0; j < 5; ++j) {
            taps_q14[5 * k + j] = silk_ltp_codebooks[chosen_book][5 * chosen[k] + j];
        }
    }
}

void silk_core_ltp_scale(silk_core_encoder_state* st, silk_core_frame_control* fc)
{
    st->hp_ltp_pred_gain_q7 = silk_max32(fc->ltp_pred_gain_q7 - st->prev_ltp_pred_gain_q7, 0) +
                              silk_rshift_round(st->hp_ltp_pred_gain_q7, 1);
    st->prev_ltp_pred_gain_q7 = fc->ltp_pred_gain_q7;
    const int32_t g = silk_core_sigmoid(
        silk_rshift_round((fc->ltp_pred_gain_q7 >> 1) + (st->hp_ltp_pred_gain_q7 >> 1), 3) - 96);
    fc->ltp_scale_index = 0;
    if (st->frames_in_payload == 0) {
        // The loss is checked by the configuration (0..100); the limits keep
        // the table reads inside whatever the state holds.
        const int32_t n = silk_limit32(st->packet_loss_percent, 0, 100) + st->packet_size_ms / 20 - 1;
        const int32_t t1 = ltp_scale_thresholds_q15[silk_limit32(n, 0, 10)];
        const int32_t t2 = ltp_scale_thresholds_q15[silk_limit32(n + 1, 0, 10)];
        if (g > t1) {
            fc->ltp_scale_index = 2;
        } else if (g > t2) {
            fc->ltp_scale_index = 1;
        }
    }
    fc->ltp_scale_q14 = silk_ltp_scales_q14[fc->ltp_scale_index];
}

namespace {

#if defined(SILK_QUANT_AVX2)
// Outputs i .. i + 15 of one subframe, as the loop below gives them: the
// taps in pairs against interleaved samples in multiply-adds (the fifth tap
// paired with 0), sums modulo 2^32 (a pair sum wraps only at 2^31, the same
// value modulo 2^32). Unpacking works per 128-bit half, so each sum holds
// outputs 0-3 and 8-11 or 4-7 and 12-15, an order the final packing undoes.
// The inverse gain lies in 0..65535, so its product with a 16-bit value fits
// 32 bits and the result 16 bits.
__attribute__((target("avx2"))) void ltp_filter16(int16_t* out, const int16_t* x, const int16_t* lagged,
                                                  const __m256i* taps, __m256i inv_gain)
{
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged - 1));
    const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged - 2));
    const __m256i a3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged - 3));
    const __m256i a4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lagged - 4));
    __m256i e_lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a0, a1), taps[0]);
    __m256i e_hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a0, a1), taps[0]);
    e_lo = _mm256_add_epi32(e_lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a2, a3), taps[1]));
    e_hi = _mm256_add_epi32(e_hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a2, a3), taps[1]));
    e_lo = _mm256_add_epi32(e_lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a4, a3), taps[2]));
    e_hi = _mm256_add_epi32(e_hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a4, a3), taps[2]));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i p_lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(e_lo, 13), one), 1);
    const __m256i p_hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_srai_epi32(e_hi, 13), one), 1);
    const __m256i xv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    const __m256i sign = _mm256_srai_epi16(xv, 15);
    const __m256i lo16 = _mm256_set1_epi32(-32768);
    const __m256i hi16 = _mm256_set1_epi32(32767);
    __m256i r_lo = _mm256_sub_epi32(_mm256_unpacklo_epi16(xv, sign), p_lo);
    __m256i r_hi = _mm256_sub_epi32(_mm256_unpackhi_epi16(xv, sign), p_hi);
    r_lo = _mm256_min_epi32(_mm256_max_epi32(r_lo, lo16), hi16);
    r_hi = _mm256_min_epi32(_mm256_max_epi32(r_hi, lo16), hi16);
    r_lo = _mm256_srai_epi32(_mm256_mullo_epi32(r_lo, inv_gain), 16);
    r_hi = _mm256_srai_epi32(_mm256_mullo_epi32(r_hi, inv_gain), 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packs_epi32(r_lo, r_hi));
}

__attribute__((target("avx2"))) int32_t ltp_filter_avx2(int16_t* out, const int16_t* base, const int16_t* b,
                                                        int32_t lag, int32_t inv_gain, int32_t n)
{
    const auto pair = [](int16_t lo, int16_t hi) {
        return static_cast<int32_t>(static_cast<uint16_t>(lo) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
    };
    const __m256i taps[3] = {_mm256_set1_epi32(pair(b[0], b[1])), _mm256_set1_epi32(pair(b[2], b[3])),
                             _mm256_set1_epi32(pair(b[4], 0))};
    const __m256i g = _mm256_set1_epi32(inv_gain);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        ltp_filter16(out + i, base + i, base + i - lag + 2, taps, g);
    }
    return i;
}
#endif

}  // namespace

void silk_core_ltp_filter(int16_t* residual, const int16_t* x, const int16_t* taps_q14, const int32_t* lags,
                          const int32_t* inv_gains_q16, int32_t subframe_length, int32_t lead)
{
    const int32_t n = lead + subframe_length;
#if defined(SILK_QUANT_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* base = x + k * subframe_length - lead;
        const int16_t* b = taps_q14 + 5 * k;
        int32_t i = 0;
#if defined(SILK_QUANT_AVX2)
        if (avx2 && inv_gains_q16[k] >= 0 && inv_gains_q16[k] < 65536) {
            i = ltp_filter_avx2(residual + k * n, base, b, lags[k], inv_gains_q16[k], n);
        }
#endif
        for (; i < n; ++i) {
            uint32_t e = 0;
            for (int32_t j = 0; j < 5; ++j) {
                e += static_cast<uint32_t>(b[j] * base[i - lags[k] + 2 - j]);
            }
            const int32_t r = silk_sat16(base[i] - silk_rshift_round(static_cast<int32_t>(e), 14));
            residual[k * n + i] = static_cast<int16_t>(silk_lo16(silk_mulw(inv_gains_q16[k], r)));
        }
    }
}

// ============================================================================
// NLSF quantisation
// ============================================================================

void silk_core_nlsf_weights(int32_t* w, const int32_t* x, int32_t d)
{
    constexpr int32_t one_q21 = 1 << 21;
    int32_t prev = one_q21 / silk_max32(x[0], 3);
    for (int32_t i = 0; i < d - 1; ++i) {
        const int32_t next = one_q21 / silk_max32(x[i + 1] - x[i], 3);
        w[i] = silk_min32(prev + next, 32767);
        prev = next;
    }
    w[d - 1] = silk_min32(prev + one_q21 / silk_max32(32768 - x[d - 1], 3), 32767);
}

namespace {

// One input vector against k codebook vectors; D is the order (0: d).
template <int D>
void weighted_errors(int32_t* errors, const int32_t* in, const int64_t* w, const int16_t* vectors, int32_t k,
                     int32_t d)
{
    const int32_t n = D > 0 ? D : d;
    for (int32_t v = 0; v < k; ++v) {
        const int16_t* cb = vectors + v * n;
        // Every term is at least 0, so adding them in 64 bits and limiting
        // the total equals a saturating 32-bit sum.
        int64_t e = 0;
#pragma GCC unroll 16
        for (int32_t i = 0; i < n; ++i) {
            const int64_t a = silk_lo16(in[i] - cb[i]);
            e += (a * a * w[i]) >> 16;
        }
        errors[v] = e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
    }
}

}  // namespace

void silk_core_nlsf_weighted_error(int32_t* errors, const int32_t* inputs, const int32_t* weights,
                                   const int16_t* vectors, int32_t n, int32_t k, int32_t d)
{
    // The weights go in pairs into 32-bit words, even index in the low half,
    // odd in the high half; each half read back is the weight itself (1 ..
    // 32767), so the products below are those of the packed form.
    int64_t w[16];
    for (int32_t i = 0; i < d; ++i) {
        const int32_t pair = static_cast<int32_t>((static_cast<uint32_t>(weights[i | 1]) << 16) |
                                                  (static_cast<uint32_t>(weights[i & ~1]) & 0xFFFF));
        w[i] = (i & 1) ? silk_hi16(pair) : silk_lo16(pair);
    }
    for (int32_t p = 0; p < n; ++p) {
        if (d == 16) {
            weighted_errors<16>(errors + p * k, inputs + p * d, w, vectors, k, d);
        } else if (d == 10) {
            weighted_errors<10>(errors + p * k, inputs + p * d, w, vectors, k, d);
        } else {
            weighted_errors<0>(errors + p * k, inputs + p * d, w, vectors, k, d);
        }
    }
}

void silk_core_nlsf_rate_distortion(int32_t* values, const silk_core_nlsf_stage* stage, const int32_t* residuals,
                                    const int32_t* weights, const int32_t* rates_q5, int32_t mu_q15, int32_t n,
                                    int32_t d)
{
    const int32_t k = stage->vector_count;
    silk_core_nlsf_weighted_error(values, residuals, weights, stage->vectors, n, k, d);
    for (int32_t p = 0; p < n; ++p) {
        for (int32_t v = 0; v < k; ++v) {
            values[p * k + v] = silk_add_sat(values[p * k + v], silk_mul16(mu_q15, rates_q5[p] + stage->rates_q5[v]));
        }
    }
}

namespace {

// Keeps the `count` smallest values seen so far, increasing, with their
// positions; a value equal to one already kept goes after it, and once the
// list is full a value is taken only when it is below the last one. Fed the
// values in their order, it ends with what silk_core_sort_partial leaves in
// the first `count` places.
struct smallest_values {
    int32_t* values;
    int32_t* positions;
    int32_t count;
    int32_t filled = 0;

    void offer(int32_t v, int32_t position)
    {
        int32_t j = filled - 1;
        if (filled < count) {
            ++filled;
        } else if (v < values[count - 1]) {
            j = count - 2;
        } else {
            return;
        }
        for (; j >= 0 && v < values[j]; --j) {
            values[j + 1] = values[j];
            positions[j + 1] = positions[j];
        }
        values[j + 1] = v;
        positions[j + 1] = position;
    }
};

#if defined(SILK_QUANT_AVX2)
// The rate-distortion value of one (residual, vector) pair, as
// silk_core_nlsf_rate_distortion gives it.
int32_t nlsf_rd_value(const int32_t* residual, const int64_t* w, const int16_t* vector, int32_t rate_term, int32_t d)
{
    int64_t e = 0;
    for (int32_t i = 0; i < d; ++i) {
        const int64_t a = silk_lo16(residual[i] - vector[i]);
        e += (a * a * w[i]) >> 16;
    }
    return silk_add_sat(e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e), rate_term);
}

// The 16-bit values of an NLSF vector of order D (10 or 16) in one
// register, zero beyond the order; reads exactly D values.
template <int D>
__attribute__((target("avx2"))) inline __m256i load_nlsf_vector(const int16_t* v)
{
    if (D == 16) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
    }
    int32_t tail = 0;
    std::memcpy(&tail, v + 8, sizeof tail);
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))), _mm_cvtsi32_si128(tail), 1);
}

// Eight weighted errors of one residual against vectors[0..7], each as the
// sum of its terms floor(δ² · w / 2^16): δ² split into its high and low 16
// bits gives hi · w + floor(lo · w / 2^16) exactly. The sums are taken in 32
// bits; returns false when a pair of terms reaches 2^27, where they might
// not fit (the caller then takes the exact path), so the errors returned lie
// below 2^30 and adding a rate term (at most 2^30 in size) cannot saturate.
template <int D>
__attribute__((target("avx2"))) inline bool nlsf_errors8(__m256i* out, __m256i residual, __m256i weights,
                                                         const int16_t* vectors)
{
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i s[8];
    __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int32_t c = 0; c < 8; ++c) {
        const __m256i delta = _mm256_sub_epi16(residual, load_nlsf_vector<D>(vectors + c * D));
        const __m256i lo = _mm256_mullo_epi16(delta, delta);
        const __m256i hi = _mm256_mulhi_epi16(delta, delta);
        s[c] = _mm256_add_epi32(_mm256_madd_epi16(hi, weights),
                                _mm256_madd_epi16(_mm256_mulhi_epu16(lo, weights), ones));
        any = _mm256_or_si256(any, s[c]);
    }
    if (!_mm256_testz_si256(any, _mm256_set1_epi32(static_cast<int32_t>(0xF8000000u)))) {
        return false;
    }
    const __m256i h01 = _mm256_hadd_epi32(s[0], s[1]);
    const __m256i h23 = _mm256_hadd_epi32(s[2], s[3]);
    const __m256i h45 = _mm256_hadd_epi32(s[4], s[5]);
    const __m256i h67 = _mm256_hadd_epi32(s[6], s[7]);
    const __m256i h0123 = _mm256_hadd_epi32(h01, h23);
    const __m256i h4567 = _mm256_hadd_epi32(h45, h67);
    *out = _mm256_add_epi32(_mm256_permute2x128_si256(h0123, h4567, 0x20),
                            _mm256_permute2x128_si256(h0123, h4567, 0x31));
    return true;
}

// One stage of the tree search over `n` residuals (rows of 16), eight
// vectors at a time, n · K at most nlsf_stage_most. Every value is computed
// first, while the lane by lane minimum over the blocks of eight of each
// of four classes (block number modulo 4) is kept: those are up to 32
// different candidates, so the count-th smallest of them bounds the count-th
// smallest value of the stage. The
// values up to that bound are gathered in their order, the count-th
// smallest among them found by selection, and only values up to that one go
// (in their order) into `best`. The weights are 0..32767.
template <int D>
__attribute__((target("avx2"))) void nlsf_stage_avx2(smallest_values& best, const silk_core_nlsf_stage& stage,
                                                     const int32_t (*residuals)[16], const int64_t* w,
                                                     const int32_t* rates_q5, int32_t mu_q15, int32_t n)
{
    const int32_t k = stage.vector_count;
    const int32_t whole = k & ~7;
    alignas(32) int32_t rd[nlsf_stage_most];
    alignas(32) int16_t packed[16] = {};
    for (int32_t i = 0; i < D; ++i) {
        packed[i] = static_cast<int16_t>(w[i]);
    }
    const __m256i weights = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed));
    const __m256i mu = _mm256_set1_epi32(silk_lo16(mu_q15));
    __m256i low[4];
    for (__m256i& l : low) {
        l = _mm256_set1_epi32(INT32_MAX);
    }
    int32_t blocks = 0;
    for (int32_t p = 0; p < n; ++p) {
        for (int32_t i = 0; i < D; ++i) {
            packed[i] = static_cast<int16_t>(silk_lo16(residuals[p][i]));
        }
        const __m256i residual = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed));
        const __m256i rate_p = _mm256_set1_epi32(rates_q5[p]);
        int32_t* row = rd + p * k;
        for (int32_t v = 0; v < whole; v += 8) {
            __m256i values;
            if (nlsf_errors8<D>(&values, residual, weights, stage.vectors + v * D)) {
                __m256i rate = _mm256_add_epi32(
                    rate_p,
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stage.rates_q5 + v))));
                rate = _mm256_srai_epi32(_mm256_slli_epi32(rate, 16), 16);
                values = _mm256_add_epi32(values, _mm256_mullo_epi32(mu, rate));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + v), values);
            } else {
                for (int32_t c = 0; c < 8; ++c) {
                    row[v + c] = nlsf_rd_value(residuals[p], w, stage.vectors + (v + c) * D,
                                               silk_mul16(mu_q15, rates_q5[p] + stage.rates_q5[v + c]), D);
                }
                values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + v));
            }
            low[blocks & 3] = _mm256_min_epi32(low[blocks & 3], values);
            ++blocks;
        }
        for (int32_t v = whole; v < k; ++v) {
            row[v] = nlsf_rd_value(residuals[p], w, stage.vectors + v * D,
                                   silk_mul16(mu_q15, rates_q5[p] + stage.rates_q5[v]), D);
        }
    }
    int32_t bound = INT32_MAX;
    const int32_t minima = 8 * silk_min32(blocks, 4);
    if (best.count <= minima) {
        alignas(32) int32_t m[32];
        for (int32_t c = 0; c < 4; ++c) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(m + 8 * c), low[c]);
        }
        if (best.count <= 4) {
            // A short insertion list over two classes beats a selection
            // for a few.
            int32_t smallest[4] = {};
            int32_t unused[4] = {};
            smallest_values select{smallest, unused, best.count};
            for (int32_t i = 0; i < silk_min32(minima, 16); ++i) {
                select.offer(m[i], i);
            }
            bound = smallest[best.count - 1];
        } else {
            std::nth_element(m, m + best.count - 1, m + minima);
            bound = m[best.count - 1];
        }
    }
    int32_t kept_values[nlsf_stage_most];
    int32_t kept_positions[nlsf_stage_most];
    int32_t kept = 0;
    const __m256i bar = _mm256_set1_epi32(bound);
    for (int32_t p = 0; p < n; ++p) {
        const int32_t* row = rd + p * k;
        for (int32_t v = 0; v < whole; v += 8) {
            const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + v));
            int32_t mask =
                ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(values, bar))) & 0xFF;
            while (mask != 0) {
                const int32_t c = __builtin_ctz(static_cast<uint32_t>(mask));
                mask &= mask - 1;
                kept_values[kept] = row[v + c];
                kept_positions[kept] = p * k + v + c;
                ++kept;
            }
        }
        for (int32_t v = whole; v < k; ++v) {
            if (row[v] <= bound) {
                kept_values[kept] = row[v];
                kept_positions[kept] = p * k + v;
                ++kept;
            }
        }
    }
    int32_t limit = INT32_MAX;
    if (kept > best.count) {
        int32_t sorted[nlsf_stage_most];
        std::memcpy(sorted, kept_values, static_cast<size_t>(kept) * sizeof(int32_t));
        std::nth_element(sorted, sorted + best.count - 1, sorted + kept);
        limit = sorted[best.count - 1];
    }
    for (int32_t i = 0; i < kept; ++i) {
        if (kept_values[i] <= limit) {
            best.offer(kept_values[i], kept_positions[i]);
        }
    }
}
#endif

// The `cur` smallest rate-distortion values of a stage, increasing, with
// their positions p · K + v: what silk_core_nlsf_rate_distortion followed by
// silk_core_sort_partial leave in their first `cur` places.
void nlsf_stage_search(int32_t* values, int32_t* positions, int32_t cur, const silk_core_nlsf_stage& stage,
                       const int32_t (*residuals)[16], const int32_t* weights, const int32_t* rates_q5,
                       int32_t mu_q15, int32_t n, int32_t d)
{
#if defined(SILK_QUANT_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && (d == 10 || d == 16) && n * stage.vector_count <= nlsf_stage_most) {
        // The weights as the packed pairs give them back.
        int64_t w[16];
        bool plain = true;
        for (int32_t i = 0; i < d; ++i) {
            w[i] = silk_lo16(weights[i]);
            plain = plain && w[i] >= 0;
        }
        if (plain) {
            smallest_values best{values, positions, cur};
            if (d == 16) {
                nlsf_stage_avx2<16>(best, stage, residuals, w, rates_q5, mu_q15, n);
            } else {
                nlsf_stage_avx2<10>(best, stage, residuals, w, rates_q5, mu_q15, n);
            }
            return;
        }
    }
#endif
    // Stage 0 runs from one residual over at most 128 vectors; later stages
    // from at most 16 residuals over at most 16.
    int32_t rd[max_survivors * 128];
    int32_t packed[max_survivors * 16];
    for (int32_t p = 0; p < n; ++p) {
        std::memcpy(packed + p * d, residuals[p], static_cast<size_t>(d) * sizeof(int32_t));
    }
    silk_core_nlsf_rate_distortion(rd, &stage, packed, weights, rates_q5, mu_q15, n, d);
    silk_core_sort_partial(rd, positions, n * stage.vector_count, cur);
    std::memcpy(values, rd, static_cast<size_t>(cur) * sizeof(int32_t));
}

}  // namespace

namespace {

// to = from - vector over the order (D, or d when D is 0).
#if defined(SILK_QUANT_AVX2)
__attribute__((target("avx2"))) void subtract_nlsf_vector16_avx2(int32_t* to, const int32_t* from,
                                                                 const int16_t* vector)
{
#pragma GCC unroll 2
    for (int32_t h = 0; h < 16; h += 8) {
        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(vector + h)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + h),
                            _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + h)), v));
    }
}
#endif

template <int D>
void subtract_nlsf_vector(int32_t* to, const int32_t* from, const int16_t* vector, int32_t d)
{
#if defined(SILK_QUANT_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (D == 16 && avx2) {
        subtract_nlsf_vector16_avx2(to, from, vector);
        return;
    }
#endif
    for (int32_t i = 0; i < d; ++i) {
        to[i] = from[i] - vector[i];
    }
}

// The search for order D (0: any order d), so that the per-survivor loops
// have fixed lengths.
template <int D>
void nlsf_vq_encode_order(int32_t* indices, int32_t* nlsf_q15, const silk_core_nlsf_codebook* cb,
                          const int32_t* prev_nlsf_q15, const int32_t* weights, int32_t mu_q15,
                          int32_t fluctuation_q16, int32_t survivors, int32_t order, int32_t no_fluctuation)
{
    const int32_t d = D > 0 ? D : order;
    survivors = silk_limit32(survivors, 1, max_survivors);
    const int32_t min_survivors = silk_max32(survivors / 2, 1);
    // The survivors of the last stage and those being made, swapped after
    // every stage.
    struct paths {
        int32_t res[max_survivors][16];
        int32_t rate[max_survivors];
        int32_t path[max_survivors][silk_nlsf_max_stages];
    };
    paths buffers[2];
    paths* old_paths = &buffers[0];
    paths* new_paths = &buffers[1];
    old_paths->rate[0] = 0;
    int32_t rd[max_survivors];
    int32_t pos[max_survivors];
    std::memcpy(old_paths->res[0], nlsf_q15, static_cast<size_t>(d) * sizeof(int32_t));
    int32_t prev = 1;
    int32_t cur = 1;
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        const silk_core_nlsf_stage& stage = cb->stages[s];
        const int32_t K = stage.vector_count;
        cur = silk_min32(survivors, prev * K);
        nlsf_stage_search(rd, pos, cur, stage, old_paths->res, weights, old_paths->rate, mu_q15, prev, d);
        if (rd[0] < 134217727) {
            const int32_t thr = silk_add_sat(rd[0], silk_mulw(survivors * rd[0], 6554));
            while (cur > min_survivors && rd[cur - 1] > thr) {
                --cur;
            }
        }
        for (int32_t k = 0; k < cur; ++k) {
            const int32_t p = s == 0 ? 0 : pos[k] / K;
            const int32_t v = s == 0 ? pos[k] : pos[k] - p * K;
            subtract_nlsf_vector<D>(new_paths->res[k], old_paths->res[p], stage.vectors + v * d, d);
            new_paths->rate[k] = old_paths->rate[p] + stage.rates_q5[v];
            std::memcpy(new_paths->path[k], old_paths->path[p], sizeof new_paths->path[k]);
            new_paths->path[k][s] = v;
        }
        std::swap(old_paths, new_paths);
        prev = cur;
    }
    const int32_t (*res)[16] = old_paths->res;
    const int32_t (*path)[silk_nlsf_max_stages] = old_paths->path;
    // A path's stage vectors add up to the input less its final residual
    // (exact: every value is far inside 32 bits), so decoding a survivor is
    // that sum stabilised, as silk_core_nlsf_vq_decode would give it.
    auto decode = [&](int32_t* out, int32_t k) {
        for (int32_t i = 0; i < d; ++i) {
            out[i] = nlsf_q15[i] - res[k][i];
        }
        silk_core_nlsf_stabilize(out, cb->delta_min_q15, d);
    };
    int32_t best = 0;
    int32_t best_decoded[16];
    if (!no_fluctuation) {
        int32_t best_value = INT32_MAX;
        for (int32_t k = 0; k < cur; ++k) {
            int32_t decoded[16];
            decode(decoded, k);
            int32_t e = 0;
            for (int32_t i = 0; i < d; ++i) {
                const int32_t delta = silk_lo16(decoded[i] - prev_nlsf_q15[i]);
                e = silk_add_sat(e, silk_mulw(delta * delta, weights[i]));
            }
            int32_t v = silk_add32(rd[k], silk_mulw(e, fluctuation_q16));
            if (v < 0) {
                v = INT32_MAX;
            }
            if (v < best_value) {
                best_value = v;
                best = k;
            }
            if (best == k) {
                std::memcpy(best_decoded, decoded, static_cast<size_t>(d) * sizeof(int32_t));
            }
        }
    } else {
        decode(best_decoded, 0);
    }
    std::memcpy(indices, path[best], static_cast<size_t>(cb->stage_count) * sizeof(int32_t));
    std::memcpy(nlsf_q15, best_decoded, static_cast<size_t>(d) * sizeof(int32_t));
}

}  // namespace

void silk_core_nlsf_vq_encode(int32_t* indices, int32_t* nlsf_q15, const silk_core_nlsf_codebook* cb,
                              const int32_t* prev_nlsf_q15, const int32_t* weights, int32_t mu_q15,
                              int32_t fluctuation_q16, int32_t survivors, int32_t d, int32_t no_fluctuation)
{
    if (d == 16) {
        nlsf_vq_encode_order<16>(indices, nlsf_q15, cb, prev_nlsf_q15, weights, mu_q15, fluctuation_q16, survivors, d,
                                 no_fluctuation);
    } else if (d == 10) {
        nlsf_vq_encode_order<10>(indices, nlsf_q15, cb, prev_nlsf_q15, weights, mu_q15, fluctuation_q16, survivors, d,
                                 no_fluctuation);
    } else {
        nlsf_vq_encode_order<0>(indices, nlsf_q15, cb, prev_nlsf_q15, weights, mu_q15, fluctuation_q16, survivors, d,
                                no_fluctuation);
    }
}

void silk_core_process_nlsfs(silk_core_encoder_state* st, silk_core_frame_control* fc, int32_t* nlsf_q15)
{
    const int32_t d = st->prediction_order;
    const int32_t a = st->speech_activity_q8;
    int32_t mu, f;
    if (fc->signal_type == 0) {
        mu = 66 + silk_mulw(-8388, a);
        f = 6554 + silk_mulw(-838848, a);
    } else {
        mu = 164 + silk_mulw(-33554, a);
        f = 13107 + silk_mulw(-1677696, silk_lo16(fc->sparseness_q8 + a));
    }
    mu = silk_max32(mu, 1);
    int32_t w[16];
    silk_core_nlsf_weights(w, nlsf_q15, d);
    const int32_t* prev = st->prediction.prev_nlsf_q15;
    const int32_t index = fc->nlsf_interp_q2;
    // The decoder interpolates whenever the index is below 4, except in its
    // first frame after a reset: the index says what is really done.
    const bool interpolated = st->nlsf_interpolation_allowed == 1 && index < 4 && st->after_reset == 0;
    if (!interpolated) {
        fc->nlsf_interp_q2 = 4;
    }
    if (interpolated) {
        int32_t n0[16] = {};
        int32_t w0[16];
        interpolate_nlsf(n0, prev, nlsf_q15, index, d);
        silk_core_nlsf_weights(w0, n0, d);
        const int32_t c = silk_lo16((index * index) << 11);
        for (int32_t i = 0; i < d; ++i) {
            w[i] = (w[i] >> 1) + silk_mulw(w0[i], c);
        }
    }
    const silk_core_nlsf_codebook* cb = fc->signal_type == 0 ? st->nlsf_cb_voiced : st->nlsf_cb_unvoiced;
    silk_core_nlsf_vq_encode(fc->nlsf_indices, nlsf_q15, cb, prev, w, mu, f, st->nlsf_survivors, d,
                             st->after_reset);
    silk_core_nlsf_to_lpc_stable(fc->pred_coef_q12[1], nlsf_q15, d);
    if (interpolated) {
        int32_t n0[16] = {};
        interpolate_nlsf(n0, prev, nlsf_q15, index, d);
        silk_core_nlsf_to_lpc_stable(fc->pred_coef_q12[0], n0, d);
    } else {
        std::memcpy(fc->pred_coef_q12[0], fc->pred_coef_q12[1], sizeof fc->pred_coef_q12[0]);
    }
}
