/*
 * Converts between UTF-8, UTF-16 and a code page, refusing malformed input instead of replacing
 * it. The length functions walk the text by the same rules as the encoder and decoder, so a caller
 * measures first, allocates exactly and then converts; Utf8ToCodePage and Utf8FromUtf16 both work
 * this way. In the measuring and converting functions, -2 means malformed input and -1 a full
 * buffer. Zero terminators are not part of the counts and are added by the allocating functions.
 */
#include "app/text/Utf8Conversion.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace {

// Trailing bytes after a lead byte of 0x80..0xFF; 0 marks a byte that cannot
// start a sequence (continuation bytes, 0xC0 and 0xC1, 0xF5 and above).
constexpr unsigned char kTrailingCount[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xC0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xD0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xE0
    3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};
// Indexed by the number of trailing bytes: the bits of the lead byte that carry the value.
constexpr unsigned char kLeadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
// The smallest value that needs that many trailing bytes; anything below it was written in too
// long a form.
constexpr std::uint32_t kMinimumValue[4] = {0, 0x80, 0x800, 0x10000};

// Size in UTF-8 of the character at units[i], with its code point; 0 when a
// surrogate is broken.
int Utf8SizeAt(const char16_t *units, std::size_t i, std::size_t count, std::uint32_t &cp)
{
    const char16_t u = units[i];
    cp = u;
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    cp = DecodeSurrogatePair(units + i, count - i);
    // Zero can only mean a broken surrogate here, because a real zero unit has already returned 1
    // above.
    if (cp == 0) return 0;
    return cp <= 0xFFFF ? 3 : 4;
}

std::size_t Utf16Length(const char16_t *text)
{
    std::size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

// Returns a unit outside the surrogate range as it is, and 0 for a low surrogate in front or a
// high one without its partner.
std::uint32_t DecodeSurrogatePair(const char16_t *units, std::size_t remaining)
{
    const char16_t first = units[0];
    if (first < 0xD800 || first > 0xDFFF) return first;
    if (first >= 0xDC00 || remaining < 2) return 0;
    const char16_t second = units[1];
    if (second < 0xDC00 || second > 0xDFFF) return 0;
    // Adding 0x40 before the shift adds the 0x10000 offset. For D83D DE00: 0x3D + 0x40 = 0x7D,
    // shifted 0x1F400, plus 0x200 gives 0x1F600.
    return ((static_cast<std::uint32_t>(first & 0x3FF) + 0x40) << 10) + (second & 0x3FF);
}

std::ptrdiff_t Utf8LengthOfUtf16(std::size_t unitCount, const char16_t *units)
{
    std::ptrdiff_t total = 0;
    for (std::size_t i = 0; i < unitCount;) {
        std::uint32_t cp;
        const int size = Utf8SizeAt(units, i, unitCount, cp);
        if (size == 0) return -2;
        total += size;
        // Only a four-byte character comes from two units, so the size also tells how far to step.
        i += size == 4 ? 2 : 1;
    }
    return total;
}

std::ptrdiff_t EncodeUtf8(char *dest, std::size_t unitCount, const char16_t *src, std::size_t capacity)
{
    std::size_t left = capacity;
    unsigned char *out = reinterpret_cast<unsigned char *>(dest);
    for (std::size_t i = 0; i < unitCount;) {
        std::uint32_t cp;
        const int size = Utf8SizeAt(src, i, unitCount, cp);
        if (size == 0) return -2;
        // Checked before anything is written, so a full buffer ends after a whole character.
        if (static_cast<std::size_t>(size) > left) return -1;
        left -= size;
        switch (size) {
            case 1: *out++ = static_cast<unsigned char>(cp); break;
            case 2:
                *out++ = static_cast<unsigned char>(0xC0 | (cp >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            case 3:
                *out++ = static_cast<unsigned char>(0xE0 | (cp >> 12));
                *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
            default:
                *out++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
                *out++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
                break;
        }
        i += size == 4 ? 2 : 1;
    }
    return static_cast<std::ptrdiff_t>(capacity - left);
}

// The cursor stands just after the lead byte and moves past each trailing byte accepted. On a bad
// trailing byte it stays at that byte.
std::uint32_t DecodeUtf8Char(unsigned char lead, const unsigned char **cursor, const unsigned char *end)
{
    const unsigned n = lead >= 0x80 ? kTrailingCount[lead - 0x80] : 0;
    std::uint32_t value = lead & kLeadMask[n];
    if (static_cast<std::size_t>(end - *cursor) < n) return kInvalidCodePoint;
    if (n == 0) return kInvalidCodePoint;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned char c = **cursor;
        // The exclusive or maps 0x80..0xBF to 0..0x3F, so a single comparison rejects every other
        // byte.
        if ((c ^ 0x80) >= 0x40) return kInvalidCodePoint;
        // Each trailing byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
        value = (value << 6) | (c & 0x3F);
        ++*cursor;
    }
    // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 required of three bytes.
    if (value < kMinimumValue[n]) return kInvalidCodePoint;
    return value;
}

std::ptrdiff_t Utf16LengthOfUtf8(const char *bytes, std::size_t count)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *end = p + count;
    std::ptrdiff_t units = 0;
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            ++units;
            continue;
        }
        const std::uint32_t cp = DecodeUtf8Char(c, &p, end);
        // Catches the decoder's error value and also well-formed sequences beyond Unicode, such as
        // F4 90 80 80, which is 0x110000.
        if (cp > 0x10FFFF) return -2;
        units += cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::ptrdiff_t DecodeUtf8(const char *src, std::size_t count, char16_t *dest, std::size_t capacity)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(src);
    const unsigned char *end = p + count;
    std::size_t written = 0;
    while (written < capacity && p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            dest[written++] = c;
            continue;
        }
        const std::uint32_t cp = DecodeUtf8Char(c, &p, end);
        if (cp <= 0xFFFF) {
            dest[written++] = static_cast<char16_t>(cp);
        } else if (cp > 0x10FFFF) {
            return -2;
        } else {
            // Both halves of a pair must fit, or neither is written.
            if (capacity - written < 2) return -1;
            dest[written++] = static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10));
            // Taking off 0x10000 would not change the low ten bits, so cp is used directly:
            // 0x1F600 gives D83D DE00.
            dest[written++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        }
    }
    // Input left over means that the capacity ran out first.
    if (p < end) return -1;
    return static_cast<std::ptrdiff_t>(written);
}

// Converts in place and returns text, or null when the UTF-8 is malformed or memory runs out; text
// is then unchanged and the wide copy null. A wide copy comes from malloc and belongs to the
// caller.
char *Utf8ToCodePage(char *text, unsigned codePage, char16_t **wideCopy)
{
    if (wideCopy) *wideCopy = nullptr;
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);

    if (length < 2) {
        // Too short to be a multi-byte sequence: taken as a text of the code page.
        if (wideCopy) {
            std::u16string wide;
            platform::MultiByteToWide(codePage, text, length, wide);
            // Room for length units and the terminating zero, counted in bytes.
            char16_t *copy = static_cast<char16_t *>(std::malloc(2 * length + 2));
            if (copy == nullptr) return nullptr;
            const std::size_t n = wide.size() <= length ? wide.size() : length;
            std::memcpy(copy, wide.data(), n * sizeof(char16_t));
            copy[n] = 0;
            *wideCopy = copy;
        }
        return text;
    }

    // Measuring also validates the whole text before any of it is overwritten, which is why the
    // result of DecodeUtf8 below needs no check.
    const std::ptrdiff_t count = Utf16LengthOfUtf8(text, length);
    if (count < 0) return nullptr;

    // The common in-place conversion of a short text stays off the heap.
    char16_t local[256];
    char16_t *wide = local;
    // A copy for the caller must outlive this call, so it never uses the local buffer. Otherwise
    // up to 255 units fit there along with the zero.
    const bool onHeap = wideCopy != nullptr || static_cast<std::size_t>(count) + 1 > 256;
    if (onHeap) {
        wide = static_cast<char16_t *>(std::malloc((count + 1) * sizeof(char16_t)));
        if (wide == nullptr) return nullptr;
    }
    DecodeUtf8(text, length, wide, static_cast<std::size_t>(count));
    wide[count] = 0;

    // The narrow form is never longer than the UTF-8 it came from; should a code
    // page make it so, the text is cut to its buffer.
    std::string narrow;
    // If this conversion reports failure, text keeps its UTF-8 bytes and is returned all the same.
    if (platform::WideToMultiByte(codePage, wide, static_cast<std::size_t>(count), narrow, '?')) {
        const std::size_t n = narrow.size() <= length ? narrow.size() : length;
        std::memcpy(text, narrow.data(), n);
        text[n] = 0;
    }

    if (wideCopy)
        *wideCopy = wide;
    else if (onHeap)
        std::free(wide);
    return text;
}

// Gives null for a null text, a broken surrogate or a failed allocation. An empty text gives a
// one-byte buffer with just the zero, so it can be told from a failure.
char *Utf8FromUtf16(const char16_t *text)
{
    if (text == nullptr) return nullptr;
    const std::size_t units = Utf16Length(text);
    const std::ptrdiff_t count = Utf8LengthOfUtf16(units, text);
    if (count < 0) return nullptr;
    char *out = static_cast<char *>(std::malloc(count + 1));
    if (out == nullptr) return nullptr;
    EncodeUtf8(out, units, text, static_cast<std::size_t>(count));
    out[count] = 0;
    return out;
}
