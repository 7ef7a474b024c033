// SIP module that shows opus as "opus/48000/2" on the wire and as the internal
// clock rate (mono) to the stack: received SDP bodies are edited before any
// layer parses them, sent ones just before the transport prints them.
#pragma once

#include <pjmedia/sdp.h>
#include <pjsip.h>

extern pjsip_module opus_rewriter_module;

// Rate written into received SDP bodies; set by opus_rewriter_register.
extern pj_uint32_t opus_rewriter_clock_rate;

// Stores the rate (0 or above 48000 become 48000) and registers the module
// with the running SIP user agent's endpoint.
pj_status_t opus_rewriter_register(unsigned rate);

pj_bool_t opus_rewriter_on_rx(pjsip_rx_data *rdata);
pj_status_t opus_rewriter_on_tx(pjsip_tx_data *tdata);

// True for a body of content type application/sdp.
bool opus_rewriter_is_sdp(const pjsip_msg_body *body);

// The first rtpmap attribute naming opus in an audio medium, or null; the
// second form also gives the medium it belongs to.
pjmedia_sdp_attr *opus_rewriter_find_rtpmap(pjmedia_sdp_session *sdp);
pjmedia_sdp_attr *opus_rewriter_find_rtpmap_in(pjmedia_sdp_session *sdp, pjmedia_sdp_media **media);

// Sent direction on the medium that carries opus: RFC 4733 ties DTMF events
// to the RTP clock of the audio they go with, so the "telephone-event" rtpmap
// at the internal rate becomes "telephone-event/48000" when opus is the first
// codec of that medium that uses it. True when changed.
bool opus_rewriter_rewrite_events(pj_pool_t *pool, pjmedia_sdp_media *media, pj_uint32_t rate);

// Received direction on raw SDP text: replaces the first "opus/48000/2" (else
// the first "opus/48000") in place, keeping the length, and then the first
// "telephone-event/48000" the same way; when the text also has events at the
// internal rate, those two trade places (where their lengths allow). True
// when opus was replaced.
bool opus_rewriter_rewrite_received(char *text, pj_size_t len, pj_uint32_t rate);

// Sent direction on one rtpmap attribute: its value becomes the part before
// "opus" followed by "opus/48000/2", in a buffer from pool.
void opus_rewriter_rewrite_rtpmap(pj_pool_t *pool, pjmedia_sdp_attr *attr);
