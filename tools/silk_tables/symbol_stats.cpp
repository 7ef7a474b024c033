// Statistics of our SILK encoder on speech, for re-deriving the tables.
// Encodes each raw 16-bit mono file (at the rate given) with 20 ms packets
// at several bit rates and complexity 2, and
// - counts every symbol written through each designed CDF (the gain rows,
//   the lag tables, every NLSF stage, the pulse-count rows and the shell
//   split tables), printed one line per table: NAME count0 count1 ...;
// - with DUMP set, writes to DUMP.nlsf each frame's unquantised NLSFs with
//   the weights and rate weight the NLSF search uses, and to DUMP.ltp each
//   voiced frame's unquantised LTP taps with their weighting matrices
//   (from the 20 kbit/s pass).
// It sees the encoder's calls by link-time wrapping (see README).
//
//   symbol_stats RATE [DUMP] FILE...   (DUMP: a path prefix; "-" for none)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codecs/silk_codec/silk_enc_analysis.h"
#include "codecs/silk_codec/silk_enc_quant.h"
#include "codecs/silk_codec/silk_fixed.h"
#include "codecs/silk_codec/silk_interface.h"
#include "codecs/silk_codec/silk_packet.h"
#include "codecs/silk_codec/silk_range_coder.h"
#include "codecs/silk_codec/silk_tables.h"

namespace {

std::map<const uint16_t*, std::vector<long>> symbol_counts;
FILE* nlsf_dump = nullptr;
FILE* ltp_dump = nullptr;
bool dumping = false;  // the 20 kbit/s pass only

}  // namespace

extern "C" {
void __real__Z19silk_core_rc_encodeP21silk_core_range_coderiPKt(silk_core_range_coder*, int32_t, const uint16_t*);
void __wrap__Z19silk_core_rc_encodeP21silk_core_range_coderiPKt(silk_core_range_coder* rc, int32_t symbol,
                                                                 const uint16_t* cdf)
{
    auto& v = symbol_counts[cdf];
    if (v.size() <= static_cast<size_t>(symbol))
        v.resize(static_cast<size_t>(symbol) + 1, 0);
    ++v[static_cast<size_t>(symbol)];
    __real__Z19silk_core_rc_encodeP21silk_core_range_coderiPKt(rc, symbol, cdf);
}

void __real__Z23silk_core_process_nlsfsP23silk_core_encoder_stateP23silk_core_frame_controlPi(
    silk_core_encoder_state*, silk_core_frame_control*, int32_t*);
void __wrap__Z23silk_core_process_nlsfsP23silk_core_encoder_stateP23silk_core_frame_controlPi(
    silk_core_encoder_state* st, silk_core_frame_control* fc, int32_t* nlsf_q15)
{
    if (nlsf_dump != nullptr && dumping) {
        // The weights and rate weight as the NLSF search forms them.
        const int32_t d = st->prediction_order;
        const int32_t a = st->speech_activity_q8;
        int32_t mu = fc->signal_type == 0 ? 66 + silk_mulw(-8388, a) : 164 + silk_mulw(-33554, a);
        mu = silk_max32(mu, 1);
        int32_t w[16];
        silk_core_nlsf_weights(w, nlsf_q15, d);
        const int32_t* prev = st->prediction.prev_nlsf_q15;
        const int32_t index = fc->nlsf_interp_q2;
        if (st->nlsf_interpolation_allowed == 1 && index < 4 && st->after_reset == 0) {
            int32_t n0[16], w0[16];
            for (int32_t i = 0; i < d; ++i)
                n0[i] = prev[i] + (((nlsf_q15[i] - prev[i]) * index) >> 2);
            silk_core_nlsf_weights(w0, n0, d);
            const int32_t c = silk_lo16((index * index) << 11);
            for (int32_t i = 0; i < d; ++i)
                w[i] = (w[i] >> 1) + silk_mulw(w0[i], c);
        }
        int32_t rec[2 + 32];
        rec[0] = d;
        rec[1] = fc->signal_type | (mu << 8);
        std::memcpy(rec + 2, nlsf_q15, sizeof(int32_t) * static_cast<size_t>(d));
        std::memcpy(rec + 2 + d, w, sizeof(int32_t) * static_cast<size_t>(d));
        std::fwrite(rec, sizeof(int32_t), static_cast<size_t>(2 + 2 * d), nlsf_dump);
    }
    __real__Z23silk_core_process_nlsfsP23silk_core_encoder_stateP23silk_core_frame_controlPi(st, fc, nlsf_q15);
}

void __real__Z22silk_core_quantize_ltpPsPiS0_PKiii(int16_t*, int32_t*, int32_t*, const int32_t*, int32_t, int32_t);
void __wrap__Z22silk_core_quantize_ltpPsPiS0_PKiii(int16_t* taps_q14, int32_t* indices, int32_t* periodicity,
                                                   const int32_t* weights_q18, int32_t rate_weight_q8,
                                                   int32_t low_complexity)
{
    if (ltp_dump != nullptr && dumping) {
        int32_t rec[1 + 20 + 100];
        rec[0] = rate_weight_q8;
        for (int i = 0; i < 20; ++i)
            rec[1 + i] = taps_q14[i];
        std::memcpy(rec + 21, weights_q18, sizeof(int32_t) * 100);
        std::fwrite(rec, sizeof rec, 1, ltp_dump);
    }
    __real__Z22silk_core_quantize_ltpPsPiS0_PKiii(taps_q14, indices, periodicity, weights_q18, rate_weight_q8,
                                                 low_complexity);
}
}

namespace {

struct Named {
    const uint16_t* cdf;
    std::string name;
};

// The designed CDFs by name (as derive.py knows them).
std::vector<Named> designed_tables()
{
    std::vector<Named> t;
    t.push_back({silk_gain_cdf[0], "gain_voiced"});
    t.push_back({silk_gain_cdf[1], "gain_unvoiced"});
    const char* lag_names[4] = {"lag_nb", "lag_mb", "lag_wb", "lag_swb"};
    for (int r = 0; r < 4; ++r)
        t.push_back({silk_lag_cdfs[r], lag_names[r]});
    struct Cb {
        const silk_core_nlsf_codebook* cb;
        const char* name;
    } cbs[] = {{&silk_nlsf_cb_nb_voiced, "nlsf_nb_voiced_"},
               {&silk_nlsf_cb_nb_unvoiced, "nlsf_nb_unvoiced_"},
               {&silk_nlsf_cb_wb_voiced, "nlsf_wb_voiced_"},
               {&silk_nlsf_cb_wb_unvoiced, "nlsf_wb_unvoiced_"}};
    for (const Cb& c : cbs)
        for (int s = 0; s < c.cb->stage_count; ++s)
            t.push_back({c.cb->stages[s].cdf, c.name + std::to_string(s)});
    for (int k = 1; k <= 8; ++k)
        t.push_back({silk_pulse_count_cdf[k], "pulse_count_" + std::to_string(k)});
    const uint16_t* split[4] = {silk_shell_split_cdf_0, silk_shell_split_cdf_1, silk_shell_split_cdf_2,
                                silk_shell_split_cdf_3};
    const int max_total[4] = {6, 8, 12, 18};
    for (int l = 0; l < 4; ++l)
        for (int n = 1; n <= max_total[l]; ++n)
            t.push_back({split[l] + silk_shell_offsets[n], "shell_" + std::to_string(l) + "_" + std::to_string(n)});
    return t;
}

// Symbol counts of a table: the table's own symbol count, zeros where unseen.
size_t symbols_of(const std::string& name)
{
    if (name.rfind("gain_", 0) == 0)
        return 64;
    if (name == "lag_nb")
        return 129;
    if (name == "lag_mb")
        return 193;
    if (name == "lag_wb")
        return 257;
    if (name == "lag_swb")
        return 385;
    if (name.rfind("pulse_count_", 0) == 0)
        return 20;
    if (name.rfind("shell_", 0) == 0)
        return static_cast<size_t>(std::atoi(name.c_str() + name.rfind('_') + 1) + 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const int32_t rate = std::atoi(argv[1]);
    const std::string dump = argv[2];
    if (dump != "-") {
        nlsf_dump = std::fopen((dump + ".nlsf").c_str(), "ab");
        ltp_dump = std::fopen((dump + ".ltp").c_str(), "ab");
        if (nlsf_dump == nullptr || ltp_dump == nullptr)
            return 1;
    }
    for (int a = 3; a < argc; ++a) {
        std::vector<int16_t> pcm;
        FILE* f = std::fopen(argv[a], "rb");
        if (!f)
            return 1;
        int16_t s;
        while (std::fread(&s, 2, 1, f) == 1)
            pcm.push_back(s);
        std::fclose(f);
        for (int32_t bit_rate : {12000, 20000, 32000}) {
            int32_t size = 0;
            silk_core_encoder_size(&size);
            std::vector<uint64_t> enc(static_cast<size_t>(size) / 8 + 1);
            silk_core_encoder_control c;
            silk_core_encoder_init(enc.data(), &c);
            c = {rate, rate, rate / 50, bit_rate, 0, 2, 0, 0};
            const size_t n = static_cast<size_t>(rate / 50);
            dumping = bit_rate == 20000;
            for (size_t p = 0; p + n <= pcm.size(); p += n) {
                uint8_t packet[1024];
                int16_t bytes = sizeof packet;
                silk_core_encode(enc.data(), &c, &pcm[p], static_cast<int32_t>(n), packet, &bytes);
            }
        }
    }
    for (const Named& t : designed_tables()) {
        auto it = symbol_counts.find(t.cdf);
        size_t n = symbols_of(t.name);
        if (n == 0) {
            // An NLSF stage: its vector count.
            for (const auto* cb : {&silk_nlsf_cb_nb_voiced, &silk_nlsf_cb_nb_unvoiced, &silk_nlsf_cb_wb_voiced,
                                   &silk_nlsf_cb_wb_unvoiced})
                for (int s = 0; s < cb->stage_count; ++s)
                    if (cb->stages[s].cdf == t.cdf)
                        n = static_cast<size_t>(cb->stages[s].vector_count);
        }
        if (it == symbol_counts.end())
            continue;
        std::vector<long> v = it->second;
        v.resize(n, 0);
        std::printf("%s", t.name.c_str());
        for (long c : v)
            std::printf(" %ld", c);
        std::printf("\n");
    }
    if (nlsf_dump != nullptr) {
        std::fclose(nlsf_dump);
        std::fclose(ltp_dump);
    }
    return 0;
}
