// Narrow text in numbered code pages (the numbers Windows gives them: 1250-1258,
// 874, 932, 936, 949, 950, 28591..., 65001) to and from UTF-16, over iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Code page 0 stands for the system's ANSI code page, which is UTF-8 here.
constexpr unsigned kAnsiCodePage = 0;
constexpr unsigned kUtf8CodePage = 65001;

// The code page that code page 0 stands for.
unsigned SystemAnsiCodePage();

// The default ANSI code page of a locale id (language id in the low 10 bits,
// sublanguage above). 0 when the locale has none or is unknown.
unsigned DefaultAnsiCodePageOfLocale(std::uint16_t localeId);

// True when the byte starts a two-byte character in a double-byte code page
// (932, 936, 949, 950). Always false for other code pages.
bool IsDbcsLeadByte(unsigned codePage, unsigned char byte);

// Decodes length bytes of the code page into out. Returns false, with out
// empty, when the code page is unknown or the bytes are not valid in it.
bool MultiByteToWide(unsigned codePage, const char *bytes, std::size_t length, std::u16string &out);

// Encodes length UTF-16 units into the code page. A character the code page
// lacks, and a broken surrogate, are written as defaultChar. Returns false,
// with out empty, when the code page is unknown.
bool WideToMultiByte(unsigned codePage, const char16_t *units, std::size_t length, std::string &out,
                     char defaultChar = '?');

}  // namespace platform
