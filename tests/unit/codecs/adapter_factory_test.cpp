/*
 * Runs one registration test over the G.729 and Opus adapters. It follows a codec factory from its
 * init through destroy to a second init, counting its entries in the codec manager's list at each
 * stage. A codec is then allocated to show that the factory works again.
 */
#include "media_fixture.h"

#include "codecs/g729_adapter.h"
#include "codecs/opus_adapter.h"

namespace {

struct AdapterCase {
    const char *encoding;
    pj_status_t (*init)(pjmedia_endpt *);
};

class AdapterFactory : public MediaFixture, public ::testing::WithParamInterface<AdapterCase> {
protected:
    int registered()
    {
        int count = 0;
        // The list is circular with the manager's own head as its end mark, so the walk stops on
        // returning to the head, not at null.
        for (pjmedia_codec_factory *f = mgr()->factory_list.next; f != &mgr()->factory_list; f = f->next)
            count += first_codec_name(f) == GetParam().encoding;
        return count;
    }
};

TEST_P(AdapterFactory, RegistersOnceAndGoesWithItsDestroy)
{
    EXPECT_EQ(GetParam().init(nullptr), PJ_EINVAL);
    EXPECT_EQ(registered(), 0);

    ASSERT_EQ(GetParam().init(endpt_), PJ_SUCCESS);
    // A repeated init reports success but must not add a second entry.
    ASSERT_EQ(GetParam().init(endpt_), PJ_SUCCESS);
    EXPECT_EQ(registered(), 1);

    pjmedia_codec_factory *factory = factory_named(GetParam().encoding);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->op->destroy(), PJ_SUCCESS);
    EXPECT_EQ(registered(), 0);
    // The factory pointer is used again here, so the object has to outlive its own destroy.
    EXPECT_EQ(factory->op->destroy(), PJ_SUCCESS);

    // Registered again after its destroy, with a working pool and lock.
    ASSERT_EQ(GetParam().init(endpt_), PJ_SUCCESS);
    EXPECT_EQ(registered(), 1);
    factory = factory_named(GetParam().encoding);
    pjmedia_codec_info info;
    // Passes in the room available, one entry, as info is a single struct.
    unsigned count = 1;
    ASSERT_EQ(factory->op->enum_info(factory, &count, &info), PJ_SUCCESS);
    pjmedia_codec *codec = nullptr;
    ASSERT_EQ(factory->op->alloc_codec(factory, &info, &codec), PJ_SUCCESS);
    EXPECT_EQ(factory->op->dealloc_codec(factory, codec), PJ_SUCCESS);
}

// The encoding becomes part of each test's name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Adapters, AdapterFactory,
                         ::testing::Values(AdapterCase{"G729", &g729_adapter_init},
                                           AdapterCase{"opus", &opus_adapter_init}),
                         [](const auto &info) { return std::string(info.param.encoding); });

} // namespace
