// The SIP stack links and runs: create, null sound device, a UDP transport on
// loopback, the codec list, and a clean shutdown.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <string>
#include <vector>

TEST(StackSmoke, StartsListsCodecsAndStops)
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
    pjsua_transport_id tid = PJSUA_INVALID_ID;
    ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &tcfg, &tid), PJ_SUCCESS);
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);

    pjsua_transport_info tinfo;
    ASSERT_EQ(pjsua_transport_get_info(tid, &tinfo), PJ_SUCCESS);
    EXPECT_EQ(std::string(tinfo.local_name.host.ptr, tinfo.local_name.host.slen), "127.0.0.1");
    EXPECT_NE(tinfo.local_name.port, 0);

    pjsua_codec_info codecs[64];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    ASSERT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    std::vector<std::string> ids;
    for (unsigned i = 0; i < count; ++i)
        ids.emplace_back(codecs[i].codec_id.ptr, codecs[i].codec_id.slen);
    auto has = [&](const char *id) {
        for (const auto &s : ids)
            if (s == id)
                return true;
        return false;
    };
    EXPECT_TRUE(has("PCMA/8000/1"));
    EXPECT_TRUE(has("PCMU/8000/1"));
    EXPECT_TRUE(has("GSM/8000/1"));
    EXPECT_TRUE(has("G722/16000/1"));

    EXPECT_EQ(pjsua_destroy(), PJ_SUCCESS);
}
