#pragma once
// Trimming text at both ends. Each caller names the characters it trims: the
// blanks and line ends of a typed number, Unicode white space around a
// handed-over command line, the control characters around a language pack
// line.

#include <cstddef>
#include <string>

// The text without the characters for which trimmed(c) holds at either end.
template <typename Char, typename Trimmed>
std::basic_string<Char> TrimEnds(const std::basic_string<Char> &text, Trimmed trimmed)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && trimmed(text[begin]))
        ++begin;
    while (end > begin && trimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Blank, tab, line feed, vertical tab, form feed and carriage return.
bool IsAsciiWhiteSpace(char16_t c);
// Every white-space character of Unicode in the basic plane.
bool IsUnicodeWhiteSpace(char16_t c);

// Text without ASCII white space at both ends.
std::u16string TrimWhiteSpace(const std::u16string &text);
