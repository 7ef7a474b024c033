#pragma once
// The cryptographic service behind the password cipher: an MD5 hash, an RC2
// key derived from it, and whole-message RC2 in CBC mode with PKCS#5 padding
// and an all-zero initial vector.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Rc2.h"

namespace platform {

class CryptProvider;

class CryptHash {
public:
    ~CryptHash();
    CryptHash(const CryptHash &) = delete;
    CryptHash &operator=(const CryptHash &) = delete;

    bool HashData(const std::uint8_t *data, std::size_t length);
    // The hash value; the hash takes no more data afterwards.
    bool Value(std::vector<std::uint8_t> &value);

private:
    friend class CryptProvider;
    explicit CryptHash(void *context) : context_(context) {}
    void *context_;
    bool finished_ = false;
    std::vector<std::uint8_t> value_;
};

class CryptKey {
public:
    // The derived key: the first keyLength bytes of the hash value, with the
    // given effective key length.
    static std::unique_ptr<CryptKey> DeriveRc2(CryptHash &hash, std::size_t keyLength, unsigned effectiveBits);

    // Enciphers the whole message in place (its length grows to the next
    // multiple of 8, by a whole block when it already is one).
    bool Encrypt(std::vector<std::uint8_t> &data) const;
    // Deciphers in place; false when the length is 0 or not a multiple of 8,
    // or the padding is not valid.
    bool Decrypt(std::vector<std::uint8_t> &data) const;

private:
    Rc2 cipher_;
};

class CryptProvider {
public:
    // Nothing when the platform's MD5 is not available.
    static std::unique_ptr<CryptProvider> Acquire();
    ~CryptProvider();
    CryptProvider(const CryptProvider &) = delete;
    CryptProvider &operator=(const CryptProvider &) = delete;

    std::unique_ptr<CryptHash> CreateMd5Hash() const;

private:
    explicit CryptProvider(void *md) : md_(md) {}
    void *md_;
};

// What the platform's default provider uses for an RC2 key derived without
// an explicit length: the 16 bytes of the MD5 value, 40 effective bits.
inline constexpr std::size_t kDerivedRc2KeyBytes = 16;
inline constexpr unsigned kDerivedRc2EffectiveBits = 40;

} // namespace platform
