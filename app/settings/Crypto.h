#pragma once
// The password cipher: a string in the class library's archive form,
// enciphered with RC2 under a key derived from the MD5 of a key text, and the
// hexadecimal text of cipher bytes.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/CryptoService.h"

namespace MFC {

// A deciphered buffer that is too short for the string it announces.
class CArchiveException : public std::exception {
public:
    const char *what() const noexcept override { return "archive ends early"; }
};

class CCrypto {
public:
    // Acquires the cryptographic service and an MD5 hash.
    CCrypto();
    virtual ~CCrypto();
    CCrypto(const CCrypto &) = delete;
    CCrypto &operator=(const CCrypto &) = delete;

    // Derives the key from the text's bytes (two per unit, low byte first).
    virtual bool SetKeyText(const std::u16string &keyText);
    virtual bool EncryptText(const std::u16string &plainText, std::vector<std::uint8_t> &cipherBytes);
    // The output is unchanged on failure. Throws CArchiveException when the
    // deciphered bytes are too short for the string they announce.
    virtual bool DecryptText(const std::vector<std::uint8_t> &cipherBytes, std::u16string &plainText);
    // Enciphers the buffer into the output.
    virtual bool EncryptStream(std::vector<std::uint8_t> &cipherBytes);
    // Deciphers the bytes into the buffer.
    virtual bool DecryptStream(const std::vector<std::uint8_t> &cipherBytes);

    void ReleaseHandles();

private:
    std::unique_ptr<platform::CryptProvider> provider_;
    std::unique_ptr<platform::CryptKey> key_;
    std::unique_ptr<platform::CryptHash> hash_;
    std::vector<std::uint8_t> buffer_;
};

} // namespace MFC

// Each byte as two lowercase hexadecimal digits.
std::u16string BytesToHex(const std::vector<std::uint8_t> &bytes);

// Each pair of characters (the last one alone when the length is odd) read
// as a base-16 number from its start; the low 8 bits of each are kept.
void HexToBytes(const std::u16string &text, std::vector<std::uint8_t> &bytes);
