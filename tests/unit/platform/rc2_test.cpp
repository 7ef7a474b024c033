/*
 * Checks the RC2 block cipher against known results, and the limits of its key setup. Each
 * vector's hex text becomes bytes, the key is set, one eight-byte block is enciphered, and that
 * output is deciphered again to give back the plain block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Rc2.h"

namespace {

std::vector<std::uint8_t> Hex(const std::string &text)
{
    std::vector<std::uint8_t> bytes;
    // Two digits make one byte, so "88" gives the single byte 0x88. Testing i + 1 skips an odd
    // last digit and keeps empty text out of the loop.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct Rc2Vector {
    const char *key;
    unsigned effectiveBits;
    const char *plain;
    const char *cipher;
};

// The test vectors published with the cipher's definition.
const Rc2Vector kVectors[] = {
    {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
    {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 64, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
     "5b78d3a43dfff1f1"},
};

} // namespace

TEST(Rc2, PublishedVectorsEncipherAndDecipher)
{
    for (const auto &v : kVectors) {
        SCOPED_TRACE(std::string(v.key) + "/" + std::to_string(v.effectiveBits));
        const auto key = Hex(v.key);
        const auto plain = Hex(v.plain);
        platform::Rc2 rc2;
        // Ends the test on a refused key, as the block calls below need one set.
        ASSERT_TRUE(rc2.SetKey(key.data(), key.size(), v.effectiveBits));
        std::uint8_t out[8], back[8];
        rc2.EncryptBlock(plain.data(), out);
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), Hex(v.cipher));
        rc2.DecryptBlock(out, back);
        EXPECT_EQ(std::vector<std::uint8_t>(back, back + 8), plain);
    }
}

TEST(Rc2, RefusesKeyAndEffectiveLengthsOutOfRange)
{
    // Holds 129 bytes so that the over-long length is backed by real memory. The accepted ranges
    // end at 128 bytes and 1024 bits, which is 128 * 8.
    const std::vector<std::uint8_t> key(129, 1);
    platform::Rc2 rc2;
    EXPECT_FALSE(rc2.SetKey(key.data(), 0, 64));
    EXPECT_FALSE(rc2.SetKey(key.data(), 129, 64));
    EXPECT_FALSE(rc2.SetKey(key.data(), 8, 0));
    EXPECT_FALSE(rc2.SetKey(key.data(), 8, 1025));
    EXPECT_TRUE(rc2.SetKey(key.data(), 128, 1024));
}
