/*
 * Checks the constant tables of the SILK codec against the rules that tie them together and
 * against a set of pinned values. expect_cdf tests the form of a cumulative distribution, and cost
 * turns the width of a symbol into the bit cost that the rate tables must hold, so a changed
 * distribution also needs new costs. The codebook tests go further and run vectors through the
 * codec's own filter conversion and stability check. The tests only read the tables and share no
 * state, so they can run in any order.
 */
#include "codecs/silk_codec/silk_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_primitives.h"

namespace {

// Cost of a symbol of the given CDF width in 1/scale bit.
int32_t cost(int32_t width, double scale)
{
    // A symbol that fills a quarter of the range, width 16384, costs 2 bits: 128 at scale 64, or
    // 64 at scale 32. The width must be above 0, which strictly rising distributions guarantee.
    return static_cast<int32_t>(std::lround(-scale * std::log2(width / 65536.0)));
}

// 0 first, 65535 last and only there, strictly rising.
void expect_cdf(const uint16_t* c, int32_t symbols, int32_t start, const std::string& what)
{
    // A table of n symbols has n + 1 entries, and symbol i owns the range from c[i] to c[i + 1].
    // Two equal neighbours would leave a symbol with no width, impossible to code. The ASSERT
    // leaves just this helper, so the caller goes on to its next table.
    EXPECT_EQ(c[0], 0) << what;
    EXPECT_EQ(c[symbols], 65535) << what;
    for (int32_t i = 0; i < symbols; ++i) {
        ASSERT_LT(c[i], c[i + 1]) << what << " at " << i;
    }
    EXPECT_GE(start, 0) << what;
    EXPECT_LT(start, symbols) << what;
}

TEST(SilkTables, EveryCdfIsValid)
{
    // symbols leaves out the closing 65535: the rate table with 4 symbols is read at entries 0 to
    // 4. start is a symbol index and must be below symbols.
    struct cdf_case {
        const char* what;
        const uint16_t* cdf;
        int32_t symbols, start;
    } cases[] = {
        {"rate", silk_rate_cdf, 4, silk_rate_start},
        {"type", silk_type_cdf, 4, silk_type_start},
        {"gain voiced", silk_gain_cdf[0], 64, silk_gain_start},
        {"gain unvoiced", silk_gain_cdf[1], 64, silk_gain_start},
        {"delta gain", silk_delta_gain_cdf, 45, silk_delta_gain_start},
        {"interpolation", silk_interp_cdf, 5, silk_interp_start},
        {"lag 8", silk_lag_cdf_nb, 129, 43},
        {"lag 12", silk_lag_cdf_mb, 193, 64},
        {"lag 16", silk_lag_cdf_wb, 257, 86},
        {"lag 24", silk_lag_cdf_swb, 385, 128},
        {"contour 8", silk_contour_nb_cdf, 11, silk_contour_nb_start},
        {"contour", silk_contour_cdf, 34, silk_contour_start},
        {"periodicity", silk_periodicity_cdf, 3, silk_periodicity_start},
        {"ltp 0", silk_ltp_gain_cdf_0, 10, 1},
        {"ltp 1", silk_ltp_gain_cdf_1, 20, 3},
        {"ltp 2", silk_ltp_gain_cdf_2, 40, 10},
        {"ltp scale", silk_ltp_scale_cdf, 3, silk_ltp_scale_start},
        {"seed", silk_seed_cdf, 4, silk_seed_start},
        {"rate level voiced", silk_rate_level_cdf[0], 9, silk_rate_level_start},
        {"rate level unvoiced", silk_rate_level_cdf[1], 9, silk_rate_level_start},
        {"low bit", silk_low_bit_cdf, 2, silk_low_bit_start},
        {"voice activity", silk_vad_cdf, 2, silk_vad_start},
        {"terminator", silk_terminator_cdf, 4, silk_terminator_start},
    };
    for (const auto& c : cases) {
        expect_cdf(c.cdf, c.symbols, c.start, c.what);
    }
    for (int r = 0; r < 4; ++r) {
        expect_cdf(silk_type_joint_cdf[r], 4, silk_type_start, "type joint " + std::to_string(r));
    }
    for (int r = 0; r < 10; ++r) {
        expect_cdf(silk_pulse_count_cdf[r], 20, silk_pulse_count_start, "pulse count " + std::to_string(r));
    }
    // Each level packs one distribution per total n, end to end. A total of n can split in n + 1
    // ways, which takes n + 2 entries.
    const uint16_t* splits[4] = {silk_shell_split_cdf_0, silk_shell_split_cdf_1, silk_shell_split_cdf_2,
                                 silk_shell_split_cdf_3};
    const int32_t max_total[4] = {6, 8, 12, 18};
    const int32_t sizes[4] = {33, 52, 102, 207};
    for (int l = 0; l < 4; ++l) {
        for (int32_t n = 1; n <= max_total[l]; ++n) {
            // The rows before n add up to (n - 1) * (n + 4) / 2 entries: 0 for n = 1, 3 for n = 2
            // and 7 for n = 3. All four levels share these offsets.
            EXPECT_EQ(silk_shell_offsets[n], (n - 1) * (n + 4) / 2);
            expect_cdf(splits[l] + silk_shell_offsets[n], n + 1, n >> 1,
                       "split level " + std::to_string(l) + " total " + std::to_string(n));
        }
        // The last row must end at the size of the table: for level 0, 25 + 6 + 2 = 33.
        EXPECT_EQ(silk_shell_offsets[max_total[l]] + max_total[l] + 2, sizes[l]);
    }
}

TEST(SilkTables, DesignedTablesKeepTheirFixedLeadingValues)
{
    // Pinned values catch a table that was regenerated differently yet still passes the structural
    // checks of the other tests.
    const std::vector<uint16_t> voiced = {0, 18, 45, 94, 181, 320};
    const std::vector<uint16_t> unvoiced = {0, 214, 581, 1261, 2376, 3920};
    EXPECT_EQ(std::vector<uint16_t>(silk_gain_cdf[0], silk_gain_cdf[0] + 6), voiced);
    EXPECT_EQ(std::vector<uint16_t>(silk_gain_cdf[1], silk_gain_cdf[1] + 6), unvoiced);
    // These twelve entries are the rows for totals 1, 2 and 3, with 3, 4 and 5 entries.
    EXPECT_EQ(std::vector<uint16_t>(silk_shell_split_cdf_0, silk_shell_split_cdf_0 + 12),
              (std::vector<uint16_t>{0, 32748, 65535, 0, 9505, 56230, 65535, 0, 4093, 32204, 61720, 65535}));
    EXPECT_EQ(silk_pulse_count_cdf[0][1], 47113);
    EXPECT_EQ(silk_pulse_count_cdf[9][4], 4521);
    EXPECT_EQ(std::vector<int16_t>(silk_ltp_codebook_0[0], silk_ltp_codebook_0[0] + 5),
              (std::vector<int16_t>{594, 984, 2840, 1021, 669}));
    EXPECT_EQ(std::vector<int16_t>(silk_ltp_codebook_1[0], silk_ltp_codebook_1[0] + 5),
              (std::vector<int16_t>{1655, 2918, 5001, 3010, 1775}));
    EXPECT_EQ(std::vector<int16_t>(silk_ltp_codebook_2[0], silk_ltp_codebook_2[0] + 5),
              (std::vector<int16_t>{-278, 415, 9345, 7106, -431}));
    // Vectors lie end to end, so the first 16 values are vector 0 of this order-16 codebook.
    const int16_t* wb = silk_nlsf_cb_wb_voiced.stages[0].vectors;
    EXPECT_EQ(std::vector<int16_t>(wb, wb + 16),
              (std::vector<int16_t>{1170, 2278, 3658, 5374, 7666, 9113, 11298, 13304, 15371, 17549, 19587, 21487,
                                    23798, 26038, 28318, 30201}));
    // Values of this second stage can be negative, unlike the rising frequencies of the first
    // stage.
    const int16_t* wb1 = silk_nlsf_cb_wb_voiced.stages[1].vectors;
    EXPECT_EQ(std::vector<int16_t>(wb1, wb1 + 4), (std::vector<int16_t>{150, 168, -17, -107}));
    const int16_t* nb = silk_nlsf_cb_nb_voiced.stages[0].vectors;
    EXPECT_EQ(std::vector<int16_t>(nb, nb + 10),
              (std::vector<int16_t>{2210, 4023, 6981, 9260, 12573, 15687, 19207, 22383, 25981, 29142}));
}

// The costs are stored, not computed at run time, so each must equal the rounded cost of its
// symbol. Q6 means 64 units per bit.
TEST(SilkTables, BitCostsFollowFromTheDistributions)
{
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(silk_rate_level_bits_q6[t][k],
                      cost(silk_rate_level_cdf[t][k + 1] - silk_rate_level_cdf[t][k], 64)) << t << " " << k;
        }
    }
    for (int r = 0; r < 9; ++r) {
        for (int c = 0; c < 20; ++c) {
            // For row 0, symbol 0 the width is 47113, which costs 0.476 bit, or 30 after rounding.
            EXPECT_EQ(silk_pulse_count_bits_q6[r][c],
                      cost(silk_pulse_count_cdf[r][c + 1] - silk_pulse_count_cdf[r][c], 64)) << r << " " << c;
        }
    }
    for (int b = 0; b < 3; ++b) {
        for (int32_t v = 0; v < silk_ltp_codebook_sizes[b]; ++v) {
            EXPECT_EQ(silk_ltp_code_lengths_q6[b][v],
                      cost(silk_ltp_gain_cdfs[b][v + 1] - silk_ltp_gain_cdfs[b][v], 64)) << b << " " << v;
        }
    }
    // In Q5 this is 148 / 32 = 4.625 bits.
    EXPECT_EQ(silk_nlsf_cb_nb_voiced.stages[0].rates_q5[0], 148);
}

TEST(SilkTables, NlsfCodebooksHaveTheirShapesAndGiveStableFilters)
{
    // vectors and starts have one entry per stage. spacing has one more entry than the filter
    // order, as it also covers the gaps to both ends of the range: 11 for order 10, 17 for order
    // 16.
    struct cb_case {
        const silk_core_nlsf_codebook* cb;
        std::vector<int32_t> vectors, starts, spacing;
    } cases[] = {
        {&silk_nlsf_cb_nb_voiced, {64, 16, 8, 8, 8, 16}, {23, 8, 5, 5, 5, 9},
         {563, 3, 22, 20, 3, 3, 132, 119, 358, 86, 964}},
        {&silk_nlsf_cb_nb_unvoiced, {32, 8, 8, 8, 8, 8}, {5, 3, 4, 4, 5, 5},
         {462, 3, 64, 74, 98, 50, 97, 68, 120, 53, 639}},
        {&silk_nlsf_cb_wb_voiced, {128, 16, 8, 8, 8, 8, 8, 8, 8, 16}, {42, 8, 4, 5, 5, 5, 5, 5, 5, 9},
         {266, 3, 40, 3, 3, 16, 78, 89, 107, 141, 188, 146, 272, 240, 235, 215, 632}},
        {&silk_nlsf_cb_wb_unvoiced, {32, 8, 8, 8, 8, 8, 8, 8, 8, 8}, {5, 2, 2, 2, 2, 2, 2, 3, 3, 4},
         {148, 3, 60, 68, 117, 86, 121, 124, 152, 153, 207, 151, 225, 239, 126, 183, 792}},
    };
    for (const auto& c : cases) {
        const silk_core_nlsf_codebook* cb = c.cb;
        const int32_t d = cb->order;
        // An ASSERT, because the loop below indexes the expected lists by stage and would run past
        // them on a mismatch.
        ASSERT_EQ(cb->stage_count, static_cast<int32_t>(c.vectors.size()));
        EXPECT_EQ(std::vector<int32_t>(cb->delta_min_q15, cb->delta_min_q15 + d + 1), c.spacing);
        for (int32_t s = 0; s < cb->stage_count; ++s) {
            const silk_core_nlsf_stage& st = cb->stages[s];
            ASSERT_EQ(st.vector_count, c.vectors[s]);
            EXPECT_EQ(st.start, c.starts[s]);
            expect_cdf(st.cdf, st.vector_count, st.start, "nlsf stage " + std::to_string(s));
            for (int32_t v = 0; v < st.vector_count; ++v) {
                EXPECT_EQ(st.rates_q5[v], cost(st.cdf[v + 1] - st.cdf[v], 32));
                // At 32 units per bit, the costs lie between just under 1 bit and 9 bits, so no
                // vector is rarer than about 128 in 65536.
                EXPECT_GE(st.rates_q5[v], 30);
                EXPECT_LE(st.rates_q5[v], 288);
            }
        }
        // Every first-stage vector keeps the spacings and converts to a
        // stable filter without help.
        for (int32_t v = 0; v < cb->stages[0].vector_count; ++v) {
            const int16_t* x = cb->stages[0].vectors + v * d;
            // Vector 0 of the narrow voiced codebook, for example, starts at 2210, above 563, and
            // ends at 29142, below 32768 - 964 = 31804.
            EXPECT_GE(x[0], cb->delta_min_q15[0]);
            for (int32_t i = 1; i < d; ++i) {
                EXPECT_GE(x[i] - x[i - 1], cb->delta_min_q15[i]) << "vector " << v << " at " << i;
            }
            EXPECT_LE(x[d - 1], 32768 - cb->delta_min_q15[d]);
            // The conversion takes 32-bit values, so the 16-bit vector is widened first. Both
            // arrays hold 16 entries, the larger of the two orders.
            int32_t nlsf[16];
            for (int32_t i = 0; i < d; ++i) {
                nlsf[i] = x[i];
            }
            int16_t a[16];
            silk_core_nlsf_to_lpc(a, nlsf, d);
            int32_t inv_gain = 0;
            // The return value 0 is the verdict that the filter is stable; the gain itself is not
            // compared.
            EXPECT_EQ(silk_core_inverse_pred_gain_q12(&inv_gain, a, d), 0) << "order " << d << " vector " << v;
        }
    }
}

TEST(SilkTables, CosineTableIsOddAroundItsMiddle)
{
    // 129 entries cover half a turn. In Q12, 8192 is 2.0, so the table holds twice the cosine.
    EXPECT_EQ(silk_nlsf_cos_q12[0], 8192);
    EXPECT_EQ(silk_nlsf_cos_q12[64], 0);
    for (int k = 0; k <= 64; ++k) {
        // At k = 64 the entry is compared with its own negative, which only 0 satisfies.
        EXPECT_EQ(silk_nlsf_cos_q12[128 - k], -silk_nlsf_cos_q12[k]);
        // The tolerance of 2 leaves room for rounding: at k = 32 the exact value is 5792.6.
        EXPECT_NEAR(silk_nlsf_cos_q12[k], 8192 * std::cos(M_PI * k / 128), 2.0);
    }
}

// Every LTP vector predicts with a positive long-term gain below 1.22. The
// weakly periodic codebook holds a vector of nearly zero gain (for frames
// the pitch hardly predicts), so the lower bound is just above zero.
TEST(SilkTables, LtpCodebooksPredictWithPositiveGain)
{
    for (int b = 0; b < 3; ++b) {
        for (int32_t v = 0; v < silk_ltp_codebook_sizes[b]; ++v) {
            int32_t sum = 0;
            for (int j = 0; j < 5; ++j) {
                // The gain is the sum of the five taps in Q14. Vector 0 of codebook 0 adds up to
                // 6108, or 0.37. Single taps may be negative: vector 0 of codebook 2 has two such
                // taps and still sums to 16157, or 0.99.
                sum += silk_ltp_codebooks[b][5 * v + j];
            }
            EXPECT_GT(sum, 0) << b << " " << v;
            EXPECT_LT(sum, 20000) << b << " " << v;
        }
    }
}

}  // namespace
