#pragma once
// The class library's archive form of a string.
// Written: 0xFF, 0xFE 0xFF (UTF-16 marker), the length in characters (one
// byte up to 254; else 0xFF and 16 bits up to 65533; else 0xFF 0xFF 0xFF and
// 32 bits), then the UTF-16 units, low byte first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

void ArchiveWriteString(std::vector<std::uint8_t> &out, const std::u16string &text);

// Reads a string in any length form, UTF-16 or 8-bit text (8-bit text is
// UTF-8, or Windows-1252 where it is not valid UTF-8). Bytes after the text
// are ignored. False when fewer bytes remain than the length needs; `text`
// is then unchanged.
bool ArchiveReadString(const std::uint8_t *data, std::size_t size, std::u16string &text);

} // namespace platform
