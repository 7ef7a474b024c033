// Numeric functions of the SILK codec's fixed-point arithmetic.
#include "codecs/silk_codec/silk_fixed.h"

namespace {

// Shifts a value left by h, or right by -h when h is negative (only -1 occurs:
// the magnitude of -2^31 has no headroom bit).
int32_t normalise_by(int32_t v, int h)
{
    return h >= 0 ? silk_lshift32(v, h) : (v >> -h);
}

// Final scaling of the division and the reciprocal: s <= 0 shifts left with
// saturation, 0 < s < 32 shifts right, larger shifts give 0. A left shift of
// 32 or more saturates like a shift of 31 would.
int32_t apply_output_shift(int32_t r, int s)
{
    if (s <= 0) {
        const int left = -s > 31 ? 31 : -s;
        return silk_lshift_sat(r, left);
    }
    if (s < 32) {
        return r >> s;
    }
    return 0;
}

// Coarse reciprocal (2^29 - 1) / hi16(bn), truncating toward zero; bn is
// normalised so the quotient's magnitude lies in 16384..32767.
int32_t coarse_inverse(int32_t bn)
{
    const int32_t d = silk_hi16(bn);
    return d == 0 ? INT32_MAX : (((1 << 29) - 1) / d);
}

const int16_t kSigmoidSlopeQ10[6] = {237, 153, 73, 30, 12, 7};
const int32_t kSigmoidPositive[6] = {16384, 23955, 28861, 31213, 32178, 32548};
const int32_t kSigmoidNegative[6] = {16384, 8812, 3906, 1554, 589, 219};

}  // namespace

int32_t silk_core_sqrt_approx(int32_t x)
{
    if (x <= 0) {
        return 0;
    }
    int32_t lz = 0;
    int32_t frac_q7 = 0;
    silk_core_clz_frac(static_cast<uint32_t>(x), &lz, &frac_q7);
    int32_t y = (lz & 1) ? 32768 : 46214;
    y >>= (lz >> 1);
    return silk_mlaw(y, y, silk_mul16(213, frac_q7));
}

int32_t silk_core_div_varq(int32_t a, int32_t b, int q)
{
    const int ha = silk_clz32(silk_abs32(a)) - 1;
    const int hb = silk_clz32(silk_abs32(b)) - 1;
    int32_t an = normalise_by(a, ha);
    const int32_t bn = normalise_by(b, hb);
    const int32_t inv = silk_lo16(coarse_inverse(bn));
    int32_t r = silk_mulw(an, inv);
    an = silk_sub32(an, silk_lshift32(silk_mulhi(bn, r), 3));
    r = silk_mlaw(r, an, inv);
    return apply_output_shift(r, 29 + ha - hb - q);
}

int32_t silk_core_inverse_varq(int32_t b, int q)
{
    const int hb = silk_clz32(silk_abs32(b)) - 1;
    const int32_t bn = normalise_by(b, hb);
    const int32_t inv = coarse_inverse(bn);
    const int32_t inv16 = silk_lo16(inv);
    int32_t r = silk_lshift32(inv, 16);
    const int32_t err = silk_mul32(-8, silk_mulw(bn, inv16));
    r = silk_mlaww(r, err, inv);
    return apply_output_shift(r, 61 - hb - q);
}

int32_t silk_core_lin2log(int32_t x)
{
    int32_t lz = 0;
    int32_t f = 0;
    silk_core_clz_frac(static_cast<uint32_t>(x), &lz, &f);
    return (31 - lz) * 128 + f + ((f * (128 - f) * 179) >> 16);
}

int32_t silk_core_log2lin(int32_t y)
{
    if (y < 0) {
        return 0;
    }
    if (y >= 3968) {
        // Outside the domain the result would not fit 32 bits.
        return INT32_MAX;
    }
    const int32_t out = 1 << (y >> 7);
    const int32_t f = y & 0x7F;
    const int32_t t = f + ((f * (128 - f) * -174) >> 16);
    if (y < 2048) {
        return out + ((out * t) >> 7);
    }
    return out + (out >> 7) * t;
}

int32_t silk_core_sigmoid(int32_t x)
{
    if (x >= 0) {
        if (x >= 192) {
            return 32767;
        }
        const int i = x >> 5;
        return kSigmoidPositive[i] + kSigmoidSlopeQ10[i] * (x & 31);
    }
    const int32_t m = silk_abs32(x);
    if (m >= 192 || m < 0) {
        return 0;
    }
    const int i = m >> 5;
    return kSigmoidNegative[i] - kSigmoidSlopeQ10[i] * (m & 31);
}

// Samples are paired by index, (x[0], x[1]), (x[2], x[3]) ..., whatever the
// address of the vector, so the result never depends on memory layout.
void silk_core_sum_squares(const int16_t* x, int32_t n, int32_t* energy, int32_t* shift)
{
    uint32_t e = 0;
    int s = 0;
    int32_t i = 0;
    for (; i + 1 < n; i += 2) {
        e += static_cast<uint32_t>(x[i] * x[i]) + static_cast<uint32_t>(x[i + 1] * x[i + 1]);
        if (e & 0x80000000u) {
            e >>= 2;
            s = 2;
            i += 2;
            break;
        }
    }
    for (; i + 1 < n; i += 2) {
        const uint32_t pair = static_cast<uint32_t>(x[i] * x[i]) +
                              static_cast<uint32_t>(x[i + 1] * x[i + 1]);
        e += pair >> s;
        if (e & 0x80000000u) {
            e >>= 2;
            s += 2;
        }
    }
    if (i < n) {
        e += static_cast<uint32_t>(x[i] * x[i]) >> s;
    }
    if (e & 0xC0000000u) {
        e >>= 2;
        s += 2;
    }
    *energy = static_cast<int32_t>(e);
    *shift = s;
}

int32_t silk_core_inner_product(const int16_t* a, const int16_t* b, int32_t n)
{
    return silk_core_dot_wrap(a, b, n);
}

int64_t silk_core_inner_product64(const int16_t* a, const int16_t* b, int32_t n)
{
    // Each product fits 32 bits (at most 2^30); pairs of them are widened
    // and summed in four 64-bit lanes, eight products at a time.
    int64_t lane[4] = {0, 0, 0, 0};
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        int32_t p[8];
        for (int32_t j = 0; j < 8; ++j) {
            p[j] = a[i + j] * b[i + j];
        }
        for (int32_t j = 0; j < 4; ++j) {
            lane[j] += static_cast<int64_t>(p[2 * j]) + p[2 * j + 1];
        }
    }
    int64_t sum = lane[0] + lane[1] + lane[2] + lane[3];
    for (; i < n; ++i) {
        sum += static_cast<int64_t>(a[i] * b[i]);
    }
    return sum;
}

int16_t silk_core_max_abs(const int16_t* x, int32_t n)
{
    if (n <= 0) {
        return 0;
    }
    int32_t best = 0;
    int32_t best_square = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t sq = x[i] * x[i];
        if (sq > best_square) {
            best_square = sq;
            best = i;
        }
    }
    if (best_square > 1073676288) {
        return 32767;
    }
    return static_cast<int16_t>(x[best] < 0 ? -x[best] : x[best]);
}

void silk_core_scale_copy(int16_t* out, const int16_t* in, int32_t gain_q16, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(silk_mulw(gain_q16, in[i])));
    }
}
