// The SILK codec factory: our own SILK codec at 8000, 12000, 16000 and
// 24000 Hz, mono, 20 ms per packet, each rate with its own payload type.
#pragma once

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>

// One row of the factory's modes: enabled, payload type, clock rate (Hz),
// packet time (ms), bit rate (bit/s), a spare field, complexity.
struct silk_adapter_mode {
    pj_int32_t enabled;
    pj_int32_t pt;
    pj_int32_t clock_rate;
    pj_int32_t ptime;
    pj_int32_t bit_rate;
    pj_int32_t spare;
    pj_int32_t complexity;
};

// The four rows, filled by silk_adapter_init.
extern silk_adapter_mode silk_adapter_modes[4];

// Row of a clock rate: up to 8000 Hz row 0, 12000 row 1, 16000 row 2, else 3.
int silk_adapter_row(unsigned clock_rate);

// Registers the factory with the endpoint's codec manager. A second call while
// the factory is registered does nothing and returns 0.
pj_status_t silk_adapter_init(pjmedia_endpt *endpt);
