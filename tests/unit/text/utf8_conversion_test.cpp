/*
 * Checks the conversions between UTF-8 and UTF-16 and the rewriting of UTF-8 into a code page. The
 * length functions and the converters run over the same tables and must agree: a count of units or
 * bytes on success, -2 for malformed text. When the destination is too small the converters give
 * -1 and write no part of the character that does not fit. Functions that allocate return memory
 * the caller has to free, which the tests leave to a small owning pointer.
 */
#include "app/text/Utf8Conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The converters' results are released with std::free, so the default deleter, which uses delete,
// would be wrong for them.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, FreeDeleter>;

}  // namespace

TEST(Utf8Conversion, DecodesUtf8)
{
    struct Case {
        std::string bytes;
        std::ptrdiff_t result;  // units, or -2
        std::u16string units;
    };
    const Case cases[] = {
        {"", 0, u""},
        {"abc", 3, u"abc"},
        {"\xE2\x82\xAC", 1, u"\u20AC"},
        {"\xF0\x9F\x98\x80", 2, u"\xD83D\xDE00"},
        {"a\xC3\xA9"
         "b\xE2\x82\xAC",
         4, u"a\u00E9b\u20AC"},
        {"\xF4\x8F\xBF\xBF", 2, u"\xDBFF\xDFFF"},  // U+10FFFF, the largest value
        {"\xED\xA0\x80", 1, std::u16string(1, char16_t(0xD800))},  // encoded surrogate passes
        {"\xC0\x80", -2, u""},  // overlong forms
        {"\xE0\x80\x80", -2, u""},
        {"\xF0\x80\x80\x80", -2, u""},
        {"\xE0\x9F\xBF", -2, u""},
        {"\xF4\x90\x80\x80", -2, u""},  // above U+10FFFF
        {"\xF5\x80\x80\x80", -2, u""},
        {"\x80", -2, u""},  // no lead byte
        {"ab\xE2\x82", -2, u""},  // cut short by the end
        {"\xF0\x9F\x98", -2, u""},
        {"\xC3", -2, u""},
        {"\xE2(\xAC", -2, u""},  // not a continuation byte
        {"\xC3\xA9\xC3", -2, u""},  // the whole text fails
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf16LengthOfUtf8(c.bytes.data(), c.bytes.size()), c.result) << c.bytes;
        // Eight units are more than the longest result here (four), so a failure can come from the
        // bytes alone and not from lack of room.
        std::vector<char16_t> out(8, u'#');
        const std::ptrdiff_t n = DecodeUtf8(c.bytes.data(), c.bytes.size(), out.data(), out.size());
        EXPECT_EQ(n, c.result) << c.bytes;
        if (n >= 0) {
            EXPECT_EQ(std::u16string(out.data(), n), c.units) << c.bytes;
        }
    }
}

TEST(Utf8Conversion, DecodeStopsWhenTheDestinationIsFull)
{
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(DecodeUtf8("abc", 3, out, 2), -1);
    EXPECT_EQ(out[2], u'#');
    // The failed call above may have filled this unit, so the marker is set again before the next
    // check.
    out[1] = u'#';
    // The first character takes one of the two units and the pair needs two. Half a pair must not
    // be written, so the second unit keeps its marker; with room for three the same text fits
    // exactly.
    EXPECT_EQ(DecodeUtf8("a\xF0\x9F\x98\x80", 5, out, 2), -1);  // the pair no longer fits
    EXPECT_EQ(out[1], u'#');
    EXPECT_EQ(DecodeUtf8("a\xF0\x9F\x98\x80", 5, out, 3), 3);
}

TEST(Utf8Conversion, DecodeCharMovesPastContinuationBytes)
{
    const unsigned char text[] = {0xE2, 0x82, 0xAC, 'x'};
    // The lead byte is passed by value and the cursor already stands behind it. After the two
    // continuation bytes it must stand on the x.
    const unsigned char *cursor = text + 1;
    EXPECT_EQ(DecodeUtf8Char(text[0], &cursor, text + 4), 0x20ACu);
    EXPECT_EQ(cursor, text + 3);
    cursor = text + 1;
    // The end now leaves one continuation byte where the lead byte calls for two.
    EXPECT_EQ(DecodeUtf8Char(text[0], &cursor, text + 2), kInvalidCodePoint);
}

// Gives 0 for a surrogate without its partner, and a unit outside the surrogates as it is. For the
// good pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
TEST(Utf8Conversion, SurrogatePairs)
{
    const char16_t pair[] = {0xD83D, 0xDE00};
    const char16_t lowFirst[] = {0xDE00, 0xD83D};
    const char16_t highThenA[] = {0xD83D, u'A'};
    const char16_t plain[] = {0x20AC};
    EXPECT_EQ(DecodeSurrogatePair(pair, 2), 0x1F600u);
    EXPECT_EQ(DecodeSurrogatePair(pair, 1), 0u);
    EXPECT_EQ(DecodeSurrogatePair(lowFirst, 2), 0u);
    EXPECT_EQ(DecodeSurrogatePair(highThenA, 2), 0u);
    EXPECT_EQ(DecodeSurrogatePair(plain, 1), 0x20ACu);
}

TEST(Utf8Conversion, EncodesUtf16)
{
    struct Case {
        std::u16string units;
        std::ptrdiff_t result;  // bytes, or -2
        std::string bytes;
    };
    // U+07FF is the last character of two bytes and U+0800 the first of three, hence five bytes
    // together.
    const Case cases[] = {
        {u"", 0, ""},
        {u"abc", 3, "abc"},
        {u"\u00E9", 2, "\xC3\xA9"},
        {u"\u07FF\u0800", 5, "\xDF\xBF\xE0\xA0\x80"},
        {u"\u20AC", 3, "\xE2\x82\xAC"},
        {u"\xD83D\xDE00", 4, "\xF0\x9F\x98\x80"},
        {u"\uFFFF", 3, "\xEF\xBF\xBF"},
        {std::u16string(u"a\xDE00"), -2, ""},  // low surrogate first
        {std::u16string(u"a\xD83D"), -2, ""},  // high surrogate last
        {std::u16string(u"\xD83D"
                        u"a"),
         -2, ""},  // high surrogate without its low one
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utf8LengthOfUtf16(c.units.size(), c.units.data()), c.result);
        char out[16];
        const std::ptrdiff_t n = EncodeUtf8(out, c.units.size(), c.units.data(), sizeof out);
        EXPECT_EQ(n, c.result);
        if (n >= 0) {
            EXPECT_EQ(std::string(out, n), c.bytes);
        }

        // This function gets no length and goes by the closing zero. It reports malformed text
        // with null, where the other two give -2.
        Owned<char> copy(Utf8FromUtf16(c.units.c_str()));
        if (c.result < 0) {
            EXPECT_EQ(copy, nullptr);
        } else {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(std::string(copy.get()), c.bytes);
        }
    }
    EXPECT_EQ(Utf8FromUtf16(nullptr), nullptr);
}

TEST(Utf8Conversion, EncodeStopsBeforeACharacterThatDoesNotFit)
{
    const std::u16string text = u"ab\u20AC";
    char out[8];
    std::memset(out, '#', sizeof out);
    // The text needs 2 + 3 = 5 bytes. With four, the two letters are written and the euro sign is
    // not begun, so the third byte keeps its marker.
    EXPECT_EQ(EncodeUtf8(out, text.size(), text.data(), 4), -1);  // one byte short
    EXPECT_EQ(std::string(out, 3), "ab#");
    EXPECT_EQ(EncodeUtf8(out, text.size(), text.data(), 5), 5);
    EXPECT_EQ(EncodeUtf8(out, 1, u"a", 0), -1);
}

TEST(Utf8Conversion, RoundTripsAboveTheBasicPlane)
{
    const char emoji[] = "\xF0\x9F\x98\x80";
    char16_t units[2];
    ASSERT_EQ(DecodeUtf8(emoji, 4, units, 2), 2);
    // The two decoded units have no closing zero; the string adds the one the function needs.
    Owned<char> back(Utf8FromUtf16(std::u16string(units, 2).c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back.get(), emoji);
}

TEST(Utf8Conversion, ConvertsToACodePageInPlace)
{
    struct Case {
        std::string text;
        unsigned codePage;
        bool ok;
        std::string narrow;  // the rewritten text
        std::u16string wide;  // the wide copy
    };
    // Characters the code page lacks become question marks in the narrow text but stay intact in
    // the wide copy. A single byte such as E9 is no valid UTF-8 and is still accepted, as a
    // character of the code page. Malformed longer text fails and leaves the buffer as it was.
    const Case cases[] = {
        {"", 1252, true, "", u""},
        {"A", 1252, true, "A", u"A"},
        {"\xE9", 1252, true, "\xE9", u"\u00E9"},  // one byte: taken in the code page
        {"\xD0\x9F\xD1\x80\xD0\xB8", 1251, true, "\xCF\xF0\xE8", u"При"},
        {"\xE2\x82\xAC 5", 1252, true, "\x80 5", u"€ 5"},
        {"\xE2\x82\xAC 5", 1251, true, "\x88 5", u"€ 5"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", 1252, true, "??", u"日本"},
        {"\xE2\x82\xAC", 0, true, "\xE2\x82\xAC", u"€"},
        {"ab\xC0\x80", 1252, false, "ab\xC0\x80", u""},
        {"ab\xE2\x82", 0, false, "ab\xE2\x82", u""},
    };
    for (const Case &c : cases) {
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back(0);
        // Starts as a pointer that is neither null nor valid, so that a call that does not set it
        // shows up. It has to be set on failure too, because the owner below frees whatever it
        // holds.
        char16_t *wide = reinterpret_cast<char16_t *>(1);
        char *result = Utf8ToCodePage(buffer.data(), c.codePage, &wide);
        Owned<char16_t> owned(wide);
        EXPECT_EQ(result != nullptr, c.ok) << c.text;
        if (c.ok) {
            // The text is rewritten in the caller's own buffer, so success returns that same
            // address.
            EXPECT_EQ(result, buffer.data());
        }
        EXPECT_EQ(std::string(buffer.data()), c.narrow) << c.text;
        if (c.ok) {
            ASSERT_NE(wide, nullptr) << c.text;
            EXPECT_EQ(std::u16string(wide), c.wide) << c.text;
        } else {
            EXPECT_EQ(wide, nullptr) << c.text;
        }

        // The wide copy is optional; without it the result and the narrow text must be the same.
        std::vector<char> again(c.text.begin(), c.text.end());
        again.push_back(0);
        EXPECT_EQ(Utf8ToCodePage(again.data(), c.codePage) != nullptr, c.ok);
        EXPECT_EQ(std::string(again.data()), c.narrow);
    }
    char16_t *wide = reinterpret_cast<char16_t *>(1);
    EXPECT_EQ(Utf8ToCodePage(nullptr, 1252, &wide), nullptr);
    // Even for a null text the wide pointer is reset.
    EXPECT_EQ(wide, nullptr);
}

TEST(Utf8Conversion, ConvertsLongTextsInPlace)
{
    // 800 bytes shrink to 400, one byte 0xDF for each letter in code page 1251.
    std::string text;
    for (int i = 0; i < 400; ++i) text += "\xD0\xAF";  // Cyrillic Ya
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    ASSERT_NE(Utf8ToCodePage(buffer.data(), 1251), nullptr);
    EXPECT_EQ(std::string(buffer.data()), std::string(400, '\xDF'));
}
