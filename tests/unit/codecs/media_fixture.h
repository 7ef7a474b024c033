// pjlib, a pool and a media endpoint (no sound device, no worker thread).
#pragma once

#include <gtest/gtest.h>

#include <pjlib.h>
#include <pjmedia.h>

#include <string>

class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_log_set_level(0);
        pj_caching_pool_init(&cp_, nullptr, 0);
        ASSERT_EQ(pjmedia_endpt_create2(&cp_.factory, nullptr, 0, &endpt_), PJ_SUCCESS);
        pool_ = pj_pool_create(&cp_.factory, "test", 4000, 4000, nullptr);
    }

    void TearDown() override
    {
        pj_pool_release(pool_);
        pjmedia_endpt_destroy2(endpt_);
        pj_caching_pool_destroy(&cp_);
        pj_shutdown();
    }

    pjmedia_codec_mgr *mgr() { return pjmedia_endpt_get_codec_mgr(endpt_); }

    // Registered factory whose first codec has this encoding name.
    pjmedia_codec_factory *factory_named(const char *name)
    {
        for (pjmedia_codec_factory *f = mgr()->factory_list.next; f != &mgr()->factory_list; f = f->next)
            if (first_codec_name(f) == name)
                return f;
        return nullptr;
    }

    static std::string first_codec_name(pjmedia_codec_factory *f)
    {
        pjmedia_codec_info info[32];
        unsigned count = PJ_ARRAY_SIZE(info);
        if (f->op->enum_info(f, &count, info) != PJ_SUCCESS || count == 0)
            return "";
        return std::string(info[0].encoding_name.ptr, info[0].encoding_name.slen);
    }

    pj_caching_pool cp_;
    pjmedia_endpt *endpt_ = nullptr;
    pj_pool_t *pool_ = nullptr;
};
