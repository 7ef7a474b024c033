// The gain, LTP and NLSF quantisers against the decoder's reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_primitives.h"
#include "codecs/silk_codec/silk_tables.h"
#include "silk_payload_synth.h"

namespace {

// The tree search step by step as its parts define it: every stage's values
// from silk_core_nlsf_rate_distortion, sorted by silk_core_sort_partial,
// pruned, and the survivors decoded by silk_core_nlsf_vq_decode.
void reference_nlsf_search(int32_t* indices, int32_t* nlsf, const silk_core_nlsf_codebook* cb, const int32_t* prev,
                           const int32_t* w, int32_t mu, int32_t f, int32_t survivors, int32_t d, int32_t no_f)
{
    // The search begins with one survivor: the whole input as residual, no rate and an empty path.
    // Entry k of res, rate and path always describes the same survivor.
    std::vector<std::vector<int32_t>> res{std::vector<int32_t>(nlsf, nlsf + d)};
    std::vector<int32_t> rate{0};
    std::vector<std::vector<int32_t>> path{{}};
    std::vector<int32_t> rd;
    for (int32_t s = 0; s < cb->stage_count; ++s) {
        const silk_core_nlsf_stage& st = cb->stages[s];
        const int32_t n = static_cast<int32_t>(res.size());
        // No more can be kept than there are candidates, and early stages may offer fewer than
        // asked for: one path and 8 vectors give 8, even with 16 survivors allowed.
        int32_t cur = std::min(survivors, n * st.vector_count);
        std::vector<int32_t> packed;
        for (const auto& r : res)
            packed.insert(packed.end(), r.begin(), r.end());
        rd.assign(static_cast<size_t>(n * st.vector_count), 0);
        silk_core_nlsf_rate_distortion(rd.data(), &st, packed.data(), w, rate.data(), mu, n, d);
        std::vector<int32_t> pos(static_cast<size_t>(cur));
        // Afterwards the first cur values of rd are in rising order and pos tells which candidate
        // each one came from. The pruning and the choice of the best path both rely on this order.
        silk_core_sort_partial(rd.data(), pos.data(), n * st.vector_count, cur);
        // The bound keeps survivors * rd[0] within 32 bits: for up to 16 survivors the largest
        // product is 134217726 * 16 = 2147483616. Above it nothing is pruned.
        if (rd[0] < 134217727) {
            const int32_t thr = silk_add_sat(rd[0], silk_mulw(survivors * rd[0], 6554));
            // Drops the worst candidates above the threshold but stops at half the survivor count:
            // 8 for 16, 2 for 5, and 1 for a count of 1. As the list is sorted, looking at its end
            // is enough.
            while (cur > std::max(survivors / 2, 1) && rd[cur - 1] > thr)
                --cur;
        }
        std::vector<std::vector<int32_t>> nres, npath;
        std::vector<int32_t> nrate;
        for (int32_t k = 0; k < cur; ++k) {
            // Candidates are numbered path by path. With 8 vectors in a stage, position 19 is path
            // 2 extended by vector 3.
            const int32_t p = pos[k] / st.vector_count, v = pos[k] % st.vector_count;
            nres.push_back(res[p]);
            for (int32_t i = 0; i < d; ++i)
                nres.back()[i] -= st.vectors[v * d + i];
            nrate.push_back(rate[p] + st.rates_q5[v]);
            npath.push_back(path[p]);
            npath.back().push_back(v);
        }
        // The old lists are replaced only now, because several new survivors may extend the same
        // parent and each needs its unchanged residual, rate and path.
        res = nres;
        rate = nrate;
        path = npath;
    }
    // The survivors are in rising order of rd, so index 0 is already the best when fluctuation is
    // left out of account.
    size_t best = 0;
    if (!no_f) {
        int32_t best_value = INT32_MAX;
        for (size_t k = 0; k < path.size(); ++k) {
            int32_t decoded[16];
            silk_core_nlsf_vq_decode(decoded, cb, path[k].data(), d);
            // Each path is decoded in full, since the distance from the previous frame is measured
            // on the vector the decoder would produce. rd still holds the last stage's values in
            // the order of the paths, so rd[k] belongs to path[k].
            int32_t e = 0;
            for (int32_t i = 0; i < d; ++i) {
                const int32_t delta = silk_lo16(decoded[i] - prev[i]);
                e = silk_add_sat(e, silk_mulw(delta * delta, w[i]));
            }
            int32_t v = silk_add32(rd[k], silk_mulw(e, f));
            // A sum that has gone negative counts as the worst possible value instead of winning.
            // If no path stays below INT32_MAX, the first one is kept.
            if (v < 0)
                v = INT32_MAX;
            if (v < best_value) {
                best_value = v;
                best = k;
            }
        }
    }
    // The caller gets one index per stage, and its input NLSFs are replaced by the decoded vector,
    // as the encoder under test does.
    std::copy(path[best].begin(), path[best].end(), indices);
    silk_core_nlsf_vq_decode(nlsf, cb, path[best].data(), d);
}

// The LTP vector search as defined, with the saturating sums.
int32_t reference_ltp_cost(const int16_t* target, const int32_t* w, const int16_t* v, int32_t rate)
{
    int32_t d[5];
    for (int32_t j = 0; j < 5; ++j)
        d[j] = silk_lo16(target[j] - v[j]);
    int32_t c = rate;
    // The quadratic form d'Wd, taking each pair of taps once from above the diagonal and doubling
    // it. Entries below the diagonal are never read, so an asymmetric w still has a defined cost.
    // Saturating sums depend on their order, so the steps must stay in this sequence to give the
    // same result at the limits.
    for (int32_t r = 0; r < 5; ++r) {
        int32_t s = 0;
        for (int32_t j = r + 1; j < 5; ++j)
            s = silk_add_sat(s, silk_mulw(w[5 * r + j], d[j]));
        s = silk_add_sat(s, s);
        s = silk_add_sat(s, silk_mulw(w[5 * r + r], d[r]));
        c = silk_add_sat(c, silk_mulw(s, d[r]));
    }
    return c;
}

TEST(SilkGainQuantiser, TheDecoderRebuildsTheQuantisedGains)
{
    uint32_t seed = 5;
    // Encoder and decoder each carry their own previous index, both starting at 1. They have to
    // move together, or the gains of later frames drift apart.
    int32_t enc_prev = 1, dec_prev = 1;
    for (int frame = 0; frame < 400; ++frame) {
        const int32_t in_packet = frame % 3;  // 60 ms packets
        int32_t gains[4];
        for (int k = 0; k < 4; ++k) {
            // From below the lowest level to above the highest, with jumps.
            gains[k] = silk_core_log2lin(silk_synth_uniform(&seed, 1500, 4000));
        }
        int32_t idx[4];
        // The call replaces gains with their quantised values, and those are what the decoder's
        // output is compared with below. The first gain of a packet is sent as a level from 0 to
        // 63, all others as steps with an index from 0 to 44.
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
    // The first gain asks for a level far below 40, the second for one far above, and the last two
    // go down again, so the limits in both directions come into play.
    int32_t prev = 40;
    int32_t g[4] = {silk_core_log2lin(2176), silk_core_log2lin(4000), silk_core_log2lin(2176),
                    silk_core_log2lin(2176)};
    int32_t idx[4];
    silk_core_quantize_gains(idx, g, &prev, 0);
    EXPECT_EQ(idx[0], 36);  // held at 4 below the previous level
    // A step index is 4 more than the step, so 4 stands for no change. More than 4 + 27 takes the
    // running level from 36 past 63.
    EXPECT_GT(idx[1], 4 + 27);  // inside a packet the running index may pass 63
    EXPECT_EQ(idx[2], 0);   // down by at most 4
    EXPECT_EQ(idx[3], 0);
    // Adds up the steps: idx[1] - 4 upwards, then twice 0 - 4, which makes the -8.
    EXPECT_EQ(prev, 36 + idx[1] - 4 - 8);
}

TEST(SilkLtpQuantiser, PicksTheExactVectorAndStopsEarlyAtLowComplexity)
{
    int32_t w[100] = {};
    // With equal weights on the diagonal and zeros elsewhere, the cost is a plain squared
    // distance, so a vector taken from a codebook matches itself with no error.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j)
            w[25 * k + 6 * j] = 1 << 18;  // identity in Q18
    for (int c = 0; c < 3; ++c) {
        // Takes the last vector of each codebook, so the search has to run to the end of the book.
        // All four subframes get the same taps, and per must then name the codebook they came
        // from.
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
                // The seed is reset for each survivor count, so all three counts meet the same 60
                // random paths and the numbers in found can be compared.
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
                    // The encoder overwrites nlsf with the vector it keeps, so source holds the
                    // original for counting recoveries. Decoding the indices must give exactly the
                    // same vector, whether or not it is the one the path started from.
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

// The fast search (vectors in registers, survivors kept while it goes)
// against the definition: ordinary and extreme NLSFs, weights up to their
// limit (errors that leave 32 bits), every survivor count, both orders and
// types, with and without fluctuation reduction.
TEST(SilkNlsfQuantiser, SearchEqualsTheStageByStageDefinition)
{
    uint32_t seed = 4242;
    for (int32_t fs : {8, 16}) {
        const int32_t d = fs == 8 ? 10 : 16;
        for (int32_t type : {0, 1}) {
            const silk_core_nlsf_codebook* cb = silk_core_nlsf_codebook_for(fs, type);
            for (int t = 0; t < 120; ++t) {
                int32_t nlsf[16], prev[16], w[16];
                // Kinds 0 and 1 are ordered with computed weights, kind 2 is ordered with weights
                // near the limit, and kind 3 is unordered with such weights. The cycles of 4, 16
                // and 5 meet in 80 different combinations within the 120 trials; kind 3 runs with
                // 4, 8, 12 and 16 survivors.
                const int kind = t % 4;
                for (int32_t i = 0; i < d; ++i) {
                    nlsf[i] = silk_synth_uniform(&seed, 0, 32767);
                    prev[i] = silk_synth_uniform(&seed, 0, 32767);
                }
                if (kind != 3) {  // kind 3 stays unordered, far from every path
                    silk_core_sort_increasing(nlsf, d);
                }
                silk_core_sort_increasing(prev, d);
                silk_core_nlsf_weights(w, nlsf, d);
                if (kind >= 2) {
                    for (int32_t i = 0; i < d; ++i)
                        w[i] = silk_synth_uniform(&seed, 30000, 32767);
                }
                const int32_t survivors = 1 + t % 16;
                const int32_t mu = silk_synth_uniform(&seed, 1, 200);
                const int32_t f = silk_synth_uniform(&seed, 0, 20000);
                const int32_t no_f = t % 5 == 0;
                int32_t got[16], want[16];
                // Both searches write their result over the input, so each needs its own copy.
                std::memcpy(got, nlsf, sizeof got);
                std::memcpy(want, nlsf, sizeof want);
                int32_t got_idx[silk_nlsf_max_stages], want_idx[silk_nlsf_max_stages];
                silk_core_nlsf_vq_encode(got_idx, got, cb, prev, w, mu, f, survivors, d, no_f);
                reference_nlsf_search(want_idx, want, cb, prev, w, mu, f, survivors, d, no_f);
                // Only the first stage_count entries are compared; the arrays are sized for the
                // largest codebook.
                ASSERT_EQ(std::vector<int32_t>(got_idx, got_idx + cb->stage_count),
                          std::vector<int32_t>(want_idx, want_idx + cb->stage_count))
                    << fs << " " << type << " " << t;
                ASSERT_EQ(std::vector<int32_t>(got, got + d), std::vector<int32_t>(want, want + d));
            }
        }
    }
}

// The LTP search (eight vectors at a time where it can) against the
// definition, with weights and rate weights from tiny to those whose sums
// saturate, and for a codebook of its own as well as the format's.
TEST(SilkLtpQuantiser, SearchEqualsTheDefinition)
{
    uint32_t seed = 99;
    // Thirteen vectors make one group of eight and five left over, so both the grouped and the
    // single path of the search are needed.
    int16_t own[13 * 5];
    int16_t own_lengths[13];
    for (int i = 0; i < 13 * 5; ++i)
        own[i] = static_cast<int16_t>(silk_synth_uniform(&seed, -32768, 32767));
    for (int i = 0; i < 13; ++i)
        own_lengths[i] = static_cast<int16_t>(silk_synth_uniform(&seed, 0, 500));
    for (int t = 0; t < 400; ++t) {
        const int scale = t % 4;  // weights up to 2^14, 2^20, 2^26 and INT32_MAX, a fifth negative
        // The last scale has a case of its own because its shift would be 14 + 18 = 32, too far
        // for an int. The lower limit of -limit / 4 is what makes about a fifth of the weights
        // negative.
        const int32_t limit = scale == 3 ? INT32_MAX : (1 << (14 + 6 * scale));
        int32_t w[25];
        for (int i = 0; i < 25; ++i)
            w[i] = silk_synth_uniform(&seed, -limit / 4, limit);
        int16_t target[5];
        for (int j = 0; j < 5; ++j)
            target[j] = static_cast<int16_t>(t % 7 == 0 ? silk_synth_uniform(&seed, -32768, 32767)
                                                        : silk_synth_uniform(&seed, -4000, 20000));
        const int32_t rate_weight = t % 9 == 0 ? silk_synth_uniform(&seed, -32768, 32767) : silk_synth_uniform(&seed, 0, 64);
        for (int c = 0; c < 4; ++c) {
            const int16_t* book = c < 3 ? silk_ltp_codebooks[c] : own;
            const int16_t* lengths = c < 3 ? silk_ltp_code_lengths_q6[c] : own_lengths;
            const int32_t size = c < 3 ? silk_ltp_codebook_sizes[c] : 13;
            int32_t want = 0, want_cost = INT32_MAX;
            for (int32_t v = 0; v < size; ++v) {
                const int32_t cost =
                    reference_ltp_cost(target, w, book + 5 * v, silk_mul16(rate_weight, lengths[v]));
                // The strict comparison keeps the first of several equal costs, and the search
                // must break ties the same way. If every cost saturates at INT32_MAX, vector 0
                // stays chosen with that cost.
                if (cost < want_cost) {
                    want_cost = cost;
                    want = v;
                }
            }
            // Starting values that differ from a valid result, as an index of -1 cannot be right,
            // so the search has to write them.
            int32_t got = -1, got_cost = 0;
            silk_core_ltp_vq_search(&got, &got_cost, target, w, book, lengths, rate_weight, size);
            ASSERT_EQ(got, want) << t << " " << c;
            ASSERT_EQ(got_cost, want_cost) << t << " " << c;
        }
    }
}

TEST(SilkNlsfQuantiser, WeightsOfCrowdedAndEdgeNlsfs)
{
    // A weight is 2^21 divided by the gap below plus 2^21 divided by the gap above, capped at
    // 32767. One gap of 64 or less is enough to reach the cap. Entries 0 and 9 lie one step from
    // the ends of the range, and entry 2 one step from its neighbour.
    const int32_t x[10] = {1, 2, 3000, 3001, 9000, 15000, 20000, 25000, 30000, 32767};
    int32_t w[10];
    silk_core_nlsf_weights(w, x, 10);
    EXPECT_EQ(w[0], 32767);
    EXPECT_EQ(w[2], 32767);
    EXPECT_EQ(w[9], 32767);
    // Both neighbours are 5000 away, so the weight is 419 + 419 = 838. Each quotient is rounded
    // down on its own before the two are added.
    EXPECT_EQ(w[6], (1 << 21) / 5000 + (1 << 21) / 5000);
}

}  // namespace
