// The SIP stack links and runs: create, null sound device, a UDP transport on
// loopback, the codec list, and a clean shutdown.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include <map>
#include <string>

#include "loopback_stack.h"

TEST(StackSmoke, StartsListsCodecsAndStops)
{
    pjsua_transport_id tid = PJSUA_INVALID_ID;
    ASSERT_NO_FATAL_FAILURE(StartLoopbackStack(&tid));

    pjsua_transport_info tinfo;
    ASSERT_EQ(pjsua_transport_get_info(tid, &tinfo), PJ_SUCCESS);
    EXPECT_EQ(std::string(tinfo.local_name.host.ptr, tinfo.local_name.host.slen), "127.0.0.1");
    EXPECT_NE(tinfo.local_name.port, 0);

    std::map<std::string, int> codecs;
    ASSERT_NO_FATAL_FAILURE(ListCodecs(codecs));
    for (const char *id : {"PCMA/8000/1", "PCMU/8000/1", "GSM/8000/1", "G722/16000/1"})
        EXPECT_TRUE(codecs.count(id)) << id;

    EXPECT_EQ(pjsua_destroy(), PJ_SUCCESS);
}
