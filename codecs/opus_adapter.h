// The opus codec factory: opus at the internal clock rate, mono, payload
// type 123, over libopus.
#pragma once

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>

#include <opus.h>

// Clock rate the factory lists and proposes; 16000 once the factory is
// registered (0 before).
extern pj_uint32_t opus_adapter_clock_rate;

// Registers the factory with the endpoint's codec manager. A second call while
// the factory is registered does nothing and returns 0.
pj_status_t opus_adapter_init(pjmedia_endpt *endpt);

// Maps a negative libopus result to a status.
pj_status_t opus_adapter_error_status(int opus_result);

// Fills param->setting.dec_fmtp (what we ask of the peer) from the other
// fields of param; values are copied into pool.
void opus_adapter_set_fmtp(pj_pool_t *pool, pjmedia_codec_param *param);

// Applies the peer's fmtp (our encoder's constraints) to an encoder.
void opus_adapter_apply_remote_fmtp(OpusEncoder *encoder, const pjmedia_codec_fmtp *fmtp);
