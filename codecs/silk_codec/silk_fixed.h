// Fixed-point arithmetic of the SILK codec.
//
// Every value is an integer with a stated binary scale: a value in Qn stands
// for value * 2^n. Samples and coefficients are 16-bit, accumulators 32-bit.
// 32-bit sums and products wrap modulo 2^32 unless an operation saturates;
// right shifts of signed values are arithmetic (round toward minus infinity).
//
// C++ leaves signed overflow and left shifts of negative values undefined, so
// every wrapping step below is done on unsigned words and converted back. The
// results are the same in every build, with or without sanitizers.
//
// On x86-64 the costly loops also have AVX2 forms, chosen at run time and
// giving the same results as the plain ones; a build with SILK_SCALAR_ONLY
// has the plain loops alone.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
// Whether the processor runs AVX2; asked once for the whole codec.
inline bool silk_cpu_has_avx2()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// ---------------------------------------------------------------------------
// Wrapping helpers (two's complement, modulo 2^32 / 2^64)
// ---------------------------------------------------------------------------

inline int32_t silk_add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t silk_sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t silk_mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t silk_neg32(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Left shift that wraps (s in 0..31).
inline int32_t silk_lshift32(int32_t a, int s)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

inline int64_t silk_add64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Left shift of a 64-bit value that wraps (s in 0..63).
inline int64_t silk_lshift64(int64_t a, int s)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) << s);
}

// Magnitude; -2^31 is left as it is.
inline int32_t silk_abs32(int32_t a)
{
    return a < 0 ? silk_neg32(a) : a;
}

inline int32_t silk_min32(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t silk_max32(int32_t a, int32_t b) { return a > b ? a : b; }

// a limited to lo..hi (lo <= hi).
inline int32_t silk_limit32(int32_t a, int32_t lo, int32_t hi)
{
    return a < lo ? lo : (a > hi ? hi : a);
}

// lo16(x): the signed value of the low 16 bits; hi16(x): x >> 16.
inline int32_t silk_lo16(int32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x)); }
inline int32_t silk_hi16(int32_t x) { return x >> 16; }

// ---------------------------------------------------------------------------
// Arithmetic operations
// ---------------------------------------------------------------------------

// lo16(a) * lo16(b); never overflows.
inline int32_t silk_mul16(int32_t a, int32_t b)
{
    return silk_lo16(a) * silk_lo16(b);
}

inline int32_t silk_mla16(int32_t c, int32_t a, int32_t b)
{
    return silk_add32(c, silk_mul16(a, b));
}

// floor(a * lo16(b) / 2^16). The 64-bit product gives exactly the value of
// hi16(a) * lo16(b) + floor((a & 0xFFFF) * lo16(b) / 2^16); it fits 32 bits.
inline int32_t silk_mulw(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * silk_lo16(b)) >> 16);
}

inline int32_t silk_mlaw(int32_t c, int32_t a, int32_t b)
{
    return silk_add32(c, silk_mulw(a, b));
}

// floor(a * hi16(b) / 2^16).
inline int32_t silk_mulwt(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * silk_hi16(b)) >> 16);
}

inline int32_t silk_mlawt(int32_t c, int32_t a, int32_t b)
{
    return silk_add32(c, silk_mulwt(a, b));
}

// floor(a * b / 2^16) for the full 32-bit b, low 32 bits kept. Equal to
// silk_mulw(a, b) + a * silk_rshift_round(b, 16) taken modulo 2^32.
inline int32_t silk_mulww(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(
        static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> 16)));
}

inline int32_t silk_mlaww(int32_t c, int32_t a, int32_t b)
{
    return silk_add32(c, silk_mulww(a, b));
}

// floor(a * b / 2^32): the top word of the 64-bit product.
inline int32_t silk_mulhi(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// floor((a + 2^(s-1)) / 2^s) without overflow; halves round upward.
// s = 0 returns a unchanged.
inline int32_t silk_rshift_round(int32_t a, int s)
{
    if (s <= 0) {
        return a;
    }
    if (s == 1) {
        return (a >> 1) + (a & 1);
    }
    return ((a >> (s - 1)) + 1) >> 1;
}

inline int64_t silk_rshift_round64(int64_t a, int s)
{
    if (s <= 0) {
        return a;
    }
    if (s == 1) {
        return (a >> 1) + (a & 1);
    }
    return ((a >> (s - 1)) + 1) >> 1;
}

inline int16_t silk_sat16(int32_t a)
{
    return static_cast<int16_t>(a > 32767 ? 32767 : (a < -32768 ? -32768 : a));
}

inline int32_t silk_sat32(int64_t a)
{
    return static_cast<int32_t>(a > INT32_MAX ? INT32_MAX : (a < INT32_MIN ? INT32_MIN : a));
}

// a clamped to (-2^31 >> s) .. ((2^31 - 1) >> s), then shifted left by s
// (s in 0..31); the result never wraps.
inline int32_t silk_lshift_sat(int32_t a, int s)
{
    const int32_t lo = INT32_MIN >> s;
    const int32_t hi = INT32_MAX >> s;
    return silk_lshift32(silk_limit32(a, lo, hi), s);
}

inline int32_t silk_add_sat(int32_t a, int32_t b)
{
    return silk_sat32(static_cast<int64_t>(a) + b);
}

inline int32_t silk_sub_sat(int32_t a, int32_t b)
{
    return silk_sat32(static_cast<int64_t>(a) - b);
}

// Leading zero bits of a 16-bit pattern: 0..16, 16 for zero.
inline int32_t silk_core_clz16(int32_t x16)
{
    const uint32_t v = static_cast<uint16_t>(x16);
    return v == 0 ? 16 : __builtin_clz(v) - 16;
}

// Leading zero bits of the 32-bit pattern x: 0..32, 32 for zero.
inline int32_t silk_clz32(int32_t x)
{
    const uint32_t v = static_cast<uint32_t>(x);
    return v == 0 ? 32 : __builtin_clz(v);
}

// Leading zero bits of a 64-bit value given as low and high word; 64 for zero.
inline int32_t silk_core_clz64(uint32_t low, uint32_t high)
{
    return high != 0 ? silk_clz32(static_cast<int32_t>(high))
                     : 32 + silk_clz32(static_cast<int32_t>(low));
}

inline int32_t silk_core_clz64(int64_t x)
{
    const uint64_t v = static_cast<uint64_t>(x);
    return silk_core_clz64(static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
}

// lz = leading zeros of x; frac_q7 = the 7 bits after the leading one bit
// (zero bits where x has fewer).
inline void silk_core_clz_frac(uint32_t x, int32_t* lz, int32_t* frac_q7)
{
    const int32_t z = silk_clz32(static_cast<int32_t>(x));
    const unsigned rot = static_cast<unsigned>(24 - z) & 31u;
    const uint32_t r = rot == 0 ? x : ((x >> rot) | (x << (32u - rot)));
    *lz = z;
    *frac_q7 = static_cast<int32_t>(r & 0x7F);
}

// acc[n] = sum over j < order of b[j] * x[n - 1 - j] for n = 0 .. count - 1,
// 32-bit wrapping (x has `order` samples of history before it). The sums run
// over eight outputs at a time, one coefficient after the other.
inline void silk_core_fir_wrap(int32_t* acc, const int16_t* x, const int16_t* b, int32_t order, int32_t count)
{
    int32_t n = 0;
    for (; n + 8 <= count; n += 8) {
        uint32_t lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (int32_t j = 0; j < order; ++j) {
            const int32_t c = b[j];
            const int16_t* src = x + n - 1 - j;
            for (int32_t k = 0; k < 8; ++k) {
                lane[k] += static_cast<uint32_t>(src[k] * c);
            }
        }
        for (int32_t k = 0; k < 8; ++k) {
            acc[n + k] = static_cast<int32_t>(lane[k]);
        }
    }
    for (; n < count; ++n) {
        uint32_t sum = 0;
        for (int32_t j = 0; j < order; ++j) {
            sum += static_cast<uint32_t>(x[n - 1 - j] * b[j]);
        }
        acc[n] = static_cast<int32_t>(sum);
    }
}

// The same sums as silk_core_fir_wrap (the same values), sixteen outputs at a
// time with paired multiply-adds where the processor has AVX2 and the order is
// even; elsewhere silk_core_fir_wrap itself.
void silk_core_fir_wrap_fast(int32_t* acc, const int16_t* x, const int16_t* b, int32_t order, int32_t count);

// ---------------------------------------------------------------------------
// Numeric functions (silk_fixed.cpp)
// ---------------------------------------------------------------------------

// Approximate square root; x <= 0 gives 0. A value in Q(2k) gives its root in Qk.
int32_t silk_core_sqrt_approx(int32_t x);

namespace silk_fixed_detail {

// Shifts a value left by h, or right by -h when h is negative (only -1 occurs:
// the magnitude of -2^31 has no headroom bit).
inline int32_t normalise_by(int32_t v, int h)
{
    return h >= 0 ? silk_lshift32(v, h) : (v >> -h);
}

// Final scaling of the division and the reciprocal: s <= 0 shifts left with
// saturation, 0 < s < 32 shifts right, larger shifts give 0. A left shift of
// 32 or more saturates like a shift of 31 would.
inline int32_t apply_output_shift(int32_t r, int s)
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
inline int32_t coarse_inverse(int32_t bn)
{
    const int32_t d = silk_hi16(bn);
    return d == 0 ? INT32_MAX : (((1 << 29) - 1) / d);
}

}  // namespace silk_fixed_detail

// Approximately (a * 2^q) / b for a non-zero b and q >= 0. (Inline: the
// analysis calls it in its inner loops.)
inline int32_t silk_core_div_varq(int32_t a, int32_t b, int q)
{
    using namespace silk_fixed_detail;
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

// Approximately 2^q / b for a non-zero b and q > 0.
inline int32_t silk_core_inverse_varq(int32_t b, int q)
{
    using namespace silk_fixed_detail;
    const int hb = silk_clz32(silk_abs32(b)) - 1;
    const int32_t bn = normalise_by(b, hb);
    const int32_t inv = coarse_inverse(bn);
    const int32_t inv16 = silk_lo16(inv);
    int32_t r = silk_lshift32(inv, 16);
    const int32_t err = silk_mul32(-8, silk_mulw(bn, inv16));
    r = silk_mlaww(r, err, inv);
    return apply_output_shift(r, 61 - hb - q);
}

// Approximately 128 * log2(x) (Q7) for positive x; 0 gives -128.
int32_t silk_core_lin2log(int32_t x);

// Approximately 2^(y / 128) for y in Q7; y < 0 gives 0. y must stay below 3968.
int32_t silk_core_log2lin(int32_t y);

// Approximately 1 / (1 + e^-x) in Q15 (0..32767) for x in Q5.
int32_t silk_core_sigmoid(int32_t x);

// Sum of squares of x[0..n-1] with automatic scaling: the sum is about
// *energy * 2^*shift; *shift is even and *energy keeps two leading zero bits.
void silk_core_sum_squares(const int16_t* x, int32_t n, int32_t* energy, int32_t* shift);

// Sum of a[i] * b[i], 32-bit wrapping.
int32_t silk_core_inner_product(const int16_t* a, const int16_t* b, int32_t n);

// The same sum, inline: blocks of eight products in eight wrapping lanes (a
// form the compiler turns into vector multiply-adds), then the tail. A sum
// modulo 2^32 does not depend on the order of its terms.
inline int32_t silk_core_dot_wrap(const int16_t* a, const int16_t* b, int32_t n)
{
    uint32_t lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int32_t j = 0; j < 8; ++j) {
            lane[j] += static_cast<uint32_t>(a[i + j] * b[i + j]);
        }
    }
    uint32_t sum = 0;
    for (; i < n; ++i) {
        sum += static_cast<uint32_t>(a[i] * b[i]);
    }
    for (int32_t j = 0; j < 8; ++j) {
        sum += lane[j];
    }
    return static_cast<int32_t>(sum);
}

// Sum of a[i] * b[i] in 64 bits.
int64_t silk_core_inner_product64(const int16_t* a, const int16_t* b, int32_t n);

// Largest magnitude of x[0..n-1], at most 32767; 0 for n = 0.
int16_t silk_core_max_abs(const int16_t* x, int32_t n);

// out[i] = low 16 bits of silk_mulw(gain_q16, in[i]) (no saturation).
void silk_core_scale_copy(int16_t* out, const int16_t* in, int32_t gain_q16, int32_t n);
