// Reading 16-bit raw PCM (host byte order), for the SILK tests and benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Every whole sample left in the stream; the stream stays open.
inline std::vector<int16_t> silk_read_pcm(FILE* f)
{
    std::vector<int16_t> pcm;
    int16_t buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, sizeof(int16_t), 4096, f)) > 0) {
        pcm.insert(pcm.end(), buf, buf + n);
    }
    return pcm;
}

// The samples of a raw file; empty when it cannot be read.
inline std::vector<int16_t> silk_read_raw(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return {};
    }
    std::vector<int16_t> pcm = silk_read_pcm(f);
    std::fclose(f);
    return pcm;
}
