// Trains the three LTP codebooks on the unquantised 5-tap filters of our own
// encoder (the DUMP.ltp files of symbol_stats), keeping their shapes: 10, 20
// and 40 vectors of 5 taps (Q14), each codebook's fixed first vector, and the
// fixed code lengths (the vectors are kept ordered by use, most used first,
// so that the lengths fit them).
//
// Each pass codes every voiced frame as the encoder does (per codebook the
// best vector of each subframe by its weighting matrix plus the rate term,
// then the codebook of the lowest total), then moves each vector to the
// centroid of its subframes under their matrices, (sum W)^-1 sum W t. A
// vector nobody chose takes the place of a scaled copy of the most used one.
// A vector's long-term gain (the sum of its taps) is held at 1.19 at most.
// Prints the total cost per pass on stderr and the codebooks on stdout as
// lines "silk_ltp_codebook_C v0 v1 ..." for derive.py.
//
//   train_ltp PASSES FILE.ltp...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_tables.h"

namespace {

constexpr double max_gain_q14 = 19500;

struct Frame {
    int32_t rate_weight;
    int16_t taps[20];
    int32_t w[100];
};

// Solves A x = b (5 x 5, symmetric positive semi-definite) with a small ridge.
bool solve5(double a[5][5], double b[5], double x[5])
{
    double m[5][6];
    double tr = 0;
    for (int i = 0; i < 5; ++i)
        tr += a[i][i];
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j)
            m[i][j] = a[i][j] + (i == j ? 1e-6 * tr : 0);
        m[i][5] = b[i];
    }
    for (int c = 0; c < 5; ++c) {
        int p = c;
        for (int r = c + 1; r < 5; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c]))
                p = r;
        if (std::fabs(m[p][c]) < 1e-30)
            return false;
        std::swap(m[p], m[c]);
        for (int r = 0; r < 5; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 6; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    for (int i = 0; i < 5; ++i)
        x[i] = m[i][5] / m[i][i];
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int passes = std::atoi(argv[1]);
    std::vector<Frame> frames;
    for (int a = 2; a < argc; ++a) {
        FILE* f = std::fopen(argv[a], "rb");
        if (!f)
            return 1;
        int32_t rec[121];
        while (std::fread(rec, sizeof rec, 1, f) == 1) {
            Frame fr;
            fr.rate_weight = rec[0];
            for (int i = 0; i < 20; ++i)
                fr.taps[i] = static_cast<int16_t>(rec[1 + i]);
            std::memcpy(fr.w, rec + 21, sizeof fr.w);
            frames.push_back(fr);
        }
        std::fclose(f);
    }
    std::vector<int16_t> books[3];
    for (int c = 0; c < 3; ++c)
        books[c].assign(silk_ltp_codebooks[c], silk_ltp_codebooks[c] + 5 * silk_ltp_codebook_sizes[c]);
    std::vector<int32_t> choice(frames.size() * 5);  // codebook, then four indices
    for (int pass = 0; pass <= passes; ++pass) {
        double total = 0;
        long used[3] = {};
        for (size_t n = 0; n < frames.size(); ++n) {
            const Frame& fr = frames[n];
            int32_t best = INT32_MAX, best_c = 0, best_idx[4] = {};
            for (int c = 0; c < 3; ++c) {
                int32_t sum = 0, idx[4];
                for (int k = 0; k < 4; ++k) {
                    int32_t cost = 0;
                    silk_core_ltp_vq_search(&idx[k], &cost, fr.taps + 5 * k, fr.w + 25 * k, books[c].data(),
                                            silk_ltp_code_lengths_q6[c], fr.rate_weight,
                                            silk_ltp_codebook_sizes[c]);
                    sum = sum > INT32_MAX - cost ? INT32_MAX : sum + cost;
                }
                sum = std::min(sum, INT32_MAX - 1);
                if (sum < best) {
                    best = sum;
                    best_c = c;
                    std::memcpy(best_idx, idx, sizeof idx);
                }
            }
            total += best;
            ++used[best_c];
            choice[n * 5] = best_c;
            std::memcpy(&choice[n * 5 + 1], best_idx, sizeof best_idx);
        }
        std::fprintf(stderr, "pass %d: %zu frames, mean cost %.1f, codebooks used %ld %ld %ld\n", pass, frames.size(),
                     total / static_cast<double>(frames.size()), used[0], used[1], used[2]);
        if (pass == passes)
            break;
        for (int c = 0; c < 3; ++c) {
            const int K = silk_ltp_codebook_sizes[c];
            std::vector<double> A(static_cast<size_t>(K) * 25, 0), B(static_cast<size_t>(K) * 5, 0);
            std::vector<long> count(static_cast<size_t>(K), 0);
            for (size_t n = 0; n < frames.size(); ++n) {
                if (choice[n * 5] != c)
                    continue;
                const Frame& fr = frames[n];
                for (int k = 0; k < 4; ++k) {
                    const int v = choice[n * 5 + 1 + k];
                    ++count[static_cast<size_t>(v)];
                    const int32_t* w = fr.w + 25 * k;
                    for (int i = 0; i < 5; ++i) {
                        for (int j = 0; j < 5; ++j) {
                            A[static_cast<size_t>(v * 25 + i * 5 + j)] += w[i * 5 + j];
                            B[static_cast<size_t>(v * 5 + i)] += static_cast<double>(w[i * 5 + j]) * fr.taps[5 * k + j];
                        }
                    }
                }
            }
            std::vector<int16_t>& book = books[c];
            const int most = static_cast<int>(std::max_element(count.begin() + 1, count.end()) - count.begin());
            for (int v = 1; v < K; ++v) {  // vector 0 is fixed
                double a[5][5], b[5], x[5];
                for (int i = 0; i < 5; ++i) {
                    b[i] = B[static_cast<size_t>(v * 5 + i)];
                    for (int j = 0; j < 5; ++j)
                        a[i][j] = A[static_cast<size_t>(v * 25 + i * 5 + j)];
                }
                if (count[static_cast<size_t>(v)] < 4 || !solve5(a, b, x)) {
                    for (int i = 0; i < 5; ++i)
                        x[i] = book[static_cast<size_t>(most * 5 + i)] * (0.9 + 0.05 * (v % 5));
                }
                // A long-term gain (the sum of the taps) of at most 1.19.
                const double sum = x[0] + x[1] + x[2] + x[3] + x[4];
                if (sum > max_gain_q14) {
                    for (int i = 0; i < 5; ++i)
                        x[i] *= max_gain_q14 / sum;
                }
                for (int i = 0; i < 5; ++i)
                    book[static_cast<size_t>(v * 5 + i)] =
                        static_cast<int16_t>(std::clamp(std::lround(x[i]), -16000L, 28000L));
            }
            // Most used first after the fixed vector 0, to fit the falling
            // code lengths.
            std::vector<int> order(static_cast<size_t>(K - 1));
            std::iota(order.begin(), order.end(), 1);
            std::stable_sort(order.begin(), order.end(),
                             [&](int x, int y) { return count[static_cast<size_t>(x)] > count[static_cast<size_t>(y)]; });
            std::vector<int16_t> sorted(book.begin(), book.begin() + 5);
            for (int v : order)
                sorted.insert(sorted.end(), book.begin() + 5 * v, book.begin() + 5 * v + 5);
            book = sorted;
        }
    }
    for (int c = 0; c < 3; ++c) {
        std::printf("silk_ltp_codebook_%d", c);
        for (int16_t v : books[c])
            std::printf(" %d", v);
        std::printf("\n");
    }
    return 0;
}
