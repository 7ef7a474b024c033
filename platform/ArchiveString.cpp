/*
 * Turns a UTF-16 string into a self-describing byte sequence and back. The writer has one form,
 * while the reader also accepts 8-bit text, and the top values of a length field serve as escapes
 * to a wider one. Reading goes through a cursor that checks bounds before it moves, and the
 * caller's string is assigned only after the length checks have passed.
 */
#include "platform/ArchiveString.h"

#include <string_view>

#include "platform/Utf.h"

namespace platform {

namespace {

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool Take(std::size_t count, std::uint64_t &value)
    {
        // The cursor never passes the end, so this subtraction cannot wrap; a failed call leaves
        // both the cursor and the value as they were.
        if (size_ - at_ < count)
            return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i)
            value |= static_cast<std::uint64_t>(data_[at_ + i]) << (8 * i);
        at_ += count;
        return true;
    }
    std::size_t remaining() const { return size_ - at_; }
    const std::uint8_t *here() const { return data_ + at_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void Put(std::vector<std::uint8_t> &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

void ArchiveWriteString(std::vector<std::uint8_t> &out, const std::u16string &text)
{
    const std::uint64_t length = text.size();
    out.push_back(0xFF);
    Put(out, 0xFFFE, 2);
    if (length <= 254) {
        Put(out, length, 1);
    } else if (length <= 65533) {
        // A count of 300 (0x012C) goes out as FF 2C 01 after the marker. Counts of 65534 and up
        // need the 32-bit form, because 0xFFFE is the marker and 0xFFFF the escape.
        out.push_back(0xFF);
        Put(out, length, 2);
    } else {
        out.push_back(0xFF);
        Put(out, 0xFFFF, 2);
        Put(out, length, 4);
    }
    for (char16_t c : text)
        Put(out, c, 2);
}

bool ArchiveReadString(const std::uint8_t *data, std::size_t size, std::u16string &text)
{
    Reader in(data, size);
    std::uint64_t length = 0;
    bool wide = false;
    if (!in.Take(1, length))
        return false;
    if (length == 0xFF) {
        if (!in.Take(2, length))
            return false;
        if (length == 0xFFFE) {
            wide = true;
            if (!in.Take(1, length))
                return false;
            if (length == 0xFF && !in.Take(2, length))
                return false;
        }
        if (length == 0xFFFF && !in.Take(4, length))
            return false;
    }
    if (wide) {
        // Each unit takes two bytes, so five remaining bytes hold at most two units. Passing here
        // bounds the reservation by the real input and means Take cannot fail in the loop.
        if (in.remaining() / 2 < length)
            return false;
        std::u16string result;
        result.reserve(static_cast<std::size_t>(length));
        for (std::uint64_t i = 0; i < length; ++i) {
            std::uint64_t unit = 0;
            in.Take(2, unit);
            result += static_cast<char16_t>(unit);
        }
        text.swap(result);
        return true;
    }
    if (in.remaining() < length)
        return false;
    text = Utf16FromUtf8Lenient(
        std::string_view(reinterpret_cast<const char *>(in.here()), static_cast<std::size_t>(length)));
    return true;
}

} // namespace platform
