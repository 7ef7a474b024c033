// Fixed-point arithmetic of the SILK codec.
#include "codecs/silk_codec/silk_fixed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Deterministic 32-bit values spread over the whole range.
std::vector<int32_t> spread_values()
{
    // Values at which the arithmetic changes its behaviour: the ends of the 16-bit and 32-bit
    // ranges, 46341 as the smallest number whose square passes 2^31, and 0x7FFF8000, whose low
    // half is negative as a signed number and whose high half rounds up to 32768.
    std::vector<int32_t> v = {0, 1, -1, 2, -2, 32767, -32768, 32768, 65535, 65536, -65536,
                              INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 0x12345678,
                              -0x12345678, 0x7FFF8000, 46341, -46341};
    uint32_t s = 12345;
    for (int i = 0; i < 300; ++i) {
        s = s * 1664525u + 1013904223u;
        // The shift of 0 to 23 bits varies the magnitude, from full 32-bit values down to -256 to
        // 255, and keeps the sign.
        v.push_back(static_cast<int32_t>(s) >> (i % 24));
    }
    return v;
}

// The low half read as a signed number: 40000 becomes -25536.
int32_t lo16(int32_t x) { return static_cast<int16_t>(x & 0xFFFF); }

// The operations computed the long way, on 64-bit values.
int32_t ref_mulw(int32_t a, int32_t b)
{
    // a * lo16(b) / 65536 rounded down, built from the two halves of a. For a = 98304 and b = 3
    // the high half gives 1 * 3 and the low half 98304 >> 16 = 1, together 4 for a true 4.5.
    return (a >> 16) * lo16(b) + static_cast<int32_t>((static_cast<int64_t>(a & 0xFFFF) * lo16(b)) >> 16);
}

int32_t ref_mulww(int32_t a, int32_t b)
{
    // The high half of b is rounded because ref_mulw takes the low half as signed, and the two
    // must add up to b again: 40000 is 1 * 65536 - 25536.
    const int64_t rr = (static_cast<int64_t>(b) + 32768) >> 16;
    // Added as unsigned numbers, so that a result beyond 32 bits wraps in a defined way.
    return static_cast<int32_t>(static_cast<uint32_t>(ref_mulw(a, b)) +
                                static_cast<uint32_t>(static_cast<int64_t>(a) * rr));
}

TEST(SilkFixed, MultipliesMatchTheirLongForm)
{
    const std::vector<int32_t> v = spread_values();
    // Every value meets every other in both orders, since the operands are treated differently:
    // 320 values make 102400 pairs.
    for (int32_t a : v) {
        for (int32_t b : v) {
            ASSERT_EQ(silk_mulw(a, b), ref_mulw(a, b)) << a << " " << b;
            // This form takes the upper half of b as its factor.
            ASSERT_EQ(silk_mulwt(a, b), ref_mulw(a, b >> 16)) << a << " " << b;
            ASSERT_EQ(silk_mulww(a, b), ref_mulww(a, b)) << a << " " << b;
            ASSERT_EQ(silk_mulhi(a, b), static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32));
            ASSERT_EQ(silk_mul16(a, b), lo16(a) * lo16(b));
        }
    }
    // Accumulating forms wrap.
    EXPECT_EQ(silk_mla16(INT32_MAX, 1, 1), INT32_MIN);
    // 65536 stands for 1.0 in the first factor, so the product is 1 and the sum steps over the top
    // of the range.
    EXPECT_EQ(silk_mlaw(INT32_MAX, 65536, 1), INT32_MIN);
    // The product is -1, which wraps the other way, from the lowest value to the highest.
    EXPECT_EQ(silk_mlaww(INT32_MIN, -65536, 1), INT32_MAX);
    EXPECT_EQ(silk_mlawt(0, 65536, 3 << 16), 3);
}

TEST(SilkFixed, RoundingShiftSaturationAndLeadingZeros)
{
    struct Shift {
        int32_t a;
        int s;
        int32_t expected;
    };
    // Halves round upwards for both signs: 2.5 gives 3 and -2.5 gives -2, while -1.75 gives -2.
    // INT32_MAX shows that the rounding may not overflow on the way, and a shift of 0 has to
    // return the value as it is.
    const Shift shifts[] = {
        {5, 1, 3},    {-5, 1, -2},   {4, 1, 2},    {3, 2, 1},  {-6, 2, -1},
        {-7, 2, -2},  {INT32_MAX, 1, 1 << 30},    {INT32_MAX, 16, 32768},
        {INT32_MIN, 16, -32768},     {INT32_MIN, 31, -1},       {7, 0, 7},
    };
    for (const Shift& c : shifts) {
        EXPECT_EQ(silk_rshift_round(c.a, c.s), c.expected) << c.a << " >> " << c.s;
    }

    EXPECT_EQ(silk_sat16(40000), 32767);
    EXPECT_EQ(silk_sat16(-40000), -32768);
    EXPECT_EQ(silk_sat16(-123), -123);
    EXPECT_EQ(silk_add_sat(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(silk_add_sat(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(silk_sub_sat(INT32_MIN, 1), INT32_MIN);
    EXPECT_EQ(silk_sub_sat(INT32_MAX, -1), INT32_MAX);
    EXPECT_EQ(silk_sub_sat(5, 7), -2);
    EXPECT_EQ(silk_lshift_sat(3, 4), 48);
    // The value is limited before it is shifted, so the low 12 bits come out as zero: the result
    // is 2147479552 and not INT32_MAX.
    EXPECT_EQ(silk_lshift_sat(1 << 20, 12), (INT32_MAX >> 12) << 12);
    // The lower limit is a multiple of 4096, so here INT32_MIN itself is reached.
    EXPECT_EQ(silk_lshift_sat(-(1 << 20), 12), INT32_MIN);
    EXPECT_EQ(silk_lshift_sat(-1, 31), INT32_MIN);

    struct Clz {
        int32_t x;
        int32_t expected;
    };
    // Zero has no leading one to find and must count as 32; a negative number has its top bit set
    // and gives 0.
    const Clz clz[] = {{0, 32}, {1, 31}, {0x8000, 16}, {0x10000, 15}, {-1, 0}, {INT32_MAX, 1}};
    for (const Clz& c : clz) {
        EXPECT_EQ(silk_clz32(c.x), c.expected) << c.x;
    }
    EXPECT_EQ(silk_core_clz16(0), 16);
    EXPECT_EQ(silk_core_clz16(1), 15);
    EXPECT_EQ(silk_core_clz16(0x8000), 0);
    EXPECT_EQ(silk_core_clz64(0u, 0u), 64);
    // The low word comes first and the high word second: a 1 in the low word has 63 zeros above
    // it, in the high word 31.
    EXPECT_EQ(silk_core_clz64(1u, 0u), 63);
    EXPECT_EQ(silk_core_clz64(0u, 1u), 31);
    EXPECT_EQ(silk_core_clz64(static_cast<int64_t>(1) << 40), 23);

    struct Frac {
        uint32_t x;
        int32_t lz;
        int32_t frac;
    };
    // The fraction is the seven bits after the leading one. 3 is binary 11, so the one behind the
    // leader gives 64 of 128; 0x1FF has eight ones there, of which the upper seven give 127.
    const Frac fracs[] = {{1, 31, 0}, {3, 30, 64}, {0xFFFFFFFFu, 0, 127}, {0, 32, 0},
                          {0x180, 23, 64}, {0x1FF, 23, 127}};
    for (const Frac& c : fracs) {
        // Set to -1, which no case expects, so a result that is not written is noticed.
        int32_t lz = -1;
        int32_t frac = -1;
        silk_core_clz_frac(c.x, &lz, &frac);
        EXPECT_EQ(lz, c.lz) << c.x;
        EXPECT_EQ(frac, c.frac) << c.x;
    }
}

TEST(SilkFixed, SquareRootLogAndExp)
{
    EXPECT_EQ(silk_core_sqrt_approx(0), 0);
    EXPECT_EQ(silk_core_sqrt_approx(-5), 0);
    EXPECT_EQ(silk_core_sqrt_approx(1), 1);
    EXPECT_EQ(silk_core_sqrt_approx(65536), 256);
    EXPECT_EQ(silk_core_sqrt_approx(1 << 30), 32768);
    for (int32_t x = 100; x < INT32_MAX / 3; x = x * 3 + 7) {
        const double truth = std::sqrt(static_cast<double>(x));
        // The extra 2 is for small inputs: the root of 100 is 10, where 3 % would allow only 0.3.
        EXPECT_NEAR(silk_core_sqrt_approx(x), truth, truth * 0.03 + 2) << x;
    }

    // The logarithm counts 128 steps per doubling. Zero has 32 leading zeros and comes out one
    // doubling below 1, at (31 - 32) * 128 = -128.
    EXPECT_EQ(silk_core_lin2log(0), -128);
    EXPECT_EQ(silk_core_lin2log(1), 0);
    EXPECT_EQ(silk_core_lin2log(2), 128);
    // 128 times the binary logarithm of 3 is 202.9.
    EXPECT_EQ(silk_core_lin2log(3), 203);
    EXPECT_EQ(silk_core_lin2log(INT32_MAX), 30 * 128 + 127 + 0);

    EXPECT_EQ(silk_core_log2lin(-1), 0);
    EXPECT_EQ(silk_core_log2lin(0), 1);
    EXPECT_EQ(silk_core_log2lin(128), 2);
    // 2176 is 17 * 128, so the result is 2^17.
    EXPECT_EQ(silk_core_log2lin(2176), 131072);
    EXPECT_EQ(silk_core_log2lin(3967), 2130706432);
    // Ends below 31 * 128, where the true value would be 2^31. The odd step of 97 gives a
    // different fraction of a doubling each time.
    for (int32_t y = 0; y < 3968; y += 97) {
        const double truth = std::pow(2.0, y / 128.0);
        EXPECT_NEAR(silk_core_log2lin(y), truth, truth * 0.01 + 1) << y;
        // Where the result has enough bits the two approximations undo each
        // other closely.
        if (y >= 1024) {
            EXPECT_NEAR(silk_core_lin2log(silk_core_log2lin(y)), y, 4) << y;
        }
    }
}

TEST(SilkFixed, DivisionAndReciprocalWithOutputScale)
{
    struct Div {
        int32_t a;
        int32_t b;
        int q;
    };
    const Div divs[] = {{1, 3, 16},     {100, 7, 0},        {-100, 7, 8},   {12345, -678, 10},
                        {1 << 20, 3, 5}, {INT32_MAX, 65536, 0}, {-1, 1000, 30}, {INT32_MIN, 3, 0}};
    for (const Div& c : divs) {
        // The quotient is scaled by 2^q: 1 / 3 with q = 16 is 21845.3. The results of this table
        // all fit in 32 bits, so saturation plays no part in it.
        const double truth = static_cast<double>(c.a) * std::ldexp(1.0, c.q) / c.b;
        EXPECT_NEAR(silk_core_div_varq(c.a, c.b, c.q), truth, std::fabs(truth) * 1e-4 + 1)
            << c.a << " / " << c.b << " q" << c.q;
    }
    // An output shift of 32 or more gives 0.
    EXPECT_EQ(silk_core_div_varq(1, INT32_MAX, 0), 0);
    // Too large for the scale: saturates to what the final shift can reach.
    EXPECT_EQ(silk_core_div_varq(INT32_MAX, 1, 8), (INT32_MAX >> 9) << 9);
    // INT32_MIN is a multiple of 512, so the negative side reaches the end of the range, while the
    // positive one stops at 2147483136.
    EXPECT_EQ(silk_core_div_varq(INT32_MIN + 1, 1, 8), INT32_MIN);

    struct Inv {
        int32_t b;
        int q;
    };
    const Inv invs[] = {{3, 16}, {65536, 32}, {1, 16}, {-7, 20}, {1000, 40}, {123456, 46}};
    for (const Inv& c : invs) {
        const double truth = std::ldexp(1.0, c.q) / c.b;
        EXPECT_NEAR(silk_core_inverse_varq(c.b, c.q), truth, std::fabs(truth) * 1e-4 + 1)
            << c.b << " q" << c.q;
    }
    // 2 / INT32_MAX is far below 1 and leaves nothing.
    EXPECT_EQ(silk_core_inverse_varq(INT32_MAX, 1), 0);
    // 2^40 does not fit in 32 bits, so the result stops at the highest value with its low nine
    // bits clear.
    EXPECT_EQ(silk_core_inverse_varq(1, 40), (INT32_MAX >> 9) << 9);
}

TEST(SilkFixed, Sigmoid)
{
    struct Point {
        int32_t x;
        int32_t expected;
    };
    // The input counts 32 steps per unit and the output takes 32768 as one: sigmoid(1) = 0.731
    // gives 23955 at 32. From 192 on, which is 6.0, the curve is flat. INT32_MIN is in the table
    // because its sign cannot be turned within 32 bits.
    const Point points[] = {{0, 16384},   {191, 32765}, {192, 32767}, {1000, 32767}, {-192, 0},
                            {-1000, 0},   {-1, 16147},  {32, 23955},  {-32, 8812},   {-191, 219 - 7 * 31},
                            {INT32_MIN, 0}};
    for (const Point& p : points) {
        EXPECT_EQ(silk_core_sigmoid(p.x), p.expected) << p.x;
    }
}

TEST(SilkFixed, EnergyWithAutomaticScaling)
{
    int32_t energy = -1;
    int32_t shift = -1;
    // With a length of 0 the pointer may not be read, and both results still have to be set.
    silk_core_sum_squares(nullptr, 0, &energy, &shift);
    EXPECT_EQ(energy, 0);
    EXPECT_EQ(shift, 0);

    const int16_t small[] = {1, 2, 3};
    // An odd length, so one sample is left over after the pairs: 1 + 4 + 9.
    silk_core_sum_squares(small, 3, &energy, &shift);
    EXPECT_EQ(energy, 14);
    EXPECT_EQ(shift, 0);

    // Long enough to pass 2^31: the shift grows, the energy keeps two
    // leading zero bits, and energy * 2^shift stays close to the true sum.
    for (int n : {3, 2001, 2002, 5000}) {
        std::vector<int16_t> loud(n, 32767);
        // The square of -32768 is 2^30, the largest a sample can have. Three loud samples already
        // pass 2^31 and need scaling.
        loud[0] = -32768;
        silk_core_sum_squares(loud.data(), n, &energy, &shift);
        // Scaling is done by quarters, so the shift grows by two at a time.
        EXPECT_EQ(shift % 2, 0);
        EXPECT_GE(energy, 0);
        EXPECT_LT(energy, 1 << 30);
        const double truth = (n - 1) * 32767.0 * 32767.0 + 32768.0 * 32768.0;
        EXPECT_NEAR(std::ldexp(energy, shift), truth, truth * 0.002) << n;
    }

    // Pairs are formed by index: the same values give the same result from
    // an odd address.
    std::vector<int16_t> buf(3001);
    for (size_t i = 0; i < buf.size(); ++i) {
        // The factor is odd, so the remainders do not repeat within the buffer and the samples
        // spread over the whole 16-bit range.
        buf[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    }
    std::vector<int16_t> shifted(buf.size() + 1);
    // Moved by one sample, or two bytes, so the same values lie at a different alignment.
    std::copy(buf.begin(), buf.end(), shifted.begin() + 1);
    int32_t e2 = 0;
    int32_t s2 = 0;
    silk_core_sum_squares(buf.data(), 3000, &energy, &shift);
    silk_core_sum_squares(shifted.data() + 1, 3000, &e2, &s2);
    EXPECT_EQ(energy, e2);
    EXPECT_EQ(shift, s2);
}

TEST(SilkFixed, InnerProductsMaxAbsAndScaledCopy)
{
    const int16_t m[] = {-32768, -32768, -32768};
    EXPECT_EQ(silk_core_inner_product(m, m, 3), -1073741824);  // 3 * 2^30 wraps
    EXPECT_EQ(silk_core_inner_product64(m, m, 3), 3221225472LL);
    const int16_t a[] = {1, -2, 3, 4, 5};
    const int16_t b[] = {6, 7, -8, 9, 10};
    EXPECT_EQ(silk_core_inner_product(a, b, 5), 6 - 14 - 24 + 36 + 50);
    EXPECT_EQ(silk_core_inner_product64(a, b, 5), 54);
    EXPECT_EQ(silk_core_inner_product(a, b, 0), 0);

    struct Max {
        std::vector<int16_t> x;
        int16_t expected;
    };
    // The magnitude of -32768 does not fit in 16 bits and is returned as 32767; an empty input
    // gives 0.
    const Max maxes[] = {{{}, 0}, {{-32768}, 32767}, {{3, -7, 5}, 7}, {{-32767, 5}, 32767},
                         {{32766, -32766}, 32766}, {{0, 0}, 0}};
    for (const Max& c : maxes) {
        EXPECT_EQ(silk_core_max_abs(c.x.data(), static_cast<int32_t>(c.x.size())), c.expected);
    }

    const int16_t in[] = {20000, -20000, 3};
    int16_t out[3];
    // The factor takes 65536 as 1.0. 20000 doubled is 40000, which wraps to 40000 - 65536 =
    // -25536.
    silk_core_scale_copy(out, in, 131072, 3);  // 2.0: wraps, no saturation
    EXPECT_EQ(out[0], -25536);
    EXPECT_EQ(out[1], 25536);
    EXPECT_EQ(out[2], 6);
    silk_core_scale_copy(out, in, 32768, 3);  // 0.5
    EXPECT_EQ(out[0], 10000);
    EXPECT_EQ(out[1], -10000);
    // 1.5 loses its fraction and is not rounded up.
    EXPECT_EQ(out[2], 1);
}

}  // namespace

TEST(SilkFixed, FastFirSumsAreThePlainOnes)
{
    // Every order up to 16 (odd ones too), lengths around the block sizes,
    // random samples and taps and the extremes -32768 everywhere (whose paired
    // products reach 2^31).
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int16_t>(seed >> 16);
    };
    // The filters get a pointer 16 samples in, which leaves 16 earlier samples as history before
    // the longest run of 200.
    std::vector<int16_t> x(16 + 200);
    for (int32_t run = 0; run < 400; ++run) {
        const int32_t order = 1 + run % 16;
        const int32_t count = std::vector<int32_t>{0, 1, 15, 16, 17, 80, 120, 200}[run % 8];
        const bool extreme = run % 5 == 0;
        int16_t b[16];
        // The whole array of taps is filled whatever the order, so a fast version that used taps
        // beyond the order would give a different sum.
        for (int32_t j = 0; j < 16; ++j) {
            b[j] = extreme ? -32768 : next();
        }
        for (int16_t& v : x) {
            v = extreme ? -32768 : next();
        }
        // One element more than the count: it gives a valid address when count is 0, and as the
        // vectors are compared whole, it also shows a stray write behind the last result.
        std::vector<int32_t> want(count + 1, 0);
        std::vector<int32_t> got(count + 1, 0);
        silk_core_fir_wrap(want.data(), x.data() + 16, b, order, count);
        silk_core_fir_wrap_fast(got.data(), x.data() + 16, b, order, count);
        ASSERT_EQ(got, want) << run;
    }
}

TEST(SilkFixed, InnerProductsAreExactForAnySamples)
{
    // Lengths around the block size; random samples, -32768 everywhere (pairs
    // of products of 2^30) and full-scale opposite signs.
    uint32_t seed = 3;
    for (int32_t run = 0; run < 200; ++run) {
        const int32_t n = std::vector<int32_t>{0, 1, 15, 16, 17, 33, 384, 1000}[run % 8];
        std::vector<int16_t> a(n);
        std::vector<int16_t> b(n);
        for (int32_t i = 0; i < n; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int32_t kind = run % 3;
            // Kind 1 makes every product 2^30, kind 2 makes each one -32767 * 32768, and kind 0
            // takes the two halves of one seed as the samples.
            a[i] = kind == 1 ? -32768 : (kind == 2 ? 32767 : static_cast<int16_t>(seed >> 16));
            b[i] = kind == 1 ? -32768 : (kind == 2 ? -32768 : static_cast<int16_t>(seed));
        }
        // 64 bits hold the largest case easily: 1000 products of 2^30 are about 1.1e12.
        int64_t want = 0;
        for (int32_t i = 0; i < n; ++i) {
            want += static_cast<int64_t>(a[i]) * b[i];
        }
        ASSERT_EQ(silk_core_inner_product64(a.data(), b.data(), n), want) << run;
        // The 32-bit product is the same sum modulo 2^32.
        ASSERT_EQ(silk_core_inner_product(a.data(), b.data(), n),
                  static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(want))))
            << run;
    }
}

TEST(SilkFixed, SumOfSquaresScalesAsItAdds)
{
    // Against the pairwise sum that quarters itself whenever it reaches 2^31,
    // at levels around 2^30 and 2^31 in total and far above.
    auto reference = [](const std::vector<int16_t>& x, int32_t* energy, int32_t* shift) {
        // Unsigned, so that the top bit can serve as the overflow mark. The sum is below 2^31
        // before each pair and a pair is at most 2^31, so the addition itself cannot wrap.
        uint32_t e = 0;
        int s = 0;
        size_t i = 0;
        for (; i + 1 < x.size(); i += 2) {
            // Each square is converted before the addition, because two squares of -32768 make
            // 2^31, one more than a signed int holds.
            const uint32_t pair = static_cast<uint32_t>(x[i] * x[i]) + static_cast<uint32_t>(x[i + 1] * x[i + 1]);
            // The pair is shifted as a whole, which decides the bits lost: 3 and 3 at a shift of 4
            // give 18 >> 4 = 1, but 9 >> 4 twice gives 0. An equal result therefore needs the same
            // pairing.
            e += pair >> s;
            if (e & 0x80000000u) {
                // What has been added so far is quartered too, so that old and new pairs have the
                // same scale.
                e >>= 2;
                s += 2;
            }
        }
        if (i < x.size()) {
            e += static_cast<uint32_t>(x[i] * x[i]) >> s;
        }
        // Leaves the top two bits clear in the end. A single -32768 gives 2^30, which becomes 2^28
        // with a shift of 2.
        if (e & 0xC0000000u) {
            e >>= 2;
            s += 2;
        }
        *energy = static_cast<int32_t>(e);
        *shift = s;
    };
    uint32_t seed = 21;
    for (int32_t run = 0; run < 400; ++run) {
        const int32_t n = std::vector<int32_t>{1, 15, 16, 17, 80, 96, 384, 544}[run % 8];
        // Peak amplitudes from 1 to full scale in about 0.3-bit steps.
        const double peak = std::min(32767.0, std::pow(2.0, 0.3 * (run % 51)));
        std::vector<int16_t> x(n);
        for (int16_t& v : x) {
            seed = seed * 1664525u + 1013904223u;
            // The seed read as a signed number and divided by 2^31 lies from -1 to just under 1,
            // so the samples stay within the peak.
            v = static_cast<int16_t>(std::lround(peak * (static_cast<int32_t>(seed) / 2147483648.0)));
        }
        // Every tenth run takes the loudest input possible in place of the noise.
        if (run % 10 == 9) {
            std::fill(x.begin(), x.end(), -32768);
        }
        int32_t e = 0;
        int32_t s = 0;
        int32_t want_e = 0;
        int32_t want_s = 0;
        silk_core_sum_squares(x.data(), n, &e, &s);
        reference(x, &want_e, &want_s);
        // Energy and shift must match exactly, as the same sum could be written with another shift
        // and fewer bits.
        ASSERT_EQ(e, want_e) << run;
        ASSERT_EQ(s, want_s) << run;
    }
}
