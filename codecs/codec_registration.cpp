// Our body of the media library's audio codec registration, and its default
// configuration, in one object file: pjsua calls both, so neither is taken
// from the library.
#include "codecs/codec_registration.h"

#include "codecs/g729_adapter.h"
#include "codecs/opus_adapter.h"
#include "codecs/opus_rewriter.h"
#include "codecs/silk_adapter.h"

#include <pjmedia/g711.h>

namespace {

// Handed to the rewriter once the steps are done. It equals the rate opus_adapter_init falls back
// to when none was set, so the SDP and the codec agree on 16000 Hz.
const unsigned kOpusInternalClockRate = 16000;

#if PJMEDIA_HAS_SPEEX_CODEC
// Like the wrappers below, gives a library init the common step signature so that kSteps can hold
// it. Each wrapper of a stack codec is compiled under the same condition as its row in the table;
// change both together.
pj_status_t speex_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *c)
{
    return pjmedia_codec_speex_init(endpt, c->speex.option, c->speex.quality, c->speex.complexity);
}
#endif
#if PJMEDIA_HAS_ILBC_CODEC
pj_status_t ilbc_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *c)
{
    // The mode is 20 or 30 by now: codec_registration_run checks it before the first step.
    return pjmedia_codec_ilbc_init(endpt, c->ilbc.mode);
}
#endif
#if PJMEDIA_HAS_GSM_CODEC
pj_status_t gsm_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return pjmedia_codec_gsm_init(endpt);
}
#endif
#if PJMEDIA_HAS_G711_CODEC
pj_status_t g711_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return pjmedia_codec_g711_init(endpt);
}
#endif
#if PJMEDIA_HAS_G722_CODEC
pj_status_t g722_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return pjmedia_codec_g722_init(endpt);
}
#endif
#if PJMEDIA_HAS_L16_CODEC
pj_status_t l16_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return pjmedia_codec_l16_init(endpt, 0);
}
#endif
#if PJMEDIA_HAS_OPENCORE_AMRNB_CODEC || PJMEDIA_HAS_OPENCORE_AMRWB_CODEC
pj_status_t amr_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return pjmedia_codec_opencore_amr_init(endpt, 0);
}
#endif
pj_status_t silk_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return silk_adapter_init(endpt);
}
pj_status_t g729_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return g729_adapter_init(endpt);
}
pj_status_t opus_step(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *)
{
    return opus_adapter_init(endpt);
}

// The stack's codecs that this build of it has (a codec it was built without
// drops out), then our adapters.
const codec_registration_step kSteps[] = {
#if PJMEDIA_HAS_SPEEX_CODEC
    {"speex", &speex_step},
#endif
#if PJMEDIA_HAS_ILBC_CODEC
    {"iLBC", &ilbc_step},
#endif
#if PJMEDIA_HAS_GSM_CODEC
    {"GSM", &gsm_step},
#endif
#if PJMEDIA_HAS_G711_CODEC
    {"G711", &g711_step},
#endif
#if PJMEDIA_HAS_G722_CODEC
    {"G722", &g722_step},
#endif
#if PJMEDIA_HAS_L16_CODEC
    {"L16", &l16_step},
#endif
#if PJMEDIA_HAS_OPENCORE_AMRNB_CODEC || PJMEDIA_HAS_OPENCORE_AMRWB_CODEC
    {"AMR", &amr_step},
#endif
    {"SILK", &silk_step},
    {"G729", &g729_step},
    {"opus", &opus_step},
};

} // namespace

// The table is static, so the caller neither frees it nor outlives it. count must not be null.
const codec_registration_step *codec_registration_steps(unsigned *count)
{
    *count = PJ_ARRAY_SIZE(kSteps);
    return kSteps;
}

pj_status_t codec_registration_run(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *cfg,
                                   const codec_registration_step *steps, unsigned count,
                                   pj_status_t (*register_rewriter)(unsigned rate))
{
    if (!endpt)
        return PJ_EINVAL;
    // Declared outside the if because cfg may point at it until the last step has run.
    pjmedia_audio_codec_config defaults;
    if (!cfg) {
        pjmedia_audio_codec_config_default(&defaults);
        cfg = &defaults;
    }
    // Checked before any step, so a mode such as 25 registers nothing at all. The check also holds
    // in a build without iLBC.
    if (cfg->ilbc.mode != 20 && cfg->ilbc.mode != 30)
        return PJ_EINVAL;
    // There is no rollback: if the third step fails, the first two stay registered, and the later
    // steps and the rewriter are skipped.
    for (unsigned i = 0; i < count; ++i) {
        const pj_status_t status = steps[i].init(endpt, cfg);
        if (status != PJ_SUCCESS)
            return status;
    }
    if (register_rewriter)
        register_rewriter(kOpusInternalClockRate);
    return PJ_SUCCESS;
}

// Everything not set below stays zero. The iLBC mode can't be left that way, since
// codec_registration_run refuses any mode but 20 and 30.
PJ_DEF(void) pjmedia_audio_codec_config_default(pjmedia_audio_codec_config *cfg)
{
    pj_bzero(cfg, sizeof(*cfg));
    cfg->speex.option = 0;
    cfg->speex.quality = 8;
    cfg->speex.complexity = 2;
    cfg->ilbc.mode = 30;
    cfg->passthrough.setting.ilbc_mode = 30;
}

PJ_DEF(pj_status_t) pjmedia_codec_register_audio_codecs(pjmedia_endpt *endpt, const pjmedia_audio_codec_config *c)
{
    unsigned count = 0;
    const codec_registration_step *steps = codec_registration_steps(&count);
    // On a repeated start, the G.729 and opus steps return success at once while their factories
    // are still registered, so calling this again doesn't add them twice.
    return codec_registration_run(endpt, c, steps, count, &opus_rewriter_register);
}
