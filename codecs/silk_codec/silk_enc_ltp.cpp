// Long-term prediction analysis of the SILK encoder: five-tap predictors per
// subframe by regularised least squares on the pitch residual, their residual
// energies, the coding gain and the weighting the LTP quantiser uses.
#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"

namespace {

constexpr int32_t ltp_order = silk_enc_ltp_order;
// Matrices here are stored row by row, so the cell at row i and column j is i * order + j; the
// centre of a 5 x 5 matrix is cell 12.
constexpr int32_t ltp_cells = ltp_order * ltp_order;

// Right shifts by 32 or more leave only the sign; the Parts' shift counts can
// grow that far for near-silent subframes beside loud ones.
int32_t rshift_any(int32_t v, int32_t s)
{
    return s <= 0 ? v : v >> silk_min32(s, 31);
}

int32_t shifted_product(int32_t a, int32_t b, int32_t s)
{
    const int32_t p = silk_mul32(a, b);
    return s > 0 ? rshift_any(p, s) : p;
}

}  // namespace

// Fills the symmetric matrix of products between `order` delayed columns, where column j starts at
// x + order - 1 - j, so length + order - 1 samples are read. Along a diagonal, neighbouring cells
// differ by one sample at each end, so they are updated instead of summed afresh. On entry *shift
// is the least right shift wanted; on return it is the one used.
void silk_core_corr_matrix(const int16_t* x, int32_t length, int32_t order, int32_t head_room, int32_t* matrix,
                           int32_t* shift)
{
    const int32_t last = order - 1;
    int32_t e = 0;
    int32_t s = 0;
    silk_core_sum_squares(x, length + last, &e, &s);
    // Leaves at least head_room leading zeros: with one leading zero and head_room 2, the energy
    // drops one more bit and s grows by one.
    const int32_t h = silk_max32(head_room - silk_clz32(e), 0);
    e >>= h;
    s += h;
    for (int32_t i = 0; i < last; ++i) {
        // The sum covered every column's samples; taking off the first order - 1 leaves the energy
        // of column 0.
        e = silk_sub32(e, rshift_any(x[i] * x[i], s));
    }
    if (s < *shift) {
        e = rshift_any(e, *shift - s);
        s = *shift;
    }
    const int16_t* c0 = x + last;
    matrix[0] = e;
    for (int32_t j = 1; j < order; ++j) {
        // Column j drops the newest sample of column j - 1 and gains one older sample. Both
        // products take the same shift as the first sum, or the running value would drift.
        e = silk_sub32(e, shifted_product(c0[length - j], c0[length - j], s));
        e = silk_add32(e, shifted_product(c0[-j], c0[-j], s));
        matrix[j * order + j] = e;
    }
    for (int32_t lag = 1; lag < order; ++lag) {
        const int16_t* c = x + last - lag;
        if (s > 0) {
            e = 0;
            for (int32_t i = 0; i < length; ++i) {
                e = silk_add32(e, shifted_product(c0[i], c[i], s));
            }
        } else {
            e = silk_core_inner_product(c0, c, length);
        }
        matrix[lag * order] = e;
        matrix[lag] = e;
        for (int32_t j = 1; j < order - lag; ++j) {
            e = silk_sub32(e, shifted_product(c0[length - j], c[length - j], s));
            e = silk_add32(e, shifted_product(c0[-j], c[-j], s));
            matrix[(lag + j) * order + j] = e;
            matrix[j * order + lag + j] = e;
        }
    }
    *shift = s;
}

// The columns are laid out as in silk_core_corr_matrix, so vector[lag] belongs to row lag. The
// shift must be the one that function returned, or the two sides of the equations differ in scale.
void silk_core_corr_vector(const int16_t* x, const int16_t* target, int32_t length, int32_t order,
                           int32_t* vector, int32_t shift)
{
    for (int32_t lag = 0; lag < order; ++lag) {
        const int16_t* c = x + order - 1 - lag;
        if (shift > 0) {
            int32_t v = 0;
            for (int32_t i = 0; i < length; ++i) {
                v = silk_add32(v, shifted_product(c[i], target[i], shift));
            }
            vector[lag] = v;
        } else {
            vector[lag] = silk_core_inner_product(c, target, length);
        }
    }
}

void silk_core_regularize(int32_t* matrix, int32_t* energy, int32_t amount, int32_t order)
{
    for (int32_t i = 0; i < order; ++i) {
        matrix[i * order + i] = silk_add32(matrix[i * order + i], amount);
    }
    *energy = silk_add32(*energy, amount);
}

// Factorises the matrix as L * D * L^T with a unit diagonal in L (Q16), then solves by forward
// substitution, scaling and back substitution. The caller's matrix is changed when its diagonal
// has to be raised.
void silk_core_ldl_solve(int32_t* matrix, int32_t order, const int32_t* rhs, int32_t* solution_q16)
{
    const int32_t n = silk_limit32(order, 1, ltp_order);
    int32_t* a = matrix;
    int32_t l[ltp_cells] = {};
    int32_t d[ltp_order] = {};
    int32_t q36[ltp_order] = {};
    int32_t q48[ltp_order] = {};
    const int32_t floor_value =
        silk_max32(silk_mulhi(silk_add_sat(a[0], a[(n - 1) * n + n - 1]), 21475), 512);
    bool complete = false;
    for (int32_t pass = 0; pass < n && !complete; ++pass) {
        complete = true;
        for (int32_t j = 0; j < n; ++j) {
            // Holds d[i] * l[j][i] for the current column; the rows below reuse it.
            int32_t v[ltp_order];
            int32_t t = 0;
            for (int32_t i = 0; i < j; ++i) {
                v[i] = silk_mulww(d[i], l[j * n + i]);
                t = silk_mlaww(t, v[i], l[j * n + i]);
            }
            t = silk_sub32(a[j * n + j], t);
            if (t < floor_value) {
                // Raise the whole diagonal and factorise again.
                const int32_t raise = silk_sub_sat((pass + 1) * floor_value, t);
                // With a floor of 512 and a pivot of 100, the first pass adds 412 and the second
                // would add 924, so the raise grows from pass to pass. Columns already done are
                // stale, hence the restart from column 0.
                for (int32_t i = 0; i < n; ++i) {
                    a[i * n + i] = silk_add_sat(a[i * n + i], raise);
                }
                complete = false;
                break;
            }
            d[j] = t;
            q36[j] = silk_core_inverse_varq(t, 36);
            const int32_t q40 = silk_lshift32(q36[j], 4);
            const int32_t err = silk_sub32(1 << 24, silk_mulww(t, q40));
            // The reciprocal is kept in two parts: q36 is the estimate and q48 the correction for
            // its remaining error, measured against 1 in Q24.
            q48[j] = silk_mulww(err, q40);
            l[j * n + j] = 65536;
            for (int32_t i = j + 1; i < n; ++i) {
                int32_t u = a[j * n + i];
                for (int32_t k = 0; k < j; ++k) {
                    u = silk_sub32(u, silk_mulww(v[k], l[i * n + k]));
                }
                // Both parts land in Q16: 48 - 32 for the correction, and 36 - 16 - 4 for the
                // estimate.
                l[i * n + j] = silk_add32(silk_mulhi(u, q48[j]), silk_mulww(u, q36[j]) >> 4);
            }
        }
    }
    if (!complete) {
        // Every pass met a diagonal below its floor: no factorisation to use.
        // The solution is then zero (no prediction).
        for (int32_t i = 0; i < n; ++i) {
            solution_q16[i] = 0;
        }
        return;
    }
    int32_t y[ltp_order];
    for (int32_t i = 0; i < n; ++i) {
        int32_t v = rhs[i];
        for (int32_t j = 0; j < i; ++j) {
            v = silk_sub32(v, silk_mulww(l[i * n + j], y[j]));
        }
        y[i] = v;
    }
    // Divides by D through the two-part reciprocal. The right-hand side shares the matrix's scale,
    // so the quotient is a plain ratio, now in Q16.
    for (int32_t i = 0; i < n; ++i) {
        y[i] = silk_add32(silk_mulhi(y[i], q48[i]), silk_mulww(y[i], q36[i]) >> 4);
    }
    // Runs from the last unknown down because each step needs the solutions after it; L is read by
    // column to act as its transpose.
    for (int32_t i = n - 1; i >= 0; --i) {
        int32_t v = y[i];
        for (int32_t j = i + 1; j < n; ++j) {
            v = silk_sub32(v, silk_mulww(l[j * n + i], solution_q16[j]));
        }
        solution_q16[i] = v;
    }
}

void silk_core_ltp_coefs_to_q14(const int32_t* taps_q16, int16_t* taps_q14)
{
    for (int32_t i = 0; i < ltp_order; ++i) {
        // Q16 to Q14 with rounding. A tap of 2.0 (131072) becomes 32768 and saturates to 32767.
        taps_q14[i] = silk_sat16(silk_rshift_round(taps_q16[i], 2));
    }
}

// Evaluates energy - 2 * taps * vector + taps * matrix * taps at half scale, then doubles it.
// Matrix, vector and energy must share one shift, and the result has that shift too.
int32_t silk_core_covariance_residual_energy(const int16_t* taps, const int32_t* matrix, const int32_t* vector,
                                             int32_t energy, int32_t n, int32_t taps_q)
{
    int32_t l = 16 - taps_q;
    int32_t a = 0;
    for (int32_t i = 0; i < n; ++i) {
        a = silk_max32(a, silk_abs32(taps[i]));
    }
    // Scales the taps up for precision while they still fit 16 bits: a largest tap of 4096 in Q14
    // allows 2 bits, giving 16384. The next bound keeps room for the matrix products.
    int32_t x = silk_min32(l, silk_clz32(a) - 17);
    const int32_t m = silk_max32(matrix[0], matrix[(n - 1) * n + n - 1]);
    x = silk_min32(x, silk_clz32(silk_mul32(n, silk_mulw(m, a) >> 4)) - 5);
    x = silk_max32(x, 0);
    int32_t cn[ltp_order];
    for (int32_t i = 0; i < n; ++i) {
        cn[i] = silk_lshift32(taps[i], x);
    }
    l -= x;

    int32_t t = 0;
    for (int32_t i = 0; i < n; ++i) {
        t = silk_mlaw(t, vector[i], cn[i]);
    }
    int32_t e = silk_sub32(rshift_any(energy, 1 + l), t);
    int32_t u = 0;
    for (int32_t i = 0; i < n; ++i) {
        t = 0;
        for (int32_t j = i + 1; j < n; ++j) {
            t = silk_mlaw(t, matrix[i * n + j], cn[j]);
        }
        // By symmetry, the upper triangle plus half the diagonal gives half of the quadratic form.
        t = silk_mlaw(t, matrix[i * n + i] >> 1, cn[i]);
        u = silk_mlaw(u, t, cn[i]);
    }
    // The quadratic term was scaled by the taps twice, so it is lifted by l to match e.
    e = silk_add32(e, silk_lshift32(u, l));
    // Rounding can take the difference to zero or below, so the energy is floored at 1; the check
    // after it caps the result before the final shift can overflow.
    if (e < 1) {
        return 1;
    }
    if (e > (INT32_MAX >> (l + 2))) {
        return (1 << 30) - 1;
    }
    return silk_lshift32(e, l + 1);
}

void silk_core_scale_vector32(int32_t* values, int32_t factor_q26, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // A Q26 factor shifted by 8 leaves the product in Q18. Just the low 32 bits are kept, so
        // the caller has to bound the factor.
        values[i] = static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(values[i]) * factor_q26) >> 8)));
    }
}

void silk_core_find_ltp(int16_t* taps_q14, int32_t* weights_out, int32_t* gain_q7, const int16_t* res_first,
                        const int16_t* res_second, const int32_t* lags, const int32_t* weights_q15,
                        int32_t subframe_length, int32_t offset, int32_t* shifts)
{
    const int32_t len = silk_limit32(subframe_length, 1, silk_enc_max_subframe);
    int32_t rr[4];
    int32_t res_nrg[4];
    int32_t wk[4];
    for (int32_t k = 0; k < 4; ++k) {
        const int16_t* t = (k < 2 ? res_first : res_second) + offset + (k & 1) * len;
        // The lagged data starts lag + 2 samples back and must lie inside the
        // residual, which begins offset (+ one subframe for k = 1, 3) before t.
        const int32_t lag = silk_limit32(lags[k], 2, offset + (k & 1) * len - 2);
        // Column 2 of the matrix then starts exactly lag samples before t, and the five taps cover
        // lags lag - 2 to lag + 2.
        const int16_t* x = t - (lag + 2);

        int32_t e = 0;
        int32_t s = 0;
        silk_core_sum_squares(t, len, &e, &s);
        const int32_t clz = silk_clz32(e);
        if (clz < 2) {
            e = silk_rshift_round(e, 2 - clz);
            s += 2 - clz;
        }
        // The target's shift goes in as the minimum; if the matrix needs a larger one, the target
        // energy is shifted down to match below.
        int32_t r = s;
        int32_t* w = weights_out + k * ltp_cells;
        silk_core_corr_matrix(x, len, ltp_order, 2, w, &r);
        int32_t vec[ltp_order];
        silk_core_corr_vector(x, t, len, ltp_order, vec, r);
        if (r > s) {
            e = rshift_any(e, r - s);
        }

        // About 1/300 of the target energy and of the two end diagonal cells (218 / 65536 each),
        // plus 1 so that a silent subframe still has a nonzero diagonal.
        const int32_t g = 1 + silk_mulw(e, 218) + silk_mulw(w[0], 218) + silk_mulw(w[ltp_cells - 1], 218);
        silk_core_regularize(w, &e, g, ltp_order);

        int32_t b_q16[ltp_order];
        silk_core_ldl_solve(w, ltp_order, vec, b_q16);
        int16_t* tk = taps_q14 + k * ltp_order;
        silk_core_ltp_coefs_to_q14(b_q16, tk);
        res_nrg[k] = silk_core_covariance_residual_energy(tk, w, vec, e, ltp_order, 14);

        // Weighting for the quantiser: weight / (energy * weight + 0.01 * L).
        const int32_t xe = silk_min32(r, 2);
        int32_t den = silk_add32(silk_lshift_sat(silk_mulw(res_nrg[k], weights_q15[k]), 1 + xe),
                                 rshift_any(silk_mulw(len, 655), r - xe));
        // In a silent subframe of 80 samples both terms round to 0 (80 * 655 >> 16 is 0), and the
        // division below needs a nonzero divisor.
        den = silk_max32(den, 1);
        int32_t f = rshift_any(silk_lshift32(weights_q15[k], 16) / den, 5 + r - xe);
        int32_t m = 0;
        for (int32_t i = 0; i < ltp_cells; ++i) {
            m = silk_max32(m, w[i]);
        }
        // Caps the factor by the headroom of the largest cell. For 2^20, lz is 7 and the factor at
        // most 2^15, so the scaled cell is at most 2^27. From lz + 8 = 31 the cap would not fit an
        // int32_t, and none is applied.
        const int32_t lz = silk_clz32(m) - 4;
        if (lz + 8 < 31) {
            f = silk_min32(f, 1 << (lz + 8));
        }
        silk_core_scale_vector32(w, f, ltp_cells);
        wk[k] = w[2 * ltp_order + 2];
        rr[k] = e;
        shifts[k] = r;
    }

    int32_t r_max = 0;
    for (int32_t k = 0; k < 4; ++k) {
        r_max = silk_max32(r_max, shifts[k]);
    }

    // The gain is the ratio of weighted energies before and after prediction. Subtracting 2048 (16
    // * 128) removes the ratio's Q16 from the Q7 logarithm, and 3 is roughly the dB per doubling:
    // a ratio of 4 gives 3 * 256 = 768, or 6 dB.
    if (gain_q7 != nullptr) {
        int32_t a = 0;
        int32_t b = 0;
        for (int32_t k = 0; k < 4; ++k) {
            // Brings the subframes to the coarsest shift, with one more bit as headroom for the
            // sum.
            const int32_t sh = 1 + r_max - shifts[k];
            a = silk_add32(a, rshift_any(silk_add32(silk_mulw(rr[k], weights_q15[k]), 1), sh));
            b = silk_add32(b, rshift_any(silk_add32(silk_mulw(res_nrg[k], weights_q15[k]), 1), sh));
        }
        // Both sums floor at 1: a silent frame (every term shifted to 0) has
        // no gain, not the logarithm of 0 (about -51 dB).
        a = silk_max32(a, 1);
        b = silk_max32(b, 1);
        *gain_q7 = 3 * silk_lo16(silk_core_lin2log(silk_core_div_varq(a, b, 16)) - 2048);
    }

    // Smoothing: pull each subframe's tap sum towards the weighted mean.
    int32_t sums[4];
    int32_t a_max = 0;
    int32_t wb = INT32_MIN;
    for (int32_t k = 0; k < 4; ++k) {
        int32_t sum = 0;
        for (int32_t i = 0; i < ltp_order; ++i) {
            sum += taps_q14[k * ltp_order + i];
        }
        sums[k] = sum;
        a_max = silk_max32(a_max, silk_abs32(sum));
        wb = silk_max32(wb, 32 - silk_clz32(wk[k]) + shifts[k] - r_max);
    }
    // Adds shift when the widest weight times the largest tap sum would need too many bits.
    const int32_t extra = silk_max32(0, wb + 32 - silk_clz32(a_max) - 14 - (29 + r_max));
    const int32_t big_m = silk_min32(r_max + extra, 31);
    // Starts above zero, so the mean stays defined when all weights vanish; 262 is about 0.001 in
    // the weights' Q18.
    int32_t den = (262 >> big_m) + 1;
    int32_t num = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t v = rshift_any(wk[k], big_m - shifts[k]);
        den = silk_add32(den, v);
        num = silk_add32(num, silk_lshift32(silk_mulww(v, sums[k]), 2));
    }
    const int32_t mean_q12 = silk_core_div_varq(num, silk_max32(den, 1), 12);

    for (int32_t k = 0; k < 4; ++k) {
        // Undoes the subframe's shift and takes the weight from Q18 to Q16, saturating when that
        // means shifting left.
        const int32_t v = 2 - shifts[k] > 0 ? (wk[k] >> (2 - shifts[k]))
                                            : silk_lshift_sat(wk[k], silk_min32(shifts[k] - 2, 31));
        // The pull is 0.1 / (0.1 + weight) in Q10 times the distance to the mean. A weight of 0
        // gives 1024, the full distance; a weight of 1.0 gives 93, about a tenth.
        const int32_t g = silk_mul32(6710887 / silk_max32(silk_add_sat(6553, v), 1),
                                     silk_lshift_sat(silk_sub_sat(mean_q12, sums[k] >> 2), 4));
        int16_t* tk = taps_q14 + k * ltp_order;
        int32_t delta[ltp_order];
        int32_t delta_sum = 0;
        for (int32_t i = 0; i < ltp_order; ++i) {
            // Larger taps take more of the correction. The floor of 1638 (0.1 in Q14) gives small
            // and negative taps a share and keeps delta_sum at 8190 or more, so the division is
            // defined.
            delta[i] = silk_max32(tk[i], 1638);
            delta_sum += delta[i];
        }
        const int32_t c = g / delta_sum;
        for (int32_t i = 0; i < ltp_order; ++i) {
            const int32_t v2 = silk_add32(tk[i], silk_mulw(silk_lshift_sat(c, 4), delta[i]));
            // Limits the smoothed taps to about -0.98 to 1.71 in Q14, which also makes the
            // narrowing cast exact.
            tk[i] = static_cast<int16_t>(silk_limit32(v2, -16000, 28000));
        }
    }
}
