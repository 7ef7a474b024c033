/*
 * Checks trimming at both ends with three rules: ASCII white space, Unicode white space and one
 * given by the caller.
 */
#include "app/text/TrimText.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase {
    std::u16string text;
    std::u16string ascii;    // TrimWhiteSpace
    std::u16string unicode;  // TrimEnds with IsUnicodeWhiteSpace
};

TEST(TrimText, EachSetTrimsItsOwnCharactersAtBothEndsOnly)
{
    // The fourth and fifth cases tell the sets apart: the ASCII rule leaves the text whole because
    // its outermost characters are not ASCII, even where plain blanks follow inside.
    const TrimCase cases[] = {
        {u"", u"", u""},
        {u" \t\r\n\v\f", u"", u""},
        {u"  sip:bob x  ", u"sip:bob x", u"sip:bob x"},
        {u"\u3000/answer\u00a0", u"\u3000/answer\u00a0", u"/answer"},
        {u"\u2028\u0085 a \u202f", u"\u2028\u0085 a \u202f", u"a"},
        {u"\u200b1\u200b", u"\u200b1\u200b", u"\u200b1\u200b"},  // zero width space is no white space
    };
    for (const TrimCase &c : cases) {
        EXPECT_EQ(TrimWhiteSpace(c.text), c.ascii);
        EXPECT_EQ(TrimEnds(c.text, IsUnicodeWhiteSpace), c.unicode);
    }
}

TEST(TrimText, BytesWithTheirOwnRule)
{
    // Accepts the bytes 1 to 32, so a zero byte would stay, as does 0xA0 below.
    auto controlOrBlank = [](char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; };
    EXPECT_EQ(TrimEnds(std::string("\x01 Language Pack\x1f\r\n"), controlOrBlank), "Language Pack");
    EXPECT_EQ(TrimEnds(std::string("\xa0x\xa0"), controlOrBlank), "\xa0x\xa0");
}

} // namespace
