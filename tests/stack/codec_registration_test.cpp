// pjsua started with our codec registration lists the opus and G.729 codecs
// next to the stack's own, and has the opus SDP rewriter module.
#include <gtest/gtest.h>

#include "codecs/opus_rewriter.h"

#include <pjsua-lib/pjsua.h>

#include <map>
#include <string>

TEST(CodecRegistrationStack, PjsuaListsOurCodecsWithPriorities)
{
    ASSERT_EQ(pjsua_create(), PJ_SUCCESS);
    pjsua_config cfg;
    pjsua_config_default(&cfg);
    pjsua_logging_config log_cfg;
    pjsua_logging_config_default(&log_cfg);
    log_cfg.console_level = 1;
    pjsua_media_config media_cfg;
    pjsua_media_config_default(&media_cfg);
    ASSERT_EQ(pjsua_init(&cfg, &log_cfg, &media_cfg), PJ_SUCCESS);
    ASSERT_EQ(pjsua_set_null_snd_dev(), PJ_SUCCESS);

    pjsua_transport_config tcfg;
    pjsua_transport_config_default(&tcfg);
    tcfg.port = 0;
    tcfg.bound_addr = pj_str(const_cast<char *>("127.0.0.1"));
    ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &tcfg, nullptr), PJ_SUCCESS);
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);

    pjsua_codec_info codecs[64];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    ASSERT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    std::map<std::string, int> priority;
    for (unsigned i = 0; i < count; ++i) {
        const std::string id(codecs[i].codec_id.ptr, codecs[i].codec_id.slen);
        priority[id] = codecs[i].priority;
        std::printf("codec %-16s priority %d\n", id.c_str(), codecs[i].priority);
    }
    ASSERT_TRUE(priority.count("opus/16000/1"));
    ASSERT_TRUE(priority.count("G729/8000/1"));
    EXPECT_EQ(priority["opus/16000/1"], PJMEDIA_CODEC_PRIO_NORMAL);
    EXPECT_EQ(priority["G729/8000/1"], PJMEDIA_CODEC_PRIO_NORMAL);
    // The stack's own codecs are still there.
    for (const char *id : {"PCMA/8000/1", "PCMU/8000/1", "GSM/8000/1", "G722/16000/1", "speex/16000/1"})
        EXPECT_TRUE(priority.count(id)) << id;

    EXPECT_NE(opus_rewriter_module.id, -1);
    EXPECT_EQ(pjsua_destroy(), PJ_SUCCESS);
    EXPECT_EQ(opus_rewriter_module.id, -1);
}
