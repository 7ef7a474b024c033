#pragma once
// The RC2 block cipher (RFC 2268): 64-bit blocks, a key of 1 to 128 bytes
// and an effective key length of 1 to 1024 bits.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform {

class Rc2 {
public:
    static constexpr std::size_t kBlockSize = 8;

    // False (and no key) when the lengths are out of range.
    bool SetKey(const std::uint8_t *key, std::size_t keyLength, unsigned effectiveBits);

    void EncryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const;
    void DecryptBlock(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const;

private:
    std::array<std::uint16_t, 64> k_{};
};

} // namespace platform
