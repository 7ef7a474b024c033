/*
 * Tests single UTF-16 units for white space, in a form that TrimEnds can take as its condition.
 * The range from tab to carriage return covers codes 9 to 13.
 */
#include "app/text/TrimText.h"

bool IsAsciiWhiteSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsUnicodeWhiteSpace(char16_t c)
{
    return IsAsciiWhiteSpace(c) || c == 0x85 || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x1680;
}

std::u16string TrimWhiteSpace(const std::u16string &text)
{
    return TrimEnds(text, IsAsciiWhiteSpace);
}
