// The codec table against the stack's codec list: what the catalogue keeps,
// what it adds, and the priorities the settings give.
#include <gtest/gtest.h>

#include <set>

#include "app/stack/CodecCatalog.h"

namespace {

using Ids = std::vector<std::u16string>;

// The stack of this build: no opus, G.729, iLBC or SILK yet, L16 only at 44.1 kHz.
const Ids kStackCodecs = {u"speex/16000/1", u"speex/8000/1", u"speex/32000/1", u"PCMU/8000/1",
                          u"PCMA/8000/1",   u"G722/16000/1", u"GSM/8000/1",    u"AMR/8000/1",
                          u"AMR-WB/16000/1", u"L16/44100/1", u"L16/44100/2"};

// The returned lambda holds the list by reference, so the list must outlive it. The
// namespace-level kStackCodecs does; a temporary passed here would leave the lambda with a
// dangling reference.
auto StackHas(const Ids &stack)
{
    return [stack](const std::u16string &id) {
        for (const auto &s : stack)
            if (s == id)
                return true;
        return false;
    };
}

} // namespace

TEST(CodecCatalog, TableHasTwentyOnePairsInOrder)
{
    const Ids table = SplitCodecCatalog();
    // Ids stand at even indexes and their labels right after them, so 21 codecs make 42 entries.
    // The check is an ASSERT because the lines below index up to 41 and would read past the end of
    // a shorter table.
    ASSERT_EQ(table.size(), 42u);
    EXPECT_EQ(table[0], u"opus/16000/1");
    EXPECT_EQ(table[1], u"Opus 16 kHz");
    EXPECT_EQ(table[9], u"G.729 8 kHz");
    EXPECT_EQ(table[40], u"L16/8000/2");
    EXPECT_EQ(table[41], u"LPCM 8 kHz Stereo");
}

TEST(CodecCatalog, ReconcileKeepsTableOrderAppendsUnknownAndDropsMissing)
{
    Ids catalog = SplitCodecCatalog();
    // The empty settings text means this case looks only at the catalogue; the priorities have
    // their own tests below.
    ReconcileCodecs(catalog, kStackCodecs, StackHas(kStackCodecs), u"");
    // The stack reports speex as 16000, 8000, 32000, yet the table's order 32000, 16000, 8000
    // stands. Opus goes because the stack lacks it. AMR-WB is not in the table, so it comes last,
    // with its own id plus "~" for a label. That makes 11 pairs, one for each stack codec.
    const Ids expected = {u"PCMA/8000/1",   u"G.711 A-law",   u"PCMU/8000/1",   u"G.711 u-law",
                          u"G722/16000/1",  u"G.722 16 kHz",  u"GSM/8000/1",    u"GSM 8 kHz",
                          u"AMR/8000/1",    u"AMR 8 kHz",     u"speex/32000/1", u"Speex 32 kHz",
                          u"speex/16000/1", u"Speex 16 kHz",  u"speex/8000/1",  u"Speex 8 kHz",
                          u"L16/44100/1",   u"LPCM 44 kHz",   u"L16/44100/2",   u"LPCM 44 kHz Stereo",
                          u"AMR-WB/16000/1", u"AMR-WB/16000/1~"};
    EXPECT_EQ(catalog, expected);
}

TEST(CodecCatalog, SecondReconcileAddsNoDuplicates)
{
    Ids catalog = SplitCodecCatalog();
    ReconcileCodecs(catalog, kStackCodecs, StackHas(kStackCodecs), u"");
    const Ids once = catalog;
    // The second run starts from the first one's result, where AMR-WB already stands with its "~"
    // label. It must be found there by its id, or each run would append it again.
    ReconcileCodecs(catalog, kStackCodecs, StackHas(kStackCodecs), u"");
    EXPECT_EQ(catalog, once);
}

TEST(CodecCatalog, EveryStackCodecIsDisabledBeforeTheChosenOrder)
{
    Ids catalog = SplitCodecCatalog();
    const CodecPlan plan = ReconcileCodecs(catalog, kStackCodecs, StackHas(kStackCodecs),
                                           u"PCMA/8000/1 PCMU/8000/1 GSM/8000/1");
    // 11 stack codecs give 11 calls with priority 0, and the three chosen ones follow, 14 in all.
    // Both the indexing and the end() - 3 below rely on this size.
    ASSERT_EQ(plan.priorityCalls.size(), kStackCodecs.size() + 3);
    // The zeros have to come first: a zero sent after a chosen codec's priority would switch that
    // codec off again.
    for (std::size_t i = 0; i < kStackCodecs.size(); ++i)
        EXPECT_EQ(plan.priorityCalls[i], (CodecPriorityCall{kStackCodecs[i], 0}));
    const std::vector<CodecPriorityCall> chosen(plan.priorityCalls.end() - 3, plan.priorityCalls.end());
    EXPECT_EQ(chosen, (std::vector<CodecPriorityCall>{
                          {u"PCMA/8000/1", 128}, {u"PCMU/8000/1", 127}, {u"GSM/8000/1", 126}}));
}

TEST(CodecCatalog, UnknownIdStillTakesItsPlaceInTheOrder)
{
    Ids catalog = SplitCodecCatalog();
    // NOPE uses up 127 although the stack has no such codec, so GSM gets 126 and not 127. The
    // extra blanks at the ends and between the ids use up no priority.
    const CodecPlan plan = ReconcileCodecs(catalog, kStackCodecs, StackHas(kStackCodecs),
                                           u"  G722/16000/1   NOPE/1/1 GSM/8000/1 ");
    const std::vector<CodecPriorityCall> chosen(plan.priorityCalls.end() - 3, plan.priorityCalls.end());
    EXPECT_EQ(chosen, (std::vector<CodecPriorityCall>{
                          {u"G722/16000/1", 128}, {u"NOPE/1/1", 127}, {u"GSM/8000/1", 126}}));
}

TEST(CodecCatalog, SplitAudioCodecsTreatsRunsOfBlanksAsOne)
{
    EXPECT_EQ(SplitAudioCodecs(u""), Ids{});
    EXPECT_EQ(SplitAudioCodecs(u"   "), Ids{});
    EXPECT_EQ(SplitAudioCodecs(u" a  b c "), (Ids{u"a", u"b", u"c"}));
}
