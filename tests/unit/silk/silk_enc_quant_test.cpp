// The gain, LTP and NLSF quantisers against the decoder's reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_packet.h"
#include "silk_payload_synth.h"

namespace {

TEST(SilkGainQuantiser, TheDecoderRebuildsTheQuantisedGains)
{
    uint32_t seed = 5;
    int32_t enc_prev = 1, dec_prev = 1;
    for (int frame = 0; frame < 400; ++frame) {
        const int32_t in_packet = frame % 3;  // 60 ms packets
        int32_t gains[4];
        for (int k = 0; k < 4; ++k) {
            // From below the lowest level to above the highest, with jumps.
            gains[k] = silk_core_log2lin(silk_synth_uniform(&seed, 1500, 4000));
        }
        int32_t idx[4];
        silk_core_quantize_gains(idx, gains, &enc_prev, in_packet);
        for (int k = 0; k < 4; ++k) {
            if (k == 0 && in_packet == 0) {
                EXPECT_GE(idx[0], 0);
                EXPECT_LE(idx[0], 63);
            } else {
                EXPECT_GE(idx[k], 0);
                EXPECT_LE(idx[k], 44);
            }
        }
        int32_t rebuilt[4];
        silk_core_dequantize_gains(rebuilt, idx, &dec_prev, in_packet == 0);
        ASSERT_EQ(std::vector<int32_t>(gains, gains + 4), std::vector<int32_t>(rebuilt, rebuilt + 4)) << frame;
        EXPECT_EQ(enc_prev, dec_prev);
    }
}

TEST(SilkGainQuantiser, StepsAreLimited)
{
    int32_t prev = 40;
    int32_t g[4] = {silk_core_log2lin(2176), silk_core_log2lin(4000), silk_core_log2lin(2176),
                    silk_core_log2lin(2176)};
    int32_t idx[4];
    silk_core_quantize_gains(idx, g, &prev, 0);
    EXPECT_EQ(idx[0], 36);  // held at 4 below the previous level
    EXPECT_GT(idx[1], 4 + 27);  // inside a packet the running index may pass 63
    EXPECT_EQ(idx[2], 0);   // down by at most 4
    EXPECT_EQ(idx[3], 0);
    EXPECT_EQ(prev, 36 + idx[1] - 4 - 8);
}

TEST(SilkLtpQuantiser, PicksTheExactVectorAndStopsEarlyAtLowComplexity)
{
    int32_t w[100] = {};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j)
            w[25 * k + 6 * j] = 1 << 18;  // identity in Q18
    for (int c = 0; c < 3; ++c) {
        const int32_t v = silk_ltp_codebook_sizes[c] - 1;
        int16_t taps[20];
        for (int k = 0; k < 4; ++k)
            std::memcpy(taps + 5 * k, silk_ltp_codebooks[c] + 5 * v, 5 * sizeof(int16_t));
        int32_t idx[4], per = -1;
        silk_core_quantize_ltp(taps, idx, &per, w, 0, 0);
        EXPECT_EQ(per, c);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(idx[k], v);
    }
    // Zero taps are cheap in codebook 0: the fast search looks no further.
    int16_t zero[20] = {};
    int32_t idx[4], per = -1;
    silk_core_quantize_ltp(zero, idx, &per, w, 8, 1);
    EXPECT_EQ(per, 0);
}

TEST(SilkNlsfQuantiser, IndicesDecodeToTheKeptVectorAndRecoverCodebookPaths)
{
    for (int32_t fs : {8, 16}) {
        const int32_t d = fs == 8 ? 10 : 16;
        for (int32_t type : {0, 1}) {
            const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(fs, type);
            int found[3] = {};
            const int32_t counts[3] = {2, 4, 16};
            for (int c = 0; c < 3; ++c) {
                const int32_t survivors = counts[c];
                uint32_t seed = 77;
                int recovered = 0;
                const int trials = 60;
                for (int t = 0; t < trials; ++t) {
                    int32_t path[silk_nlsf_max_stages];
                    for (int32_t s = 0; s < cb->stage_count; ++s)
                        path[s] = silk_synth_uniform(&seed, 0, cb->stages[s].vector_count - 1);
                    int32_t source[16], nlsf[16], w[16], prev[16] = {};
                    silk_core_nlsf_vq_decode(source, cb, path, d);
                    std::memcpy(nlsf, source, sizeof nlsf);
                    silk_core_nlsf_weights(w, nlsf, d);
                    for (int i = 0; i < d; ++i) {
                        EXPECT_GE(w[i], 1);
                        EXPECT_LE(w[i], 32767);
                    }
                    int32_t idx[silk_nlsf_max_stages];
                    silk_core_nlsf_vq_encode(idx, nlsf, cb, prev, w, 1, 0, survivors, d, 1);
                    int32_t decoded[16];
                    silk_core_nlsf_vq_decode(decoded, cb, idx, d);
                    EXPECT_EQ(std::memcmp(decoded, nlsf, static_cast<size_t>(d) * 4), 0);
                    if (std::memcmp(decoded, source, static_cast<size_t>(d) * 4) == 0)
                        ++recovered;
                }
                found[c] = recovered;
                // A random path is often not the only one to its vector: the
                // later stages hold small, overlapping corrections, and the
                // stabilisation merges near twins. At least a quarter come
                // back exactly (measured 20, 31, 40 and 51 of 60).
                if (survivors == 16) {
                    EXPECT_GE(recovered, trials / 4) << fs << " " << type;
                }
            }
            // More survivors find more of the codebook's own vectors.
            EXPECT_GE(found[2], found[0]) << fs << " " << type;
        }
    }
}

TEST(SilkNlsfQuantiser, WeightsOfCrowdedAndEdgeNlsfs)
{
    const int32_t x[10] = {1, 2, 3000, 3001, 9000, 15000, 20000, 25000, 30000, 32767};
    int32_t w[10];
    silk_core_nlsf_weights(w, x, 10);
    EXPECT_EQ(w[0], 32767);
    EXPECT_EQ(w[2], 32767);
    EXPECT_EQ(w[9], 32767);
    EXPECT_EQ(w[6], (1 << 21) / 5000 + (1 << 21) / 5000);
}

}  // namespace
