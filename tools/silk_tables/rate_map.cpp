// The bit rate → target SNR map of the encoder control (target_rates in
// codecs/silk_codec/silk_encoder.cpp), measured on speech. For each SNR point
// of the map (points 1 to 7) it finds the bit rate R that our encoder, coding
// the files at exactly that SNR with 20 ms packets and complexity 2, spends
// on them, with the channel backlog counted against R itself, as it is when
// the target is a point of the map: R is searched for spent(R) = R.
//
// The map's row for that internal rate is then R raised by a quarter, rounded
// to 100 bit/s (and held at 100000 bit/s, the top of the caller's range). The
// backlog holds a burst back only once it has risen, so the first 100 ms of
// speech after a pause are coded at the full SNR. On the quality test's
// speech with pauses, at 12, 20 and 32 kbit/s, a map at R itself ran them at
// 1.56 to 1.65 times the target with the long run at 97 %; at 1.25 R they run
// at 1.36 to 1.41 times, the long run at 92 to 93 % (on its held-out voice,
// whose pauses are shorter, 99 to 100 %).
//
//   rate_map RATE FILE...   (raw 16-bit mono at RATE: 8000, 12000, 16000 or 24000,
//                            coded at that internal rate; the files are joined)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/silk_codec/silk_encoder.h"
#include "codecs/silk_codec/silk_interface.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

// The margin on the long-run rate (see above).
constexpr double margin = 1.25;

// Bits per second spent on the speech at the SNR in Q7 dB, the backlog counted
// against the rate given.
double spent(const std::vector<int16_t>& pcm, int32_t hz, int32_t rate, int32_t snr_q7)
{
    std::vector<uint64_t> block(sizeof(silk_core_encoder_state) / 8 + 1);
    auto* st = reinterpret_cast<silk_core_encoder_state*>(block.data());
    silk_core_encoder_control c;
    silk_core_encoder_init(st, &c);
    c.api_sample_rate = hz;
    c.max_internal_sample_rate = hz;
    c.packet_size = hz / 50;
    c.bit_rate = rate;
    c.complexity = 2;
    // Configured at the top rate, so that the internal rate is the file's;
    // the super-wideband detector and the down-switch are kept out.
    st->api_rate_hz = hz;
    st->max_internal_khz = hz / 1000;
    st->swb_detector.swb_detected = 1;
    silk_core_configure_encoder(st, 20, 100000, 0, 0, 2);
    silk_core_set_bit_rate(rate, st);
    const int32_t n = hz / 50;
    long bytes = 0;
    long packets = 0;
    for (size_t p = 0; p + static_cast<size_t>(n) <= pcm.size(); p += static_cast<size_t>(n), ++packets) {
        // The rate stays, so the SNR set here is the one coded with.
        st->snr_db_q7 = snr_q7;
        st->rate_shortfall = 0;
        uint8_t packet[silk_max_payload_bytes];
        int16_t count = sizeof packet;
        if (silk_core_encode(st, &c, &pcm[p], n, packet, &count) != 0 || st->internal_khz * 1000 != hz) {
            std::fprintf(stderr, "encoder error\n");
            std::exit(1);
        }
        bytes += count;
    }
    return bytes * 8.0 / (packets * 0.02);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rate_map RATE FILE...\n");
        return 2;
    }
    const int32_t hz = std::atoi(argv[1]);
    if (hz != 8000 && hz != 12000 && hz != 16000 && hz != 24000) {
        std::fprintf(stderr, "RATE: 8000, 12000, 16000 or 24000\n");
        return 2;
    }
    std::vector<int16_t> pcm;
    for (int i = 2; i < argc; ++i) {
        const std::vector<int16_t> part = silk_read_raw(argv[i]);
        if (part.empty()) {
            std::fprintf(stderr, "%s: no samples\n", argv[i]);
            return 1;
        }
        pcm.insert(pcm.end(), part.begin(), part.end());
    }
    std::fprintf(stderr, "%.1f s of speech at %d Hz\n", pcm.size() / static_cast<double>(hz), hz);
    std::printf("%d:", hz);
    for (int k = 1; k < 8; ++k) {
        const double snr_db = silk_target_snrs_q1[k] / 2.0;
        const int32_t snr_q7 = silk_target_snrs_q1[k] << 6;
        // A secant search for spent(R) = R, from the rate spent with no
        // backlog (at the top of the range it never rises).
        double r0 = 100000, g0 = spent(pcm, hz, 100000, snr_q7) - r0;
        // The spent rate is not smooth in R (each R codes the speech a little
        // differently): the closest R tried is taken.
        double rate = std::fmin(0.75 * (r0 + g0), 100000);
        double best = r0, best_g = g0;
        for (int pass = 0; pass < 6 && rate < 100000; ++pass) {
            const double g = spent(pcm, hz, static_cast<int32_t>(rate), snr_q7) - rate;
            std::fprintf(stderr, "  %.1f dB: at %.0f bit/s spent %.0f\n", snr_db, rate, rate + g);
            if (std::fabs(g) / rate < std::fabs(best_g) / best) {
                best = rate;
                best_g = g;
            }
            if (std::fabs(g) < 0.003 * rate)
                break;
            const double next = g == g0 ? rate + g : rate - g * (rate - r0) / (g - g0);
            r0 = rate;
            g0 = g;
            rate = std::fmin(std::fmax(next, 0.5 * rate), 100000);
        }
        std::fprintf(stderr, "  %.1f dB: spent in the long run at %.0f bit/s\n", snr_db, best);
        std::printf(" %ld", std::lround(std::fmin(margin * best, 100000) / 100) * 100);
        std::fflush(stdout);
    }
    std::printf("\n");
    return 0;
}
