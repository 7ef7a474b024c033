/*
 * Enciphers and deciphers text with one key at a time, and turns cipher bytes into hexadecimal
 * digits and back. SetKeyText has to succeed before EncryptText or DecryptText can do anything;
 * without a key both return false. Both directions work through buffer_, which holds the clear
 * archive bytes, so one object handles one text at a time. Failures of the cryptographic service
 * come back as false, while deciphered bytes that do not hold a whole string raise
 * CArchiveException.
 */
#include "app/settings/Crypto.h"

#include <cstdlib>

#include "platform/ArchiveString.h"
#include "platform/Utf.h"

namespace MFC {

CCrypto::CCrypto() : provider_(platform::CryptProvider::Acquire())
{
    // A failure here is not reported; the missing provider or hash makes SetKeyText return false
    // later.
    if (provider_)
        hash_ = provider_->CreateMd5Hash();
}

CCrypto::~CCrypto()
{
    ReleaseHandles();
}

bool CCrypto::SetKeyText(const std::u16string &keyText)
{
    if (!provider_ || !hash_)
        return false;
    // A new hash for each call makes the key depend on this text alone, not on what was hashed for
    // an earlier key.
    hash_ = provider_->CreateMd5Hash();
    if (!hash_)
        return false;
    // The earlier key goes before the new text is hashed, so a failure below leaves no key at all
    // instead of a key for another text.
    key_.reset();
    std::vector<std::uint8_t> material;
    material.reserve(2 * keyText.size());
    for (char16_t unit : keyText) {
        // The unit is split by shifts, so the hashed bytes do not depend on the machine's byte
        // order: 0x20AC gives AC, then 20.
        material.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        material.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    if (!hash_->HashData(material.data(), material.size()))
        return false;
    key_ = platform::CryptKey::DeriveRc2(*hash_, platform::kDerivedRc2KeyBytes,
                                         platform::kDerivedRc2EffectiveBits);
    return key_ != nullptr;
}

bool CCrypto::EncryptText(const std::u16string &plainText, std::vector<std::uint8_t> &cipherBytes)
{
    if (!provider_ || !key_)
        return false;
    buffer_.clear();
    platform::ArchiveWriteString(buffer_, plainText);
    return EncryptStream(cipherBytes);
}

bool CCrypto::DecryptText(const std::vector<std::uint8_t> &cipherBytes, std::u16string &plainText)
{
    if (!provider_ || !key_)
        return false;
    if (!DecryptStream(cipherBytes))
        return false;
    // This case is kept apart from a false return because ReadStoredPassword reacts differently:
    // false makes it try the older forms, the exception makes it give up and keep the stored text.
    if (!platform::ArchiveReadString(buffer_.data(), buffer_.size(), plainText))
        throw CArchiveException();
    return true;
}

bool CCrypto::EncryptStream(std::vector<std::uint8_t> &cipherBytes)
{
    if (!key_)
        return false;
    // Encrypt changes its argument in place. Working on a copy leaves both the buffer and the
    // caller's output as they were when it fails.
    std::vector<std::uint8_t> data = buffer_;
    if (!key_->Encrypt(data))
        return false;
    cipherBytes.swap(data);
    return true;
}

bool CCrypto::DecryptStream(const std::vector<std::uint8_t> &cipherBytes)
{
    if (!key_)
        return false;
    buffer_ = cipherBytes;
    return key_->Decrypt(buffer_);
}

void CCrypto::ReleaseHandles()
{
    // The hash and the key were made with the provider's help, so they go before it. Afterwards
    // SetKeyText returns false, as there is no provider left.
    buffer_.clear();
    hash_.reset();
    key_.reset();
    provider_.reset();
}

} // namespace MFC

std::u16string BytesToHex(const std::vector<std::uint8_t> &bytes)
{
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text;
    text.reserve(2 * bytes.size());
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

void HexToBytes(const std::u16string &text, std::vector<std::uint8_t> &bytes)
{
    bytes.clear();
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const std::string pair = platform::Utf8FromUtf16(std::u16string_view(text).substr(at, 2));
        // strtoul stops at the first character that is no hexadecimal digit, so no text is
        // refused: "zz" gives 0, "a7f" gives A7 and 0F, and "-1" wraps round and is masked to FF.
        // Whether the text really was cipher text shows only when it is deciphered.
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16) & 0xFF));
    }
}
