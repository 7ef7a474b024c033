/*
 * Pins down the conversions between text and numbers, and between UTF-16 and UTF-8, by comparing
 * fixed inputs with exact results.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/NumberText.h"
#include "platform/Utf.h"

TEST(NumberText, DecimalReadsLikeTheCLibrary)
{
    const struct {
        std::u16string text;
        int value;
    } cases[] = {
        {u"", 0},          {u"42", 42},      {u"  -7", -7},  {u"+5", 5},
        {u"12abc", 12},    {u"abc", 0},      {u"- 3", 0},    {u"\t9", 9},
        {u"99999999999", INT_MAX}, {u"-99999999999", INT_MIN}, {u"0x10", 0},
    };
    // Reading stops at the first character that does not fit, so "12abc" gives 12 and "0x10" gives
    // 0; values beyond int are clamped to its limits.
    for (const auto &c : cases)
        EXPECT_EQ(platform::DecimalFromText(c.text), c.value) << platform::Utf8FromUtf16(c.text);
    EXPECT_EQ(platform::TextFromDecimal(-12), u"-12");
}

TEST(Utf, ConvertsBothWaysAndFallsBackToWindows1252)
{
    const std::u16string text = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ(platform::Utf8FromUtf16(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::Utf16FromUtf8Lenient(platform::Utf8FromUtf16(text)), text);
    // A lone surrogate has no UTF-8 form, so U+FFFD takes its place as three bytes.
    EXPECT_EQ(platform::Utf8FromUtf16(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // 0x80 and 0x9F are Windows-1252 characters; an overlong form is not UTF-8.
    EXPECT_EQ(platform::Utf16FromUtf8Lenient("\x80\x9F\xC0\xAF"), u"\u20ac\u0178\u00c0\u00af");
    EXPECT_TRUE(platform::EqualsNoCase(u"/Opt/Parlevox/BIN", u"/opt/parlevox/bin"));
    EXPECT_FALSE(platform::EqualsNoCase(u"/opt/bin", u"/opt/bin/"));
}
