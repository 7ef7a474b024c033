// The settings dialog without its window: which codecs it lists where, how
// they move, and what a save stores.
#include <gtest/gtest.h>

#include "app/settings/AppSettings.h"
#include "app/stack/CodecCatalog.h"
#include "app/stack/SettingsDialogModel.h"
#include "tests/support/TempSettings.h"

namespace {

using Texts = std::vector<std::u16string>;

// A catalogue as a start leaves it: the table's codecs the stack has, then
// one the table lacks.
Texts Catalog()
{
    return {u"opus/16000/1", u"Opus 16 kHz",  u"PCMA/8000/1", u"G.711 A-law", u"PCMU/8000/1",
            u"G.711 u-law",  u"G722/16000/1", u"G.722 16 kHz", u"G729/8000/1", u"G.729 8 kHz",
            u"GSM/8000/1",   u"GSM 8 kHz",    u"speex/8000/1", u"Speex 8 kHz", u"SILK/16000/1",
            u"SILK 16 kHz",  u"AMR-WB/16000/1", u"AMR-WB/16000/1~"};
}

// The stack's list in priority order after "G729/8000/1 PCMU/8000/1 speex/8000/1".
const std::vector<StackCodec> kStack = {
    {u"G729/8000/1", 128}, {u"PCMU/8000/1", 127}, {u"speex/8000/1", 126}, {u"opus/16000/1", 0},
    {u"PCMA/8000/1", 0},   {u"GSM/8000/1", 0},    {u"G722/16000/1", 0},   {u"SILK/16000/1", 0},
    {u"AMR-WB/16000/1", 0},
};

} // namespace

TEST(CodecListModel, OffersOnlyTheFiveAvailableInCatalogueOrderEnabledInPriorityOrder)
{
    // Five of the nine catalogue codecs are offered: opus, PCMA, PCMU, G729 and GSM. speex stays
    // out of both lists although it has priority 126. G729 (128) stands before PCMU (127) although
    // the catalogue has them the other way round.
    const CodecListModel model(Catalog(), kStack, u"G729/8000/1 PCMU/8000/1 speex/8000/1");
    EXPECT_EQ(model.Enabled(), (Texts {u"G729/8000/1", u"PCMU/8000/1"}));
    EXPECT_EQ(model.Available(), (Texts {u"opus/16000/1", u"PCMA/8000/1", u"GSM/8000/1"}));
    // Labels come from the catalogue's pairs and keep the order of the ids, so a row number means
    // the same codec in both lists.
    EXPECT_EQ(model.EnabledLabels(), (Texts {u"G.729 8 kHz", u"G.711 u-law"}));
    EXPECT_EQ(model.AvailableLabels(), (Texts {u"Opus 16 kHz", u"G.711 A-law", u"GSM 8 kHz"}));
    // A save drops what the dialog does not offer (speex here).
    EXPECT_EQ(model.AudioCodecsText(), u"G729/8000/1 PCMU/8000/1");
}

TEST(CodecListModel, EmptyAudioCodecsEnablesOnlyTheThreeDefaults)
{
    // The stack gave every codec a priority: only PCMA, PCMU and GSM count as enabled.
    const std::vector<StackCodec> all = {{u"opus/16000/1", 130}, {u"PCMU/8000/1", 129}, {u"PCMA/8000/1", 128},
                                         {u"G729/8000/1", 127},  {u"GSM/8000/1", 126}};
    // With an empty text a priority above 0 is not enough: opus (130) and G729 (127) still land in
    // Available. The priorities do set the order among the three defaults, so PCMU (129) precedes
    // PCMA (128) although the catalogue lists PCMA first.
    const CodecListModel model(Catalog(), all, u"");
    EXPECT_EQ(model.Enabled(), (Texts {u"PCMU/8000/1", u"PCMA/8000/1", u"GSM/8000/1"}));
    EXPECT_EQ(model.Available(), (Texts {u"opus/16000/1", u"G729/8000/1"}));
    EXPECT_EQ(model.AudioCodecsText(), u"PCMU/8000/1 PCMA/8000/1 GSM/8000/1");
}

TEST(CodecListModel, OfferedCodecsMissingFromStackOrCatalogueAreNotListed)
{
    // A codec id that only contains an offered one is not offered.
    Texts catalog = Catalog();
    // "CMA/8000/1" is the tail of "PCMA/8000/1", so a substring search in a list of offered ids
    // would wrongly let it in. It is in both the catalogue and the stack here, which leaves the
    // whole-id comparison as the one reason to drop it.
    catalog.insert(catalog.end(), {u"CMA/8000/1", u"CMA/8000/1~"});
    const std::vector<StackCodec> stack = {{u"PCMU/8000/1", 128}, {u"CMA/8000/1", 0}, {u"G729/8000/1", 0}};
    const CodecListModel model(catalog, stack, u"PCMU/8000/1");
    EXPECT_EQ(model.Enabled(), (Texts {u"PCMU/8000/1"}));
    // opus, PCMA and GSM are in the catalogue but not in this stack, so G729 alone remains.
    EXPECT_EQ(model.Available(), (Texts {u"G729/8000/1"}));
}

TEST(CodecListModel, MovesAcrossAndWithinAtTheEnds)
{
    // Available starts as opus, PCMA, GSM, which makes row 1 below PCMA.
    CodecListModel model(Catalog(), kStack, u"G729/8000/1 PCMU/8000/1");
    // Across: appended at the end of the other list.
    ASSERT_TRUE(model.MoveToEnabled(1));  // PCMA
    EXPECT_EQ(model.Enabled(), (Texts {u"G729/8000/1", u"PCMU/8000/1", u"PCMA/8000/1"}));
    EXPECT_EQ(model.Available(), (Texts {u"opus/16000/1", u"GSM/8000/1"}));
    ASSERT_TRUE(model.MoveToAvailable(0));  // G729
    // G729 goes to the end and not back to its catalogue place before GSM; catalogue order holds
    // only when the model is built.
    EXPECT_EQ(model.Available(), (Texts {u"opus/16000/1", u"GSM/8000/1", u"G729/8000/1"}));
    // Without a selection nothing moves.
    EXPECT_FALSE(model.MoveToEnabled(-1));
    // Enabled now has two rows and Available three, so 2 and 3 are each the first index past the
    // end of the list they address.
    EXPECT_FALSE(model.MoveToAvailable(2));
    EXPECT_FALSE(model.MoveToEnabled(3));
    // Up and down, not past the ends.
    EXPECT_EQ(model.MoveUp(0), 0);
    // The return value is the row where the codec now stands, so a caller can keep it selected. At
    // an end that is the unchanged row, and for a row that does not exist it is -1.
    EXPECT_EQ(model.MoveUp(1), 0);
    EXPECT_EQ(model.Enabled(), (Texts {u"PCMA/8000/1", u"PCMU/8000/1"}));
    EXPECT_EQ(model.MoveDown(1), 1);
    // This undoes the swap made by MoveUp(1), so PCMU is first again.
    EXPECT_EQ(model.MoveDown(0), 1);
    EXPECT_EQ(model.Enabled(), (Texts {u"PCMU/8000/1", u"PCMA/8000/1"}));
    EXPECT_EQ(model.MoveUp(-1), -1);
    EXPECT_EQ(model.MoveDown(2), -1);
    EXPECT_EQ(model.AudioCodecsText(), u"PCMU/8000/1 PCMA/8000/1");
    // Everything to Available: an empty text.
    while (model.MoveToAvailable(0)) {
    }
    // The loop ends because each successful move shortens Enabled by one, and row 0 of an empty
    // list is refused.
    EXPECT_EQ(model.AudioCodecsText(), u"");
    // All five offered codecs are still there: a move neither loses nor doubles one.
    EXPECT_EQ(model.Available().size(), 5u);
}

TEST(SettingsDialogModel, DeviceChoicesAndAGoneDeviceShowsDefault)
{
    // The two numbers are the input and output channel counts. "Headset" has both and so appears
    // in both lists, while the other two appear in one each.
    const std::vector<SoundDeviceEntry> devices = {
        {u"Headset Mic", 2, 0}, {u"Speakers", 0, 2}, {u"Headset", 1, 2}};
    // The flag picks the direction, true for input. The default text takes row 0, which shifts the
    // devices down by one: "Headset" is the second speaker device and gets index 2.
    const Texts microphones = DeviceChoices(devices, true, u"Default");
    const Texts speakers = DeviceChoices(devices, false, u"Default");
    EXPECT_EQ(microphones, (Texts {u"Default", u"Headset Mic", u"Headset"}));
    EXPECT_EQ(speakers, (Texts {u"Default", u"Speakers", u"Headset"}));
    EXPECT_EQ(DeviceChoiceIndex(speakers, u"Headset"), 2);
    EXPECT_EQ(DeviceChoiceIndex(speakers, u""), 0);
    EXPECT_EQ(DeviceChoiceIndex(speakers, u"USB Headset"), 0);  // gone
    EXPECT_EQ(DeviceChoiceIndex(speakers, u"headset"), 0);      // exact names only
    EXPECT_EQ(DeviceChoiceIndex(microphones, u"Speakers"), 0);  // no input channels

    // Saving "Default" stores the empty text, so the gone device is dropped.
    TempSettings settings;
    settings->audioOutputDevice = u"USB Headset";
    SettingsDialogValues values;
    // The vanished device resolves to row 0, so the dialog hands over the text "Default", just as
    // if the user had picked it.
    values.outputDevice = speakers[static_cast<std::size_t>(DeviceChoiceIndex(speakers, u"USB Headset"))];
    values.inputDevice = u"Headset Mic";
    values.ringDevice = u"Default";
    // The second argument has to be the same text that DeviceChoices got. It is how the save
    // recognises the default row and stores an empty name in place of the visible word.
    StoreSettingsDialogValues(values, u"Default", *settings);
    EXPECT_EQ(settings->audioOutputDevice, u"");
    EXPECT_EQ(settings->audioInputDevice, u"Headset Mic");
    EXPECT_EQ(settings->audioRingDevice, u"");
}

TEST(SettingsDialogModel, AutoAnswerAndDenyIncomingSaveRules)
{
    // stored value, the selection the dialog shows, the user's choice (-2:
    // left as shown), the value a save stores.
    struct AutoAnswerCase {
        int stored, shown, chosen, saved;
    };
    // Only 0 and 1 have a row to show. Any other stored value, such as 2 or 7, shows no selection
    // (-1), and a save that leaves it alone writes that -1, so the old value is not kept.
    const AutoAnswerCase autoAnswer[] = {
        {0, 0, -2, 0}, {1, 1, -2, 1}, {2, -1, -2, -1}, {-1, -1, -2, -1}, {7, -1, -2, -1},
        {2, -1, 1, 1}, {2, -1, 0, 0},  {1, 1, 0, 0},     {0, 0, 1, 1},
    };
    for (const AutoAnswerCase &c : autoAnswer) {
        // Fresh settings for each case keep a value saved by one from passing for the result of
        // the next.
        TempSettings settings;
        settings->autoAnswer = c.stored;
        const int shown = AutoAnswerSelection(c.stored);
        EXPECT_EQ(shown, c.shown) << c.stored;
        SettingsDialogValues values;
        // The marker for "left as shown" is -2 because -1 is itself a selection, the one for no
        // row.
        values.autoAnswerSelection = c.chosen == -2 ? shown : c.chosen;
        StoreSettingsDialogValues(values, u"Default", *settings);
        EXPECT_EQ(settings->autoAnswer, c.saved) << c.stored << " chosen " << c.chosen;
    }

    struct DenyCase {
        std::u16string stored;
        int shown, chosen;
        std::u16string saved;
    };
    // Only the exact text "all" shows row 1; "ALL", "user" and "domain" show row 0. As row 0 is
    // saved as an empty text, an untouched "user" is stored as "" and the finer rule is gone after
    // a save.
    const DenyCase deny[] = {
        {u"", 0, -2, u""},       {u"all", 1, -2, u"all"}, {u"user", 0, -2, u""}, {u"domain", 0, -2, u""},
        {u"ALL", 0, -2, u""},    {u"user", 0, 1, u"all"}, {u"all", 1, 0, u""},
    };
    for (const DenyCase &c : deny) {
        TempSettings settings;
        settings->denyIncoming = c.stored;
        const int shown = DenyIncomingSelection(c.stored);
        EXPECT_EQ(shown, c.shown);
        SettingsDialogValues values;
        // As above, -2 hands back what the dialog showed, which tests opening and saving without a
        // change.
        values.denyIncomingSelection = c.chosen == -2 ? shown : c.chosen;
        StoreSettingsDialogValues(values, u"Default", *settings);
        EXPECT_EQ(settings->denyIncoming, c.saved);
    }
}

TEST(SettingsDialogModel, FlagsCodecsAndRingingSoundAreStored)
{
    TempSettings settings;
    SettingsDialogValues values;
    // The flags are bools in the dialog and ints in the settings, 0 or 1. Mixing true and false
    // makes a save that writes one fixed value to all of them fail.
    values.localDTMF = false;
    values.randomAnswerBox = true;
    values.VAD = true;
    values.EC = false;
    values.forceCodec = true;
    values.audioCodecs = u"opus/16000/1 PCMA/8000/1";
    values.ringingSound = u"bell.wav";
    StoreSettingsDialogValues(values, u"Default", *settings);
    EXPECT_EQ(settings->localDTMF, 0);
    EXPECT_EQ(settings->randomAnswerBox, 1);
    EXPECT_EQ(settings->VAD, 1);
    EXPECT_EQ(settings->EC, 0);
    EXPECT_EQ(settings->forceCodec, 1);
    // The codec text is stored character for character, so its order, which sets the priorities,
    // survives the save.
    EXPECT_EQ(settings->audioCodecs, u"opus/16000/1 PCMA/8000/1");
    EXPECT_EQ(settings->ringingSound, u"bell.wav");
}

TEST(SettingsDialogModel, RingingSoundInTheCurrentDirectoryIsItsBareName)
{
    // Only a file directly in the directory loses its path, with or without a slash at the
    // directory's end. "/home/ab/bell.wav" begins with the characters "/home/a" too, so the match
    // has to end at a slash. For the root "/" that slash is the directory itself and must not be
    // asked for twice.
    EXPECT_EQ(RingingSoundFromChoice(u"/home/a/bell.wav", u"/home/a"), u"bell.wav");
    EXPECT_EQ(RingingSoundFromChoice(u"/home/a/bell.wav", u"/home/a/"), u"bell.wav");
    EXPECT_EQ(RingingSoundFromChoice(u"/home/a/sounds/bell.wav", u"/home/a"), u"/home/a/sounds/bell.wav");
    EXPECT_EQ(RingingSoundFromChoice(u"/home/ab/bell.wav", u"/home/a"), u"/home/ab/bell.wav");
    EXPECT_EQ(RingingSoundFromChoice(u"/bell.wav", u"/"), u"bell.wav");
}

TEST(SettingsDialogModel, WithoutTheStackTheSavedChoiceIsShownAndKept)
{
    // The saved text stands in for the stack's list here. The unchosen codecs must be in the
    // result as well, since the model lists nothing that its stack list lacks. "speex/9/1" is not
    // in the catalogue and shows up nowhere.
    const std::vector<StackCodec> codecs = CodecsFromSettings(Catalog(), u"G729/8000/1 speex/9/1 PCMA/8000/1");
    const CodecListModel model(Catalog(), codecs, u"G729/8000/1 speex/9/1 PCMA/8000/1");
    EXPECT_EQ(model.Enabled(), (Texts {u"G729/8000/1", u"PCMA/8000/1"}));
    EXPECT_EQ(model.Available(), (Texts {u"opus/16000/1", u"PCMU/8000/1", u"GSM/8000/1"}));
}
