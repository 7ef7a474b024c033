// Strict conversion between UTF-16 and UTF-8. Any malformed sequence fails the
// whole conversion, and nothing is written past the sizes given. Lengths are
// element counts (bytes for UTF-8, units for UTF-16) without a terminator.
// Buffers that are returned come from malloc; the caller frees them with free.
#pragma once

#include <cstddef>
#include <cstdint>

// The value DecodeUtf8Char gives for an invalid sequence.
constexpr std::uint32_t kInvalidCodePoint = 0xFFFFFFFFu;

// The code point at units: the unit itself when it is no surrogate, the
// combined value of a high and a following low surrogate, or 0 for a broken
// surrogate (a low one first, a high one last or not followed by a low one).
std::uint32_t DecodeSurrogatePair(const char16_t *units, std::size_t remaining);

// Bytes the UTF-8 form of unitCount units needs, or -2 on a broken surrogate.
std::ptrdiff_t Utf8LengthOfUtf16(std::size_t unitCount, const char16_t *units);

// Encodes unitCount units into dest (no terminator). Returns the bytes written,
// -1 when the next character does not fit (what was written stays), or -2 on a
// broken surrogate.
std::ptrdiff_t EncodeUtf8(char *dest, std::size_t unitCount, const char16_t *src, std::size_t capacity);

// Decodes the sequence whose lead byte (0x80 or more) was just read; *cursor
// points past the lead byte and moves past the continuation bytes. Returns the
// value or kInvalidCodePoint. Encoded surrogates and values above 0x10FFFF are
// not rejected here.
std::uint32_t DecodeUtf8Char(unsigned char lead, const unsigned char **cursor, const unsigned char *end);

// UTF-16 units that count bytes of UTF-8 decode to, or -2 on any invalid
// sequence or a value above 0x10FFFF.
std::ptrdiff_t Utf16LengthOfUtf8(const char *bytes, std::size_t count);

// Decodes count bytes into dest (no terminator). Returns the units written, -1
// when dest is full while input remains or a surrogate pair no longer fits, -2
// on any invalid sequence or a value above 0x10FFFF.
std::ptrdiff_t DecodeUtf8(const char *src, std::size_t count, char16_t *dest, std::size_t capacity);

// Rewrites the zero-terminated UTF-8 text in place into the code page
// (characters it lacks become "?"). Returns text, or null when the text is not
// valid UTF-8 (it is then untouched). When wideCopy is given it receives a new
// zero-terminated UTF-16 copy of the text (or null on failure).
char *Utf8ToCodePage(char *text, unsigned codePage, char16_t **wideCopy = nullptr);

// A new zero-terminated UTF-8 copy of the zero-terminated UTF-16 text, or null
// for a null text, a broken surrogate or a failed allocation.
char *Utf8FromUtf16(const char16_t *text);
