// Cost of the SILK encoder's analysis stages on 16 kHz speech.
//
//   bench_silk_analysis SPEECH_RAW COMPLEXITY
//
// Runs voice activity, pitch, noise shaping, prefilter, LTP and LPC/NLSF
// analysis over the speech (16 kHz mono, 16-bit raw; a speech-like signal
// when the file cannot be read) at the complexity, once to warm up and once
// counted (callgrind's per-function inclusive counts give each stage's
// share; bench_silk_decoder.sh prints them). Prints the seconds of audio.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/unit/silk/silk_enc_support.h"
#include "tests/unit/silk/silk_raw_pcm.h"

namespace {

void analyse(const std::vector<int16_t>& pcm, int32_t complexity)
{
    auto st = silk_enc_test::new_state(16, complexity);
    silk_enc_test::FrameResult r;
    for (size_t f = 0; f + 320 <= pcm.size(); f += 320) {
        silk_enc_test::analyse_frame(st.get(), pcm.data() + f, &r);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_silk_analysis SPEECH_RAW COMPLEXITY\n");
        return 2;
    }
    std::vector<int16_t> pcm = silk_read_raw(argv[1]);
    if (pcm.size() < 16000) {
        // Vowels with a moving pitch and pauses, when no speech file is there.
        pcm.clear();
        for (int32_t s = 0; s < 40; ++s) {
            const std::vector<int16_t> part = s % 5 == 4 ? silk_enc_test::white_noise(300, 4000, s)
                                                         : silk_enc_test::vowel(16, 60 + 7 * (s % 9), 9000, 4000);
            pcm.insert(pcm.end(), part.begin(), part.end());
        }
    }
    const int32_t complexity = std::atoi(argv[2]);
    if (complexity < 0 || complexity > 2) {
        std::fprintf(stderr, "bench_silk_analysis: complexity 0, 1 or 2\n");
        return 2;
    }
    analyse(pcm, complexity);
    CALLGRIND_ZERO_STATS;
    analyse(pcm, complexity);
    CALLGRIND_DUMP_STATS_AT("analysis");
    std::printf("%.2f\n", static_cast<double>(pcm.size() / 320) * 0.02);
    return 0;
}
