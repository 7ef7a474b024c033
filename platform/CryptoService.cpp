/*
 * Derives an RC2 key from an MD5 digest and runs whole messages through that cipher, chaining the
 * blocks. A provider holds the fetched algorithm and starts hashes from it; data is fed into a
 * hash, and deriving a key finishes that hash. From then on the hash refuses data but still hands
 * out its stored digest, so all input must be added before the first key is derived.
 */
#include "platform/CryptoService.h"

#include <algorithm>

#include <openssl/evp.h>

namespace platform {

std::unique_ptr<CryptProvider> CryptProvider::Acquire()
{
    EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (md == nullptr)
        return nullptr;
    return std::unique_ptr<CryptProvider>(new CryptProvider(md));
}

CryptProvider::~CryptProvider()
{
    EVP_MD_free(static_cast<EVP_MD *>(md_));
}

std::unique_ptr<CryptHash> CryptProvider::CreateMd5Hash() const
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return nullptr;
    // Until the CryptHash below takes over the context, each failing path has to free it here.
    if (EVP_DigestInit_ex(ctx, static_cast<EVP_MD *>(md_), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return nullptr;
    }
    return std::unique_ptr<CryptHash>(new CryptHash(ctx));
}

CryptHash::~CryptHash()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(context_));
}

bool CryptHash::HashData(const std::uint8_t *data, std::size_t length)
{
    if (finished_)
        return false;
    return EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(context_), data, length) == 1;
}

bool CryptHash::Value(std::vector<std::uint8_t> &value)
{
    // OpenSSL allows a context to be finalized only once, so the digest is kept and later calls
    // return the copy.
    if (!finished_) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(context_), digest, &length) != 1)
            return false;
        value_.assign(digest, digest + length);
        finished_ = true;
    }
    value = value_;
    return true;
}

std::unique_ptr<CryptKey> CryptKey::DeriveRc2(CryptHash &hash, std::size_t keyLength, unsigned effectiveBits)
{
    std::vector<std::uint8_t> value;
    // MD5 yields 16 bytes, so a longer key length gives no key.
    if (!hash.Value(value) || value.size() < keyLength)
        return nullptr;
    auto key = std::make_unique<CryptKey>();
    if (!key->cipher_.SetKey(value.data(), keyLength, effectiveBits))
        return nullptr;
    return key;
}

bool CryptKey::Encrypt(std::vector<std::uint8_t> &data) const
{
    constexpr std::size_t block = Rc2::kBlockSize;
    // The padding is 1 to 8 bytes, each holding the count: 13 bytes gain three bytes of 3, and 16
    // bytes gain eight of 8. Adding a full block keeps the last byte readable as a count.
    const std::size_t pad = block - data.size() % block;
    data.insert(data.end(), pad, static_cast<std::uint8_t>(pad));
    std::uint8_t chain[block] = {};
    for (std::size_t at = 0; at < data.size(); at += block) {
        for (std::size_t i = 0; i < block; ++i)
            chain[i] ^= data[at + i];
        cipher_.EncryptBlock(chain, chain);
        std::copy(chain, chain + block, data.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

bool CryptKey::Decrypt(std::vector<std::uint8_t> &data) const
{
    constexpr std::size_t block = Rc2::kBlockSize;
    if (data.empty() || data.size() % block != 0)
        return false;
    // The plain text goes to a separate buffer because the chain still needs the cipher text, and
    // so that a padding failure leaves the caller's data untouched.
    std::vector<std::uint8_t> plain(data.size());
    std::uint8_t chain[block] = {};
    for (std::size_t at = 0; at < data.size(); at += block) {
        std::uint8_t out[block];
        cipher_.DecryptBlock(&data[at], out);
        for (std::size_t i = 0; i < block; ++i) {
            plain[at + i] = out[i] ^ chain[i];
            chain[i] = data[at + i];
        }
    }
    const std::uint8_t pad = plain.back();
    if (pad < 1 || pad > block)
        return false;
    for (std::size_t i = plain.size() - pad; i < plain.size(); ++i)
        if (plain[i] != pad)
            return false;
    plain.resize(plain.size() - pad);
    data.swap(plain);
    return true;
}

} // namespace platform
