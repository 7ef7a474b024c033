// Numeric functions of the SILK codec's fixed-point arithmetic.
#include "codecs/silk_codec/silk_fixed.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#define SILK_FIR_AVX2 1
#endif

namespace {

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
#if defined(SILK_FIR_AVX2)
namespace {

// The exact sum of squares, sixteen at a time: a multiply-add of two squares
// lies in 0 .. 2^31, an unsigned word, widened into four 64-bit lanes.
__attribute__((target("avx2"))) uint64_t sum_squares64_avx2(const int16_t* x, int32_t n)
{
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i pairs = _mm256_madd_epi16(v, v);
        acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(pairs)));
        acc = _mm256_add_epi64(acc, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(pairs, 1)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < n; ++i) {
        sum += static_cast<uint64_t>(x[i] * x[i]);
    }
    return sum;
}

}  // namespace
#endif

void silk_core_sum_squares(const int16_t* x, int32_t n, int32_t* energy, int32_t* shift)
{
#if defined(SILK_FIR_AVX2)
    // A sum below 2^31 never takes the loop's scaling steps below: the result
    // is the sum itself, or a quarter of it with a shift of 2 above 2^30.
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && n >= 16) {
        const uint64_t total = sum_squares64_avx2(x, n);
        if (total < 0x80000000u) {
            const bool large = (total & 0xC0000000u) != 0;
            *energy = static_cast<int32_t>(large ? total >> 2 : total);
            *shift = large ? 2 : 0;
            return;
        }
    }
#endif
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

#if defined(SILK_FIR_AVX2)
namespace {

// Sixteen products at a time in multiply-adds, then eight, then one by one;
// every sum is taken modulo 2^32, where a pair sum of 2^31 wrapping to -2^31
// is the same value.
__attribute__((target("avx2"))) int32_t inner_product_avx2(const int16_t* a, const int16_t* b, int32_t n)
{
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(va, vb));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    if (i + 8 <= n) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        s = _mm_add_epi32(s, _mm_madd_epi16(va, vb));
        i += 8;
    }
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    for (; i < n; ++i) {
        sum += static_cast<uint32_t>(a[i] * b[i]);
    }
    return static_cast<int32_t>(sum);
}

}  // namespace
#endif

int32_t silk_core_inner_product(const int16_t* a, const int16_t* b, int32_t n)
{
#if defined(SILK_FIR_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && n >= 16) {
        return inner_product_avx2(a, b, n);
    }
#endif
    return silk_core_dot_wrap(a, b, n);
}

#if defined(SILK_FIR_AVX2)
namespace {

// Sixteen products at a time: a multiply-add of two products lies in
// -2^31 + 2^16 .. 2^31, which 32 bits hold once 2^16 is taken off (the
// 2^16 of every pair is added back at the end); those are summed in four
// 64-bit lanes. Returns the count of samples done.
__attribute__((target("avx2"))) int32_t inner_product64_avx2(const int16_t* a, const int16_t* b, int32_t n,
                                                             int64_t* sum)
{
    const __m256i offset = _mm256_set1_epi32(65536);
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i pairs = _mm256_sub_epi32(_mm256_madd_epi16(va, vb), offset);
        acc = _mm256_add_epi64(acc, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs)));
        acc = _mm256_add_epi64(acc, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1)));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    *sum = lanes[0] + lanes[1] + lanes[2] + lanes[3] + static_cast<int64_t>(i / 2) * 65536;
    return i;
}

}  // namespace
#endif

int64_t silk_core_inner_product64(const int16_t* a, const int16_t* b, int32_t n)
{
#if defined(SILK_FIR_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && n >= 16) {
        int64_t sum = 0;
        const int32_t done = inner_product64_avx2(a, b, n, &sum);
        for (int32_t i = done; i < n; ++i) {
            sum += static_cast<int64_t>(a[i] * b[i]);
        }
        return sum;
    }
#endif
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

#if defined(SILK_FIR_AVX2)
namespace {

// The largest |x[i]| is the magnitude of the first largest square; only
// -32768 squares above 32767^2. Sixteen magnitudes at a time, unsigned (the
// magnitude of -32768 is 32768), then limited to 32767.
__attribute__((target("avx2"))) int16_t max_abs_avx2(const int16_t* x, int32_t n)
{
    __m256i best = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        best = _mm256_max_epu16(best, _mm256_abs_epi16(v));
    }
    __m128i m = _mm_max_epu16(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
    m = _mm_max_epu16(m, _mm_srli_si128(m, 8));
    m = _mm_max_epu16(m, _mm_srli_si128(m, 4));
    m = _mm_max_epu16(m, _mm_srli_si128(m, 2));
    int32_t a = _mm_extract_epi16(m, 0);
    for (; i < n; ++i) {
        const int32_t v = x[i] < 0 ? -x[i] : x[i];
        a = v > a ? v : a;
    }
    return static_cast<int16_t>(a > 32767 ? 32767 : a);
}

}  // namespace
#endif

int16_t silk_core_max_abs(const int16_t* x, int32_t n)
{
    if (n <= 0) {
        return 0;
    }
#if defined(SILK_FIR_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && n >= 16) {
        return max_abs_avx2(x, n);
    }
#endif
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

#if defined(SILK_FIR_AVX2)
namespace {

// Outputs n .. n + 15 take, for each tap pair (j, j + 1), the products of
// x[n + k - 1 - j] and x[n + k - 2 - j] with b[j] and b[j + 1] in one
// multiply-add: the samples interleaved in 16-bit pairs (unpacking works per
// 128-bit half, so one sum holds outputs 0-3 and 8-11, the other 4-7 and
// 12-15). A pair sum wraps only where the true sum is 2^31, which is the same
// value modulo 2^32; all sums are taken modulo 2^32.
__attribute__((target("avx2"))) int32_t fir_wrap_avx2(int32_t* acc, const int16_t* x, const int16_t* b,
                                                      int32_t order, int32_t count)
{
    __m256i taps[8];
    for (int32_t j = 0; j < order; j += 2) {
        const uint32_t pair = static_cast<uint16_t>(b[j]) | (static_cast<uint32_t>(static_cast<uint16_t>(b[j + 1])) << 16);
        taps[j >> 1] = _mm256_set1_epi32(static_cast<int32_t>(pair));
    }
    int32_t n = 0;
    for (; n + 16 <= count; n += 16) {
        __m256i lo = _mm256_setzero_si256();
        __m256i hi = _mm256_setzero_si256();
        for (int32_t j = 0; j < order; j += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + n - 1 - j));
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + n - 2 - j));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, p), taps[j >> 1]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, p), taps[j >> 1]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + n), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + n + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return n;
}

}  // namespace
#endif

void silk_core_fir_wrap_fast(int32_t* acc, const int16_t* x, const int16_t* b, int32_t order, int32_t count)
{
    int32_t n = 0;
#if defined(SILK_FIR_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && order > 0 && order <= 16 && (order & 1) == 0) {
        n = fir_wrap_avx2(acc, x, b, order, count);
    }
#endif
    if (n < count) {
        silk_core_fir_wrap(acc + n, x + n, b, order, count - n);
    }
}
