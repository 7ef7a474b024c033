#pragma once
// pjsua for a test of its own: started quietly on the null sound device with
// one UDP transport on 127.0.0.1, and its codec list. Call the helpers inside
// ASSERT_NO_FATAL_FAILURE so that a failed step ends the test.

#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <map>
#include <string>

// Creates, initialises and starts the stack; the transport's id in TRANSPORT
// when it is given.
inline void StartLoopbackStack(pjsua_transport_id *transport = nullptr)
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
    ASSERT_EQ(pjsua_transport_create(PJSIP_TRANSPORT_UDP, &tcfg, transport), PJ_SUCCESS);
    ASSERT_EQ(pjsua_start(), PJ_SUCCESS);
}

// The running stack's codecs: id -> priority.
inline void ListCodecs(std::map<std::string, int> &priorities)
{
    pjsua_codec_info codecs[64];
    unsigned count = PJ_ARRAY_SIZE(codecs);
    ASSERT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    priorities.clear();
    for (unsigned i = 0; i < count; ++i)
        priorities[std::string(codecs[i].codec_id.ptr, codecs[i].codec_id.slen)] = codecs[i].priority;
}
