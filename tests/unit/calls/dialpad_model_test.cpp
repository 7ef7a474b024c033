/*
 * Checks the dialer's rules on plain values, with no window involved. Dialed numbers are first
 * kept in an in-memory list and then taken through an ini section in a temporary folder. The key
 * tests go from the table of pad keys to the action chosen for a typed character, which depends on
 * whether the edit field has the focus. The last test follows a slider position to a level and a
 * level to a gain. The tests share no state, but within the first one each step builds on the list
 * left by the step before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/calls/DialpadModel.h"
#include "app/stack/SoundLevels.h"
#include "platform/IniFile.h"
#include "tests/support/TempFolder.h"

using Numbers = std::vector<std::u16string>;

TEST(DialedNumbers, NewestFirstWithoutCopiesAtMostTen)
{
    Numbers list;
    for (int i = 0; i < 10; ++i)
        RememberDialedNumber(list, platform::Utf16FromUtf8Lenient(std::to_string(i)));
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), u"9");
    // The 11th drops the oldest.
    RememberDialedNumber(list, u"new");
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front(), u"new");
    // "0" was added first and so was the last entry; it is the one that went, leaving "1" at the
    // end.
    EXPECT_EQ(list.back(), u"1");
    // A repeat in another letter case replaces the old entry, as typed.
    RememberDialedNumber(list, u"bob");
    // "5" is still in the list from the loop, so it moves to the front and nothing is dropped.
    RememberDialedNumber(list, u"5");
    RememberDialedNumber(list, u"BOB");
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0], u"BOB");
    EXPECT_EQ(list[1], u"5");
    EXPECT_EQ(std::count(list.begin(), list.end(), u"5"), 1);
    // The top entry again changes nothing.
    const Numbers before = list;
    // The top entry matches without regard to case, so its spelling stays "BOB"; a new spelling is
    // taken over only when the entry comes from further down.
    RememberDialedNumber(list, u"bob");
    EXPECT_EQ(list, before);
    // A longer list written by hand keeps its length.
    Numbers longList(12, u"x");
    for (int i = 0; i < 12; ++i)
        longList[static_cast<std::size_t>(i)] = platform::Utf16FromUtf8Lenient("n" + std::to_string(i));
    // One entry makes way for "y", so the list neither grows past 12 nor is cut to ten.
    RememberDialedNumber(longList, u"y");
    EXPECT_EQ(longList.size(), 12u);
    EXPECT_EQ(longList.front(), u"y");
}

TEST(DialedNumbers, SectionLoadsToTheFirstGapAndSavesWithout)
{
    TempFolder folder;
    const std::u16string ini = platform::Utf16FromUtf8Lenient(folder.path() + "/d.ini");
    // Key 3 is absent, so loading stops after 300 and never reaches the 500 under key 4.
    WriteBytes(folder.path() + "/d.ini", "[Dialed]\n0=100\n1=200\n2=300\n4=500\n[Settings]\nx=1\n");
    EXPECT_EQ(LoadDialedNumbers(ini), (Numbers {u"100", u"200", u"300"}));
    // The entry with a line break is left out and "b" takes the next index, since a gap there
    // would hide it from the next load.
    SaveDialedNumbers(ini, {u"a", u"bad\nline", u"b"});
    EXPECT_EQ(LoadDialedNumbers(ini), (Numbers {u"a", u"b"}));
    platform::IniFile file;
    file.Load(ini);
    // Two keys in total show that the old keys 2 and 4 were removed, not just that 0 and 1 were
    // overwritten.
    EXPECT_EQ(file.KeyNames(u"Dialed").size(), 2u);
    EXPECT_EQ(file.Get(u"Settings", u"x").value_or(u""), u"1");
}

TEST(DialpadKeys, TableAndTypedCharacters)
{
    // Digits, * and # are DTMF keys; <, + and C are not.
    std::u16string dtmf;
    for (const DialpadKey &k : DialpadKeys())
        if (k.dtmf)
            dtmf += k.text;
    // The texts are joined in table order, so this fixes the order of the keys as well as which
    // ones send DTMF.
    EXPECT_EQ(dtmf, u"123456789*0#");
    ASSERT_NE(FindDialpadKey(u'5'), nullptr);
    EXPECT_EQ(FindDialpadKey(u'5')->id, 1065);
    EXPECT_EQ(FindDialpadKey(u'0')->id, 1060);
    EXPECT_EQ(FindDialpadKey(u'x'), nullptr);

    struct Case {
        char16_t c;
        bool editFocused;
        TypedCharAction::Kind kind;
        char16_t key;
    };
    // Without the focus, a character that stands for a key presses it: '/' acts as '#', and '-'
    // and backspace act as '<'. With the focus, DTMF characters send their tone and then go on to
    // the base handling, while the others go straight there with no key text.
    const Case cases[] = {
        {u'5', false, TypedCharAction::PressKey, u'5'},
        {u'5', true, TypedCharAction::DtmfThenBase, u'5'},
        {u'/', false, TypedCharAction::PressKey, u'#'},
        {u'/', true, TypedCharAction::DtmfThenBase, u'#'},
        {u'*', true, TypedCharAction::DtmfThenBase, u'*'},
        {u'+', false, TypedCharAction::PressKey, u'+'},
        {u'+', true, TypedCharAction::Base, 0},
        {u'-', false, TypedCharAction::PressKey, u'<'},
        {u'\b', false, TypedCharAction::PressKey, u'<'},
        {u'\b', true, TypedCharAction::Base, 0},
        {u'.', false, TypedCharAction::AppendNoDtmf, u'.'},
        {u'.', true, TypedCharAction::Base, 0},
        {u'a', false, TypedCharAction::Base, 0},
    };
    for (const Case &c : cases) {
        const TypedCharAction a = ActionForTypedChar(c.c, c.editFocused);
        EXPECT_EQ(a.kind, c.kind) << static_cast<int>(c.c) << " " << c.editFocused;
        EXPECT_EQ(a.keyText, c.key) << static_cast<int>(c.c);
    }
}

TEST(LevelSliders, PositionsLevelsAndGains)
{
    // Position and level add up to 200, so position 0 is the loudest end.
    EXPECT_EQ(LevelFromSliderPosition(5), 195);
    EXPECT_EQ(SliderPositionFromLevel(195), 5);
    EXPECT_EQ(LevelFromSliderPosition(0), 200);
    EXPECT_EQ(LevelFromSliderPosition(200), 0);
    // The pull towards 100 covers levels less than 10 away; 90 and 110 themselves stay put.
    for (int level = 91; level <= 109; ++level)
        EXPECT_EQ(SnapLevel(level), 100) << level;
    EXPECT_EQ(SnapLevel(90), 90);
    EXPECT_EQ(SnapLevel(110), 110);
    // Speaker: received level 1 up to unity, then up to 4.
    EXPECT_FLOAT_EQ(CallReceiveLevel(100), 1.0f);
    // Above 100 the level rises in a straight line: 1 + 95 * 3 / 100 = 3.85.
    EXPECT_NEAR(CallReceiveLevel(195), 3.85f, 1e-5);
    EXPECT_FLOAT_EQ(CallReceiveLevel(200), 4.0f);
    // Microphone: 0.9 at 90, about 1.251 at 110, about 7.31 at 200.
    EXPECT_NEAR(MicrophoneGain(90), 0.9f, 1e-6);
    // Above 100 the microphone follows a curve, not a line: the expected values fit 1 + (level -
    // 100)^1.4 / 100, so 110 gives 1 + 25.1 / 100, about 1.251.
    EXPECT_NEAR(MicrophoneGain(110), 1.251f, 1e-3);
    EXPECT_NEAR(MicrophoneGain(150), 3.39f, 1e-2);
    EXPECT_NEAR(MicrophoneGain(200), 7.31f, 1e-2);
}
