/*
 * Checks MD5 hashing and the RC2 keys derived from such a hash. Text is hashed, the hash becomes a
 * key, and the key enciphers and deciphers a byte vector in place. The cases fix the padding to
 * 8-byte blocks and the inputs that deciphering has to refuse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CryptoService.h"

namespace {

// Returns null when a step fails, so callers assert the key before using it. The local provider
// and hash are gone by then, and the key has to work without them.
std::unique_ptr<platform::CryptKey> KeyFor(const std::string &text)
{
    auto provider = platform::CryptProvider::Acquire();
    if (!provider)
        return nullptr;
    auto hash = provider->CreateMd5Hash();
    if (!hash || !hash->HashData(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()))
        return nullptr;
    return platform::CryptKey::DeriveRc2(*hash, platform::kDerivedRc2KeyBytes,
                                         platform::kDerivedRc2EffectiveBits);
}

} // namespace

TEST(CryptHash, Md5OfKnownText)
{
    auto provider = platform::CryptProvider::Acquire();
    ASSERT_TRUE(provider);
    auto hash = provider->CreateMd5Hash();
    ASSERT_TRUE(hash);
    ASSERT_TRUE(hash->HashData(reinterpret_cast<const std::uint8_t *>("abc"), 3));
    std::vector<std::uint8_t> value;
    ASSERT_TRUE(hash->Value(value));
    const std::vector<std::uint8_t> expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                                0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(value, expected);
    // Reading the value finishes the hash, so it takes no more data.
    EXPECT_FALSE(hash->HashData(reinterpret_cast<const std::uint8_t *>("d"), 1));
}

TEST(CryptKey, PaddingGrowsToNextBlockAndReadsBack)
{
    auto key = KeyFor("Xw7Rk3Tq");
    ASSERT_TRUE(key);
    for (std::size_t length = 0; length <= 17; ++length) {
        std::vector<std::uint8_t> data(length);
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7);
        const auto plain = data;
        ASSERT_TRUE(key->Encrypt(data));
        // There is at least one pad byte, so a full block gains another: 0 bytes become 8, 7
        // become 8, 8 become 16 and 17 become 24.
        EXPECT_EQ(data.size(), (length / 8 + 1) * 8) << length;
        ASSERT_TRUE(key->Decrypt(data));
        EXPECT_EQ(data, plain);
    }
}

TEST(CryptKey, DecipherRefusesBadLengthsAndPadding)
{
    auto key = KeyFor("Xw7Rk3Tq");
    ASSERT_TRUE(key);
    // Since padding makes even empty text 8 bytes long, no enciphered data is empty.
    std::vector<std::uint8_t> empty;
    EXPECT_FALSE(key->Decrypt(empty));
    std::vector<std::uint8_t> odd(12, 0x41);
    EXPECT_FALSE(key->Decrypt(odd));
    EXPECT_EQ(odd, std::vector<std::uint8_t>(12, 0x41));

    // Enciphered blocks whose last plain bytes are pads that are out of range
    // (0, 9) or unequal.
    const std::vector<std::vector<std::uint8_t>> badPlains = {
        {1, 2, 3, 4, 5, 6, 7, 0},
        {1, 2, 3, 4, 5, 6, 7, 9},
        {1, 2, 3, 4, 5, 6, 2, 3},
    };
    // Cutting off the pad block leaves the plain bytes at the end, where the last one is read as
    // the pad count. The 3 in the third row calls for three bytes of 3 but finds 6, 2, 3.
    for (const auto &plain : badPlains) {
        std::vector<std::uint8_t> data = plain;
        ASSERT_TRUE(key->Encrypt(data)); // plain block + a block of pads
        data.resize(8);                  // keep the first block alone
        EXPECT_FALSE(key->Decrypt(data));
    }
}
