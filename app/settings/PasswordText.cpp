/*
 * Converts account passwords between clear text and the text kept in the settings file. Each call
 * builds its own cipher and keys it with the packed key text, so reading and writing must be given
 * the same key text. Reading tries the current hexadecimal form first, then the binary form, and
 * otherwise takes the stored text as the password itself. What it finds in one of the older forms
 * is enciphered again and written back.
 */
#include "app/settings/PasswordText.h"

#include <cstdint>
#include <vector>

#include "app/settings/Crypto.h"
#include "platform/NumberText.h"
#include "platform/Profile.h"
#include "platform/Utf.h"

namespace {

// A size beyond any real password; a larger "passwordSize" is not read.
constexpr int kMaxOlderFormBytes = 65536;

} // namespace

std::u16string PackPasswordKey(const std::u16string &keyText)
{
    const std::string bytes = platform::Utf8FromUtf16(keyText);
    std::u16string packed;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[i]);
        // For "abc" the units are 0x6261 and 0x0063, which SetKeyText splits into 61 62 63 00. The
        // padding byte of an odd length is therefore hashed too.
        const auto hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
        packed += static_cast<char16_t>(lo | (hi << 8));
    }
    return packed;
}

std::u16string StoredPasswordText(const std::u16string &password, const std::u16string &keyText)
{
    MFC::CCrypto crypto;
    std::vector<std::uint8_t> cipher;
    // The order of the two calls matters, as EncryptText needs the key that SetKeyText derives.
    if (!crypto.SetKeyText(PackPasswordKey(keyText)) || !crypto.EncryptText(password, cipher))
        return {};
    return BytesToHex(cipher);
}

std::u16string ReadStoredPassword(const std::u16string &iniFile, const std::u16string &section,
                                  const std::u16string &storedText, const std::u16string &keyText)
{
    std::vector<std::uint8_t> bytes;
    HexToBytes(storedText, bytes);
    MFC::CCrypto crypto;
    // Without a key no form can be told from another, so the text is returned as it stands and the
    // file is not touched.
    if (!crypto.SetKeyText(PackPasswordKey(keyText)))
        return storedText;
    try {
        std::u16string password;
        // A text in the current form ends here, without any write to the file.
        if (crypto.DecryptText(bytes, password))
            return password;

        // From here on the stored text counts as a clear-text password, unless the binary form
        // below can be deciphered.
        password = storedText;
        const std::u16string sizeText =
            platform::ReadProfileString(iniFile, section, u"passwordSize");
        if (!sizeText.empty()) {
            int size = platform::DecimalFromText(sizeText);
            // The replacement also keeps a negative number from being cast to std::size_t, where
            // it would become an enormous length.
            if (size < 1)
                size = 16;
            if (size <= kMaxOlderFormBytes) {
                std::vector<std::uint8_t> older(static_cast<std::size_t>(size), 0);
                platform::GetPrivateProfileStruct(section.c_str(), u"password", older.data(),
                                                  older.size(), iniFile);
                std::u16string olderPassword;
                if (crypto.DecryptText(older, olderPassword))
                    password = olderPassword;
            }
        }
        std::vector<std::uint8_t> cipher;
        // The new text is written before "passwordSize" is removed by the null value. When
        // enciphering fails, both keys stay as they are and the next read goes through the same
        // steps again.
        if (crypto.EncryptText(password, cipher)) {
            platform::WritePrivateProfileString(section.c_str(), u"password", BytesToHex(cipher).c_str(),
                                                iniFile);
            platform::WritePrivateProfileString(section.c_str(), u"passwordSize", nullptr, iniFile);
        }
        return password;
    } catch (const MFC::CArchiveException &) {
        // Either DecryptText call can end up here. Both come before the writes, so the file still
        // holds what was read.
        return storedText;
    }
}
