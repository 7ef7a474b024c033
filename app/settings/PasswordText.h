#pragma once
// The stored form of account passwords (key "password" of an account
// section): the hexadecimal text of the enciphered password.

#include <string>

// The key text handed to the cipher: the UTF-8 bytes of the setting, two to a
// 16-bit unit (the first of each pair in the low byte; an odd last byte is
// paired with a zero byte), so the cipher hashes exactly those bytes.
std::u16string PackPasswordKey(const std::u16string &keyText);

// The text to store for a password; empty when the cipher cannot be set up
// or fails (the password is then not stored).
std::u16string StoredPasswordText(const std::u16string &password, const std::u16string &keyText);

// The password of `section` whose stored text is `storedText` (not empty).
// A stored text in an older form (a clear-text password, or the binary form
// with "passwordSize") is written back in the current form.
std::u16string ReadStoredPassword(const std::u16string &iniFile, const std::u16string &section,
                                  const std::u16string &storedText, const std::u16string &keyText);
