#pragma once
// Conversions between the program's UTF-16 text and the byte forms used for
// file names and file contents.

#include <string>
#include <string_view>

namespace platform {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// UTF-8 to UTF-16. A byte that does not start a valid UTF-8 sequence is taken
// as a Windows-1252 character, so older 8-bit files still read sensibly.
std::u16string Utf16FromUtf8Lenient(std::string_view bytes);

// The Windows-1252 character of one byte.
char16_t Utf16FromWindows1252(unsigned char byte);

// Letter case folding for names that are matched without regard to case.
char16_t FoldCase(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

} // namespace platform
