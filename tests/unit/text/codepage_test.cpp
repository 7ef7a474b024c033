/*
 * Checks the conversion between code pages and UTF-16 in both directions, along with two lookups,
 * one from locale to code page and one for double-byte lead bytes. The two directions treat bad
 * input differently. Decoding is strict: malformed or cut-off bytes fail the whole call and leave
 * the output empty. Encoding is lenient: a character the code page lacks becomes a question mark
 * and the call still succeeds. Both fail on an unknown code page, and both take code page 0 as
 * UTF-8.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

using platform::MultiByteToWide;
using platform::WideToMultiByte;

TEST(CodePage, DecodesNarrowText)
{
    struct Case {
        unsigned codePage;
        std::string bytes;
        bool ok;
        std::u16string text;
    };
    // In "\xC3(" the second byte is 0x28, outside the 0x80 to 0xBF that UTF-8 needs after a lead
    // byte, so the text is refused and not repaired. Empty input is a success with empty output,
    // unlike the failures, which are empty as well.
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", true, u"Привет"},
        {1252, "Caf\xE9 \x80", true, u"Café €"},
        {1253, "\xE1\xE2", true, u"αβ"},
        {932, "\x93\xFA\x96\x7B", true, u"日本"},
        {936, "\xD6\xD0", true, u"中"},
        {65001, "\xE2\x82\xAC", true, u"€"},
        {0, "\xE2\x82\xAC", true, u"€"},  // the ANSI code page is UTF-8
        {1258, "Vi\xEA", true, u"Viê"},  // a held-back last character is flushed
        {65001, "\xE2\x82", false, u""},  // cut short
        {65001, "\xC3(", false, u""},
        {932, "\x93", false, u""},  // lead byte without its trail byte
        {12345, "abc", false, u""},  // no such code page
        {1251, "", true, u""},
    };
    for (const Case &c : cases) {
        // The old content shows that a success replaces the output instead of appending to it, and
        // that a failure clears it.
        std::u16string out = u"old";
        EXPECT_EQ(MultiByteToWide(c.codePage, c.bytes.data(), c.bytes.size(), out), c.ok)
            << c.codePage << " " << c.bytes;
        EXPECT_EQ(out, c.text) << c.codePage << " " << c.bytes;
    }
}

TEST(CodePage, EncodesWithQuestionMarkForMissingCharacters)
{
    struct Case {
        unsigned codePage;
        std::u16string text;
        std::string bytes;
    };
    // The literal with \xD800 is split in two because "b" is a hex digit and would otherwise be
    // read as part of the escape. The broken surrogate costs one question mark and the "b" after
    // it is kept.
    const Case cases[] = {
        {1251, u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {1252, u"€ und 日本", "\x80 und ??"},
        {1252, u"a\U0001F600b", "a?b"},  // a surrogate pair is one character
        {1252,
         std::u16string(u"a\xD800"
                        u"b"),
         "a?b"},  // a broken surrogate
        {1252, std::u16string(u"ab\xDC00"), "ab?"},
        {932, u"日本", "\x93\xFA\x96\x7B"},
        {65001, u"€", "\xE2\x82\xAC"},
        {0, u"€", "\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_TRUE(WideToMultiByte(c.codePage, c.text.data(), c.text.size(), out));
        EXPECT_EQ(out, c.bytes) << c.codePage;
    }
    std::string out = "old";
    EXPECT_FALSE(WideToMultiByte(12345, u"abc", 3, out));
    EXPECT_TRUE(out.empty());
}

TEST(CodePage, LocaleDefaultAnsiCodePages)
{
    // The whole locale id counts, not just its low ten bits, which hold the language: 0x0C1A and
    // 0x081A share 0x1A there but give 1251 and 1250. A result of 0 means that the locale has no
    // ANSI code page.
    const std::pair<unsigned, unsigned> cases[] = {
        {0x0419, 1251}, {0x0422, 1251}, {0x0402, 1251}, {0x0C1A, 1251}, {0x081A, 1250}, {0x041A, 1250},
        {0x0405, 1250}, {0x0415, 1250}, {0x040E, 1250}, {0x0408, 1253}, {0x041F, 1254}, {0x042C, 1254},
        {0x082C, 1251}, {0x040D, 1255}, {0x0401, 1256}, {0x0429, 1256}, {0x0425, 1257}, {0x0426, 1257},
        {0x0427, 1257}, {0x042A, 1258}, {0x041E, 874},  {0x0411, 932},  {0x0804, 936},  {0x1004, 936},
        {0x0404, 950},  {0x0C04, 950},  {0x0412, 949},  {0x0409, 1252}, {0x0809, 1252}, {0x0407, 1252},
        {0x040C, 1252}, {0x0413, 1252}, {0x0439, 0},    {0x0000, 0},
    };
    for (const auto &[locale, codePage] : cases)
        EXPECT_EQ(platform::DefaultAnsiCodePageOfLocale(static_cast<std::uint16_t>(locale)), codePage)
            << std::hex << locale;
}

TEST(CodePage, DoubleByteLeadBytes)
{
    EXPECT_TRUE(platform::IsDbcsLeadByte(932, 0x95));
    EXPECT_FALSE(platform::IsDbcsLeadByte(932, 0xA5));  // half-width katakana is one byte
    EXPECT_TRUE(platform::IsDbcsLeadByte(936, 0xD6));
    EXPECT_FALSE(platform::IsDbcsLeadByte(936, 0x5C));
    // In a single-byte code page no byte is a lead byte. UTF-8 has none in this sense either,
    // although 0xE2 does open a longer sequence there.
    EXPECT_FALSE(platform::IsDbcsLeadByte(1251, 0xCF));
    EXPECT_FALSE(platform::IsDbcsLeadByte(65001, 0xE2));
}
