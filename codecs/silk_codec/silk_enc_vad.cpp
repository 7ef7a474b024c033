// Voice activity detector of the SILK encoder: four octave-like bands, a
// noise level tracked per band, and from the band SNRs the speech activity,
// a quality figure per band and the spectral tilt.
#include <cstring>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_primitives.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(SILK_SCALAR_ONLY)
#include <immintrin.h>
#define SILK_VAD_AVX2 1
#endif

namespace {

constexpr int32_t vad_bands = 4;
constexpr int32_t noise_level_max = 0xFFFFFF;
constexpr int32_t tilt_weights[vad_bands] = {30000, 6000, -12000, -12000};

// Sum of (x[i] >> 3)^2, saturating. Each square is at most 2^24, so fewer
// than 128 samples never reach the limit: a plain sum for those.
int32_t quarter_energy_scalar(const int16_t* x, int32_t n)
{
    int32_t s = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = x[i] >> 3;
        s = silk_add_sat(s, v * v);
    }
    return s;
}

#if defined(SILK_VAD_AVX2)
__attribute__((target("avx2"))) int32_t quarter_energy_avx2(const int16_t* x, int32_t n)
{
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), 3);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, v));
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    int32_t sum = _mm_cvtsi128_si32(s);
    for (; i < n; ++i) {
        const int32_t v = x[i] >> 3;
        sum += v * v;
    }
    return sum;
}
#endif

#if defined(SILK_VAD_AVX2)
// The band split's two sections side by side: the first in the low word of
// the first 64-bit lane, the second in that of the second, so that one
// signed 32 x 32 multiply makes both products (the higher words carry
// nothing that is used). silk_mulw(d, c) is bits 16 .. 47 of the product;
// the first section adds d itself. sum = b + a, diff = b - a.
__attribute__((target("avx2"))) void split_sums_vector(int32_t* s0, int32_t* s1, int32_t* sum, int32_t* diff,
                                                       const int16_t* in, int32_t n)
{
    const __m128i coef = _mm_set_epi32(0, 10788, 0, -24290);
    const __m128i first = _mm_set_epi32(0, 0, 0, -1);
    __m128i st = _mm_set_epi32(0, *s1, 0, *s0);
    for (int32_t i = 0; i < n; ++i) {
        int32_t pair;
        std::memcpy(&pair, in + 2 * i, sizeof pair);
        const __m128i v = _mm_slli_epi32(_mm_cvtepi16_epi64(_mm_cvtsi32_si128(pair)), 10);
        const __m128i d = _mm_sub_epi32(v, st);
        const __m128i x = _mm_add_epi32(_mm_srli_epi64(_mm_mul_epi32(d, coef), 16), _mm_and_si128(d, first));
        const __m128i t = _mm_add_epi32(st, x);
        st = _mm_add_epi32(v, x);
        const __m128i b = _mm_shuffle_epi32(t, 0x02);
        sum[i] = _mm_cvtsi128_si32(_mm_add_epi32(b, t));
        diff[i] = _mm_cvtsi128_si32(_mm_sub_epi32(b, t));
    }
    *s0 = _mm_cvtsi128_si32(st);
    *s1 = _mm_extract_epi32(st, 2);
}
#endif

int32_t quarter_energy(const int16_t* x, int32_t n)
{
#if defined(SILK_VAD_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
    if (avx2 && n < 128) {
        return quarter_energy_avx2(x, n);
    }
#endif
    return quarter_energy_scalar(x, n);
}

}  // namespace

int32_t silk_core_voice_activity_init(silk_core_vad_state* st)
{
    *st = silk_core_vad_state{};
    for (int32_t b = 0; b < vad_bands; ++b) {
        st->noise_bias[b] = 50 / (b + 1);
        st->noise_level[b] = 100 * st->noise_bias[b];
        st->inv_noise_level[b] = INT32_MAX / st->noise_level[b];
        st->smoothed_ratio_q8[b] = 100 * 256;
    }
    st->frame_count = 15;
    return 0;
}

void silk_core_split_bands(const int16_t* in, int32_t* state, int16_t* low, int16_t* high, int32_t n)
{
    // The all-pass recursions sample by sample, the rounding a block at a
    // time (low may be the input itself: a block is read before it is written).
    constexpr int32_t block = 128;
#if defined(SILK_VAD_AVX2)
    const bool avx2 = silk_cpu_has_avx2();
#endif
    int32_t s0 = state[0];
    int32_t s1 = state[1];
    for (int32_t i0 = 0; i0 < n / 2; i0 += block) {
        const int32_t len = silk_min32(block, n / 2 - i0);
        int32_t sum[block];
        int32_t diff[block];
        const int16_t* src = in + 2 * i0;
#if defined(SILK_VAD_AVX2)
        if (avx2) {
            split_sums_vector(&s0, &s1, sum, diff, src, len);
            silk_core_round_to16(low + i0, sum, 11, len);
            silk_core_round_to16(high + i0, diff, 11, len);
            continue;
        }
#endif
        for (int32_t i = 0; i < len; ++i) {
            // Even samples through the first all-pass section, odd ones through the second.
            int32_t v = silk_lshift32(src[2 * i], 10);
            int32_t y = silk_sub32(v, s0);
            int32_t x = silk_mlaw(y, y, -24290);
            const int32_t a = silk_add32(s0, x);
            s0 = silk_add32(v, x);

            v = silk_lshift32(src[2 * i + 1], 10);
            y = silk_sub32(v, s1);
            x = silk_mulw(y, 10788);
            const int32_t b = silk_add32(s1, x);
            s1 = silk_add32(v, x);

            sum[i] = silk_add32(b, a);
            diff[i] = silk_sub32(b, a);
        }
        silk_core_round_to16(low + i0, sum, 11, len);
        silk_core_round_to16(high + i0, diff, 11, len);
    }
    state[0] = s0;
    state[1] = s1;
}

void silk_core_voice_activity_noise(const int32_t* energies, silk_core_vad_state* st)
{
    // Faster tracking during the first 1000 frames (about 20 s).
    const int32_t min_weight = st->frame_count < 1000 ? 32767 / ((st->frame_count >> 4) + 1) : 0;
    for (int32_t b = 0; b < vad_bands; ++b) {
        const int32_t e = silk_add_sat(energies[b], st->noise_bias[b]);
        const int32_t inv = INT32_MAX / silk_max32(e, 1);
        const int32_t nl = st->noise_level[b];
        int32_t weight = 0;
        if (e > silk_lshift32(nl, 3)) {
            weight = 128;
        } else if (e < nl) {
            weight = 1024;
        } else {
            weight = silk_mulw(silk_mulww(inv, nl), 2048);
        }
        weight = silk_lo16(silk_max32(weight, min_weight));
        st->inv_noise_level[b] =
            silk_mlaw(st->inv_noise_level[b], silk_sub32(inv, st->inv_noise_level[b]), weight);
        // The smoothing never leaves 1 .. 2^31 - 1; the floor keeps the division defined
        // whatever the state holds.
        st->inv_noise_level[b] = silk_max32(st->inv_noise_level[b], 1);
        st->noise_level[b] = silk_min32(INT32_MAX / st->inv_noise_level[b], noise_level_max);
    }
    st->frame_count = silk_add32(st->frame_count, 1);
    if (st->frame_count < 0) {
        st->frame_count = INT32_MAX;
    }
}

int32_t silk_core_voice_activity(silk_core_vad_state* st, int32_t* speech_activity_q8, int32_t* snr_db_q7,
                                 int32_t* quality_bands_q15, int32_t* tilt_q15, const int16_t* in,
                                 int32_t n)
{
    n = silk_limit32(n, 0, silk_enc_max_frame) & ~7;
    // Bands one after another: band 0 (n/8), band 1 (n/8), band 2 (n/4), band 3 (n/2).
    int16_t bands[silk_enc_max_frame];
    int16_t low[silk_enc_max_frame / 2];
    const int32_t start[vad_bands] = {0, n >> 3, n >> 2, n >> 1};
    silk_core_split_bands(in, st->split_state[0], low, bands + start[3], n);
    silk_core_split_bands(low, st->split_state[1], low, bands + start[2], n >> 1);
    silk_core_split_bands(low, st->split_state[2], bands, bands + start[1], n >> 2);

    // Differentiate the lowest band (removes what lies below the speech band).
    {
        int16_t* x = bands;
        const int32_t len = n >> 3;
        if (len > 0) {
            const int16_t t = static_cast<int16_t>(x[len - 1] >> 1);
            x[len - 1] = t;
            for (int32_t i = len - 1; i > 0; --i) {
                x[i - 1] = static_cast<int16_t>(x[i - 1] >> 1);
                x[i] = static_cast<int16_t>(x[i] - x[i - 1]);
            }
            x[0] = static_cast<int16_t>(x[0] - st->hp_state);
            st->hp_state = t;
        }
    }

    // Band energies over four quarters; the last quarter counts half here and
    // fully in the next frame. A band whose length is not a multiple of four
    // (30 samples at 12 kHz) gives its remainder to the last quarter.
    int32_t energy[vad_bands];
    for (int32_t b = 0; b < vad_bands; ++b) {
        const int32_t len = n >> silk_min32(4 - b, 3);
        const int32_t q = len >> 2;
        const int16_t* x = bands + start[b];
        int32_t e = st->last_subframe_energy[b];
        int32_t s = 0;
        for (int32_t part = 0; part < 4; ++part) {
            const int32_t from = part * q;
            const int32_t to = part == 3 ? len : from + q;
            s = quarter_energy(x + from, to - from);
            e = silk_add_sat(e, part < 3 ? s : s >> 1);
        }
        st->last_subframe_energy[b] = s;
        energy[b] = e;
    }

    silk_core_voice_activity_noise(energy, st);

    int32_t ratio[vad_bands];
    int32_t sum = 0;
    int32_t tilt = 0;
    for (int32_t b = 0; b < vad_bands; ++b) {
        const int32_t d = silk_sub_sat(energy[b], st->noise_level[b]);
        if (d <= 0) {
            ratio[b] = 256;
            continue;
        }
        if (energy[b] < (1 << 23)) {
            ratio[b] = silk_lshift32(energy[b], 8) / (st->noise_level[b] + 1);
        } else {
            ratio[b] = energy[b] / ((st->noise_level[b] >> 8) + 1);
        }
        int32_t snr = silk_core_lin2log(ratio[b]) - 1024;
        sum = silk_mla16(sum, snr, snr);
        if (d < (1 << 20)) {
            snr = silk_mulw(silk_lshift32(silk_core_sqrt_approx(d), 6), snr);
        }
        tilt = silk_mlaw(tilt, tilt_weights[b], snr);
    }

    const int32_t snr_out = silk_lo16(3 * silk_core_sqrt_approx(sum / 4));
    int32_t sa = silk_core_sigmoid(silk_mulw(45000, snr_out) - 128);
    *tilt_q15 = silk_lshift32(silk_core_sigmoid(tilt) - 16384, 1);

    int32_t p = 0;
    for (int32_t b = 0; b < vad_bands; ++b) {
        p = silk_add32(p, (b + 1) * (silk_sub_sat(energy[b], st->noise_level[b]) >> 4));
    }
    if (p <= 0) {
        sa >>= 1;
    } else if (p < 32768) {
        sa = silk_mulw(32768 + silk_core_sqrt_approx(silk_lshift32(p, 15)), sa);
    }
    *speech_activity_q8 = silk_min32(sa >> 7, 255);
    *snr_db_q7 = snr_out;

    // Smoothing of the band ratios; high activity smooths faster.
    const int32_t c = silk_mulw(4096, silk_mulw(sa, sa));
    for (int32_t b = 0; b < vad_bands; ++b) {
        st->smoothed_ratio_q8[b] =
            silk_mlaw(st->smoothed_ratio_q8[b], silk_sub32(ratio[b], st->smoothed_ratio_q8[b]), c);
        const int32_t snr = 3 * (silk_core_lin2log(st->smoothed_ratio_q8[b]) - 1024);
        quality_bands_q15[b] = silk_core_sigmoid((snr - 2048) >> 4);
    }
    return 0;
}
