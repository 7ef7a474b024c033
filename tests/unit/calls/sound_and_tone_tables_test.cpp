// The event sound kinds and files, and the DTMF tone lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/calls/DtmfTones.h"
#include "app/calls/EventSounds.h"
#include "tests/support/TempFolder.h"

// Only kind 0 takes the file name passed in; kinds 1 to 6 have fixed names, and a kind outside the
// table, such as 7 or -1, gives an empty name with both flags off.
TEST(SoundKinds, FileLoopAndDevicePerKind)
{
    struct Case {
        int kind;
        const char16_t *file;
        bool once;
        bool callDevice;
    } cases[] = {
        {0, u"my ring.wav", false, false},
        {1, u"messagein.wav", true, false},
        {2, u"messageout.wav", true, false},
        {3, u"hangup.wav", true, true},
        {4, u"ringin.wav", false, false},
        {5, u"ringin2.wav", true, true},
        {6, u"ringout.wav", true, true},
        {7, u"", false, false},
        {-1, u"", false, false},
    };
    for (const Case &c : cases) {
        const SoundChoice choice = ChooseSound(c.kind, u"my ring.wav");
        EXPECT_EQ(choice.file, c.file) << c.kind;
        EXPECT_EQ(choice.once, c.once) << c.kind;
        EXPECT_EQ(choice.callDevice, c.callDevice) << c.kind;
    }
    EXPECT_EQ(ChooseSound(3, u"ignored.wav").file, u"hangup.wav");
}

TEST(DtmfTones, SixteenDigitsAtMostWithCallAndLocalTimings)
{
    // Seventeen digits go in and the last, '7', is cut off, which leaves the '6' in sixteenth
    // place at the back.
    const std::vector<pjmedia_tone_digit> call = ToneDigitsFor("12345678901234567", true);
    // An assertion that stops the test, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(call.size(), 16u);
    EXPECT_EQ(call.front().digit, '1');
    EXPECT_EQ(call.back().digit, '6');
    // Sixteen digits of 260 ms tone and 200 ms pause take 7360 ms in a call; local tones are
    // shorter, at 120 and 50 ms.
    EXPECT_EQ(call.front().on_msec, 260);
    EXPECT_EQ(call.front().off_msec, 200);
    EXPECT_EQ(call.front().volume, 0);

    const std::vector<pjmedia_tone_digit> local = ToneDigitsFor("*#", false);
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[1].digit, '#');
    EXPECT_EQ(local[1].on_msec, 120);
    EXPECT_EQ(local[1].off_msec, 50);
    EXPECT_TRUE(ToneDigitsFor("", true).empty());
}

TEST(SoundFiles, BareNamesBesideTheProgramThenInTheDataFolder)
{
    TempFolder folder;
    // Empty files are enough, since the lookup is judged by the path it returns and not by any
    // sound data.
    WriteBytes(folder.File("bin/ringin.wav"), "");
    WriteBytes(folder.File("share/parlevox/ringin.wav"), "");
    WriteBytes(folder.File("share/parlevox/ringout.wav"), "");
    const std::u16string program = folder.Path16("bin/parlevox");

    // The name exists in both folders, and the one beside the program wins.
    EXPECT_EQ(SoundFilePath(u"ringin.wav", program), folder.Path16("bin/ringin.wav"));
    EXPECT_EQ(SoundFilePath(u"ringout.wav", program), folder.Path16("share/parlevox/ringout.wav"));
    // Found in neither: opened as given, from the current folder.
    EXPECT_EQ(SoundFilePath(u"hangup.wav", program), u"hangup.wav");
    // A path is never looked up elsewhere.
    EXPECT_EQ(SoundFilePath(u"sounds/ringin.wav", program), u"sounds/ringin.wav");
    EXPECT_EQ(SoundFilePath(u"/usr/share/ring.wav", program), u"/usr/share/ring.wav");
    EXPECT_EQ(SoundFilePath(u"", program), u"");
    // Without a program path there is no folder to search from, so the name comes back as given.
    EXPECT_EQ(SoundFilePath(u"ringin.wav", u""), u"ringin.wav");
}
