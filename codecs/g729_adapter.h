// The G.729 codec factory: G.729 Annex A at 8000 Hz mono, payload type 18,
// 10 ms frames sent two to a packet, over bcg729.
#pragma once

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>

// Registers the factory with the endpoint's codec manager. A second call while
// the factory is registered does nothing and returns 0.
pj_status_t g729_adapter_init(pjmedia_endpt *endpt);
