// pjsua started with our codec registration lists the opus and G.729 codecs
// next to the stack's own, and has the opus SDP rewriter module.
#include <gtest/gtest.h>

#include "codecs/opus_rewriter.h"

#include <pjsua-lib/pjsua.h>

#include <cstdio>
#include <map>
#include <string>

#include "loopback_stack.h"

TEST(CodecRegistrationStack, PjsuaListsOurCodecsWithPriorities)
{
    ASSERT_NO_FATAL_FAILURE(StartLoopbackStack());

    std::map<std::string, int> priority;
    ASSERT_NO_FATAL_FAILURE(ListCodecs(priority));
    for (const auto &[id, value] : priority)
        std::printf("codec %-16s priority %d\n", id.c_str(), value);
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
