/*
 * Checks the length-prefixed string form byte by byte, in both directions. Text is written as a
 * marker, a length and UTF-16 units with the low byte first, and is read back from that or from
 * 8-bit forms. The length field widens with the count, so the written cases sit where its width
 * changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ArchiveString.h"

using Bytes = std::vector<std::uint8_t>;

TEST(ArchiveString, WrittenForms)
{
    Bytes abc;
    platform::ArchiveWriteString(abc, u"abc");
    EXPECT_EQ(abc, (Bytes{0xFF, 0xFE, 0xFF, 0x03, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00}));

    struct Case {
        std::size_t length;
        Bytes header;
    };
    // Below 255 the length takes one byte, from 255 two bytes after 0xFF, and from 65534 four
    // bytes after three 0xFF. In two bytes 65534 would spell 0xFF 0xFE 0xFF, the marker itself.
    const Case cases[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {65533, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        const std::u16string text(c.length, u'\u20ac');
        Bytes out;
        platform::ArchiveWriteString(out, text);
        ASSERT_EQ(out.size(), c.header.size() + 2 * c.length) << c.length;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(c.header.size())), c.header) << c.length;
        std::u16string back;
        ASSERT_TRUE(platform::ArchiveReadString(out.data(), out.size(), back));
        EXPECT_EQ(back, text);
    }
}

TEST(ArchiveString, ReadsEightBitFormsAndIgnoresTrailingBytes)
{
    struct Case {
        Bytes bytes;
        std::u16string text;
    };
    // 0xC3 0xA9 is complete UTF-8, while 0xE9 at the end is not and falls back to Windows-1252.
    // The last row's two-byte length is wider than a count of 1 needs.
    const Case cases[] = {
        {{0x02, 'h', 'i', 0x99}, u"hi"},
        {{0xFF, 0x02, 0x00, 'h', 'i'}, u"hi"},
        {{0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 'h', 'i'}, u"hi"},
        {{0x02, 0xC3, 0xA9}, u"\u00e9"},                  // UTF-8
        {{0x04, 'C', 'a', 'f', 0xE9}, u"Caf\u00e9"},       // Windows-1252
        {{0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00}, u"A"},
    };
    for (const auto &c : cases) {
        std::u16string text = u"unchanged";
        ASSERT_TRUE(platform::ArchiveReadString(c.bytes.data(), c.bytes.size(), text));
        EXPECT_EQ(text, c.text);
    }
}

TEST(ArchiveString, TooShortFailsAndLeavesTextUnchanged)
{
    // The second row promises 5 characters and has 2; the fourth needs 4 bytes for its 2 units and
    // has 3; the last claims 0x7FFFFFFF characters before a single byte.
    const Bytes cases[] = {
        {},
        {0x05, 'a', 'b'},
        {0xFF, 0xFE},
        {0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0x42},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},
    };
    for (const auto &bytes : cases) {
        std::u16string text = u"unchanged";
        EXPECT_FALSE(platform::ArchiveReadString(bytes.data(), bytes.size(), text));
        EXPECT_EQ(text, u"unchanged");
    }
}
