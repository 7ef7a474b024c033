// The stack's audio codec registration: the stack's own codecs, then ours,
// then the opus SDP rewriter. pjsua calls pjmedia_codec_register_audio_codecs
// each time it starts; our body of it is in codec_registration.cpp, which is
// linked as an object file so that it replaces the media library's own.
#pragma once

#include <pjmedia-codec.h>

// One registration step: a codec family and its init.
struct codec_registration_step {
    const char *name;
    pj_status_t (*init)(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *cfg);
};

// The steps pjmedia_codec_register_audio_codecs runs, in order.
const codec_registration_step *codec_registration_steps(unsigned *count);

// Runs steps in order after checking the endpoint and the configuration (null:
// the defaults); the first failing step ends the run with its status. Then
// registers the rewriter (when given) with the internal opus clock rate,
// ignoring its result.
pj_status_t codec_registration_run(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *cfg,
                                   const codec_registration_step *steps, unsigned count,
                                   pj_status_t (*register_rewriter)(unsigned rate));
