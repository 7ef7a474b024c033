/*
 * Checks which codec factories registration leaves in the endpoint's codec manager, in what order,
 * and how a run of registration steps ends. The first tests call the real entry point and read the
 * outcome back by walking the manager's factory list. The last two pass small fake steps to
 * codec_registration_run; these log their names in the global g_ran, which outlives a test and is
 * therefore cleared before each run.
 */
#include "media_fixture.h"

#include "codecs/codec_registration.h"

#include <vector>

namespace {

class CodecRegistration : public MediaFixture {
protected:
    std::vector<std::string> factory_order()
    {
        std::vector<std::string> names;
        // The list is circular and headed by the manager's own factory_list, so the walk ends on
        // coming back to that head; with nothing registered the result is empty.
        for (pjmedia_codec_factory *f = mgr()->factory_list.next; f != &mgr()->factory_list; f = f->next)
            names.push_back(first_codec_name(f));
        return names;
    }
};

const std::vector<std::string> kOrder = {"speex", "GSM", "PCMU", "G722", "L16", "AMR", "SILK", "G729", "opus"};

TEST_F(CodecRegistration, DefaultConfiguration)
{
    pjmedia_audio_codec_config cfg;
    pjmedia_audio_codec_config_default(&cfg);
    EXPECT_EQ(cfg.speex.option, 0u);
    EXPECT_EQ(cfg.speex.quality, 8);
    EXPECT_EQ(cfg.speex.complexity, 2);
    EXPECT_EQ(cfg.ilbc.mode, 30u);
}

TEST_F(CodecRegistration, RegistersInOrderWithNullConfiguration)
{
    // Without a running user agent the rewriter cannot register; that is not
    // reported.
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(endpt_, nullptr), PJ_SUCCESS);
    EXPECT_EQ(factory_order(), kOrder);
}

TEST_F(CodecRegistration, RegistersInOrderWithDefaultConfiguration)
{
    pjmedia_audio_codec_config cfg;
    pjmedia_audio_codec_config_default(&cfg);
    // A valid mode other than the default 30; the factory order must not depend on it.
    cfg.ilbc.mode = 20;
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(endpt_, &cfg), PJ_SUCCESS);
    EXPECT_EQ(factory_order(), kOrder);
}

TEST_F(CodecRegistration, RefusesBadArgumentsBeforeRegisteringAnything)
{
    pjmedia_audio_codec_config cfg;
    pjmedia_audio_codec_config_default(&cfg);
    cfg.ilbc.mode = 25;
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(endpt_, &cfg), PJ_EINVAL);
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(nullptr, nullptr), PJ_EINVAL);
    // Still empty after the mode 25 call, so the mode is checked before the first factory is
    // added.
    EXPECT_TRUE(factory_order().empty());
}

// Records the steps run; a step named "fail" fails.
std::vector<std::string> g_ran;
unsigned g_rewriter_rate;
pj_status_t g_rewriter_result;

pj_status_t record_step(const char *name)
{
    g_ran.push_back(name);
    // The std::string makes this a comparison of text; == on two char pointers would compare
    // addresses.
    return std::string(name) == "fail" ? PJ_ENOMEM : PJ_SUCCESS;
}
pj_status_t step_a(pjmedia_endpt *, const pjmedia_audio_codec_config *) { return record_step("a"); }
pj_status_t step_fail(pjmedia_endpt *, const pjmedia_audio_codec_config *) { return record_step("fail"); }
pj_status_t step_b(pjmedia_endpt *, const pjmedia_audio_codec_config *) { return record_step("b"); }
pj_status_t rewriter(unsigned rate)
{
    g_ran.push_back("rewriter");
    g_rewriter_rate = rate;
    return g_rewriter_result;
}

TEST_F(CodecRegistration, FailingStepEndsTheRunWithItsStatus)
{
    const codec_registration_step steps[] = {{"a", &step_a}, {"fail", &step_fail}, {"b", &step_b}};
    g_ran.clear();
    EXPECT_EQ(codec_registration_run(endpt_, nullptr, steps, 3, &rewriter), PJ_ENOMEM);
    // Neither "b" nor the rewriter may appear after the failing step.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "fail"}));
}

TEST_F(CodecRegistration, RewriterFailureIsIgnored)
{
    const codec_registration_step steps[] = {{"a", &step_a}, {"b", &step_b}};
    g_ran.clear();
    g_rewriter_result = PJ_EEXISTS;
    EXPECT_EQ(codec_registration_run(endpt_, nullptr, steps, 2, &rewriter), PJ_SUCCESS);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a", "b", "rewriter"}));
    EXPECT_EQ(g_rewriter_rate, 16000u);
}

} // namespace
