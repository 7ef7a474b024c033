/*
 * Converts text between UTF-16 and UTF-8 and compares names without regard to case. Both
 * directions go through whole code points: one side is decoded first, then AppendUtf8 or
 * AppendUtf16 encodes the result. Neither direction reports an error: malformed input is replaced
 * or reinterpreted, and the loop still moves on by at least one unit, so it ends. No state is kept
 * between calls, but FoldCase follows the C locale through towlower.
 */
#include "platform/Utf.h"

#include <cwctype>

namespace platform {

namespace {

// The range of cp is not checked here: Utf8FromUtf16 has already replaced lone surrogates. For
// example, U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string &out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The subtraction leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which gives
        // D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Length of the valid UTF-8 sequence at the start of s (0 when invalid).
std::size_t DecodeUtf8(std::string_view s, char32_t &cp)
{
    // s must not be empty; the loop in Utf16FromUtf8Lenient ensures that.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2; min = 0x80; cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3; min = 0x800; cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4; min = 0x10000; cp = b0 & 0x07;
    } else {
        // A stray continuation byte, C0 or C1 (overlong forms only), or F5 and above (beyond
        // U+10FFFF).
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Well-formed bytes can still be invalid: E0 80 80 decodes to 0, below the three-byte minimum,
    // and ED A0 80 gives the surrogate D800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// 0x80..0x9F of Windows-1252; the five unassigned bytes keep their value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string Utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

char16_t Utf16FromWindows1252(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kWindows1252High[byte - 0x80];
    return byte;
}

std::u16string Utf16FromUtf8Lenient(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp;
        std::size_t len = DecodeUtf8(bytes, cp);
        if (len == 0) {
            // Only one byte is consumed, so a valid sequence right after it still decodes. A final
            // E9 lacks its two continuation bytes and becomes U+00E9.
            out += Utf16FromWindows1252(static_cast<unsigned char>(bytes[0]));
            len = 1;
        } else {
            AppendUtf16(out, cp);
        }
        bytes.remove_prefix(len);
    }
    return out;
}

char16_t FoldCase(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // Half of a pair has no case of its own, so letters beyond U+FFFF match only exactly.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const auto lower = std::towlower(static_cast<wint_t>(c));
    return lower <= 0xFFFF ? static_cast<char16_t>(lower) : c;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    // Folding maps one unit to one unit, so texts of different length can't match.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

} // namespace platform
