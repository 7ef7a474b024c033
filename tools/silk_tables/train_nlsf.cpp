// Trains the four multi-stage NLSF codebooks on the unquantised NLSFs of our
// own encoder (the DUMP.nlsf files of symbol_stats), keeping their shapes:
// stage and vector counts, the fixed first stage-0 vectors of the voiced
// codebooks and the fixed leading values of the order-16 voiced stage 1.
//
// Each pass codes every frame with the encoder's own tree search
// (silk_core_nlsf_vq_encode, 16 survivors, the frame's weights and rate
// weight, rates from the current populations), then moves each vector of
// each stage in turn to the weighted centroid of what the frame needs from
// it given the other stages' choices (per coefficient: sum w t / sum w, with
// t the NLSFs less the other stages' vectors). A vector nobody chose takes
// the place of a perturbed copy of the most used one of its stage. Rates
// follow the populations by the cost rule within 30..288 (1/32 bit).
// Prints the weighted error and rate per pass on stderr and the vectors on
// stdout as lines "nlsf_BAND_TYPE_vectors_STAGE v0 v1 ..." with the CDFs of the last
// populations as lines "nlsf_BAND_TYPE_cdf_STAGE ...", for derive.py.
//
//   train_nlsf PASSES FILE.nlsf...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_decoder.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_tables.h"

namespace {

struct Frame {
    int32_t nlsf[16];
    int32_t w[16];
    int32_t mu;
};

struct Book {
    const char* name;
    const silk_core_nlsf_codebook* fixed;
    int32_t order;
    int32_t type;
    std::vector<Frame> frames;
    std::vector<std::vector<int16_t>> vectors;  // per stage, K x d
    std::vector<std::vector<int16_t>> rates;
    std::vector<std::vector<uint16_t>> cdfs;
    std::vector<silk_core_nlsf_stage> stages;
    silk_core_nlsf_codebook cb;
};

void set_rates(Book& b, int s, const std::vector<double>& counts)
{
    const int K = static_cast<int>(counts.size());
    const double lo = 65536 * std::pow(2.0, -288.5 / 32), hi = 65536 * std::pow(2.0, -29.5 / 32);
    double total = 0;
    for (double c : counts)
        total += c + 0.5;
    std::vector<double> w(static_cast<size_t>(K));
    for (int v = 0; v < K; ++v)
        w[static_cast<size_t>(v)] = std::clamp((counts[static_cast<size_t>(v)] + 0.5) / total * 65535, lo, hi);
    double sum = 0;
    for (double x : w)
        sum += x;
    b.cdfs[static_cast<size_t>(s)].assign(static_cast<size_t>(K) + 1, 0);
    int acc = 0;
    for (int v = 0; v < K; ++v) {
        int width = static_cast<int>(std::lround(w[static_cast<size_t>(v)] * 65535 / sum));
        width = std::clamp(width, static_cast<int>(std::ceil(lo)), static_cast<int>(hi));
        if (v == K - 1)
            width = 65535 - acc;
        acc += width;
        b.cdfs[static_cast<size_t>(s)][static_cast<size_t>(v) + 1] = static_cast<uint16_t>(acc);
        b.rates[static_cast<size_t>(s)][static_cast<size_t>(v)] =
            static_cast<int16_t>(std::clamp(std::lround(-32 * std::log2(width / 65536.0)), 30L, 288L));
    }
}

void rebuild(Book& b)
{
    for (int s = 0; s < b.fixed->stage_count; ++s) {
        silk_core_nlsf_stage& st = b.stages[static_cast<size_t>(s)];
        st.vectors = b.vectors[static_cast<size_t>(s)].data();
        st.rates_q5 = b.rates[static_cast<size_t>(s)].data();
        st.cdf = b.cdfs[static_cast<size_t>(s)].data();
    }
    b.cb = {b.order, b.fixed->stage_count, b.stages.data(), b.fixed->delta_min_q15};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const int passes = std::atoi(argv[1]);
    Book books[4] = {{"nlsf_nb_voiced", &silk_nlsf_cb_nb_voiced, 10, 0, {}, {}, {}, {}, {}, {}},
                     {"nlsf_nb_unvoiced", &silk_nlsf_cb_nb_unvoiced, 10, 1, {}, {}, {}, {}, {}, {}},
                     {"nlsf_wb_voiced", &silk_nlsf_cb_wb_voiced, 16, 0, {}, {}, {}, {}, {}, {}},
                     {"nlsf_wb_unvoiced", &silk_nlsf_cb_wb_unvoiced, 16, 1, {}, {}, {}, {}, {}, {}}};
    for (int a = 2; a < argc; ++a) {
        FILE* f = std::fopen(argv[a], "rb");
        if (!f)
            return 1;
        int32_t head[2];
        while (std::fread(head, sizeof head, 1, f) == 1) {
            const int32_t d = head[0];
            Frame fr{};
            if ((d != 10 && d != 16) || std::fread(fr.nlsf, 4, static_cast<size_t>(d), f) != static_cast<size_t>(d) ||
                std::fread(fr.w, 4, static_cast<size_t>(d), f) != static_cast<size_t>(d))
                break;
            fr.mu = head[1] >> 8;
            books[(d == 16 ? 2 : 0) + (head[1] & 1)].frames.push_back(fr);
        }
        std::fclose(f);
    }
    for (Book& b : books) {
        const int d = b.order;
        const int S = b.fixed->stage_count;
        b.vectors.resize(static_cast<size_t>(S));
        b.rates.resize(static_cast<size_t>(S));
        b.cdfs.resize(static_cast<size_t>(S));
        b.stages.assign(b.fixed->stages, b.fixed->stages + S);
        for (int s = 0; s < S; ++s) {
            const silk_core_nlsf_stage& st = b.fixed->stages[s];
            b.vectors[static_cast<size_t>(s)].assign(st.vectors, st.vectors + st.vector_count * d);
            b.rates[static_cast<size_t>(s)].assign(st.rates_q5, st.rates_q5 + st.vector_count);
            b.cdfs[static_cast<size_t>(s)].assign(st.cdf, st.cdf + st.vector_count + 1);
        }
        rebuild(b);
        if (b.frames.empty())
            continue;
        std::vector<int32_t> paths(b.frames.size() * static_cast<size_t>(S));
        for (int pass = 0; pass <= passes; ++pass) {
            // Code every frame with the current codebook.
            double err = 0, bits = 0;
            for (size_t n = 0; n < b.frames.size(); ++n) {
                const Frame& fr = b.frames[n];
                int32_t x[16];
                std::memcpy(x, fr.nlsf, sizeof x);
                int32_t* path = &paths[n * static_cast<size_t>(S)];
                silk_core_nlsf_vq_encode(path, x, &b.cb, fr.nlsf, fr.w, fr.mu, 0, 16, d, 1);
                for (int i = 0; i < d; ++i)
                    err += static_cast<double>(fr.w[i]) * (x[i] - fr.nlsf[i]) * (x[i] - fr.nlsf[i]);
                for (int s = 0; s < S; ++s)
                    bits += b.rates[static_cast<size_t>(s)][static_cast<size_t>(path[s])] / 32.0;
            }
            std::fprintf(stderr, "%s pass %d: %zu frames, weighted error %.4g, %.2f bits\n", b.name, pass,
                         b.frames.size(), err / static_cast<double>(b.frames.size()),
                         bits / static_cast<double>(b.frames.size()));
            if (pass == passes)
                break;
            // Conditional centroids, stage by stage.
            for (int s = 0; s < S; ++s) {
                const int K = b.fixed->stages[s].vector_count;
                std::vector<double> num(static_cast<size_t>(K * d), 0), den(static_cast<size_t>(K * d), 0);
                std::vector<double> count(static_cast<size_t>(K), 0);
                for (size_t n = 0; n < b.frames.size(); ++n) {
                    const Frame& fr = b.frames[n];
                    const int32_t* path = &paths[n * static_cast<size_t>(S)];
                    const int v = path[s];
                    count[static_cast<size_t>(v)] += 1;
                    for (int i = 0; i < d; ++i) {
                        double t = fr.nlsf[i];
                        for (int o = 0; o < S; ++o)
                            if (o != s)
                                t -= b.vectors[static_cast<size_t>(o)][static_cast<size_t>(path[o] * d + i)];
                        num[static_cast<size_t>(v * d + i)] += fr.w[i] * t;
                        den[static_cast<size_t>(v * d + i)] += fr.w[i];
                    }
                }
                std::vector<int16_t>& vec = b.vectors[static_cast<size_t>(s)];
                const int most = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
                for (int v = 0; v < K; ++v) {
                    const bool pinned_all = s == 0 && v == 0 && b.type == 0;
                    if (pinned_all)
                        continue;
                    for (int i = 0; i < d; ++i) {
                        if (s == 1 && v == 0 && b.type == 0 && d == 16 && i < 4)
                            continue;  // the fixed leading values
                        double c;
                        if (count[static_cast<size_t>(v)] >= 1) {
                            c = num[static_cast<size_t>(v * d + i)] / den[static_cast<size_t>(v * d + i)];
                        } else {
                            // Unused: a perturbed copy of the most used vector.
                            c = vec[static_cast<size_t>(most * d + i)] + ((i * 7 + v * 3) % 5 - 2) * 40;
                        }
                        vec[static_cast<size_t>(v * d + i)] =
                            static_cast<int16_t>(std::clamp(std::lround(c), -32767L, 32767L));
                    }
                    if (s == 0) {
                        // Stage-0 vectors keep the order and minimum spacings.
                        int32_t tmp[16];
                        for (int i = 0; i < d; ++i)
                            tmp[i] = vec[static_cast<size_t>(v * d + i)];
                        silk_core_nlsf_stabilize(tmp, b.fixed->delta_min_q15, d);
                        for (int i = 0; i < d; ++i)
                            vec[static_cast<size_t>(v * d + i)] = static_cast<int16_t>(tmp[i]);
                    }
                }
                set_rates(b, s, count);
            }
            rebuild(b);
        }
    }
    for (Book& b : books) {
        for (int s = 0; s < b.fixed->stage_count; ++s) {
            std::printf("%s_vectors_%d", b.name, s);
            for (int16_t v : b.vectors[static_cast<size_t>(s)])
                std::printf(" %d", v);
            std::printf("\n%s_cdf_%d", b.name, s);
            for (uint16_t v : b.cdfs[static_cast<size_t>(s)])
                std::printf(" %d", v);
            std::printf("\n");
        }
    }
    return 0;
}
