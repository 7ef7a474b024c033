#pragma once
// The profile functions over INI settings files: each call reads the file
// (unless a ProfileReadBatch is open for it), and each write changes the file
// atomically (see IniFile).

#include <cstddef>
#include <string>

namespace platform {

// Reads through a buffer of this many characters hold at most one less.
inline constexpr std::size_t kProfileBufferChars = 256;

// Copies into `buffer` (of `size` characters, zero-terminated):
// - with a section and a key: the key's value, or the default when the key
//   is missing; cut to size - 1 characters; returns the characters copied;
// - with a section and no key: the section's key names, each followed by a
//   zero, and a final zero; when they do not fit, the list is cut, ends in
//   two zeros and the result is size - 2;
// - with no section: the section names in the same way.
std::size_t GetPrivateProfileString(const char16_t *section, const char16_t *key,
                                    const char16_t *defaultValue, char16_t *buffer, std::size_t size,
                                    const std::u16string &fileName);

// Writes a key, creating the file, the section and the key as needed. A null
// value deletes the key, a null key the whole section. False when the file
// cannot be written or the text would break the file's lines.
bool WritePrivateProfileString(const char16_t *section, const char16_t *key, const char16_t *value,
                               const std::u16string &fileName);

// Binary values: each byte as two uppercase hexadecimal digits, then a
// checksum byte (the sum of the bytes modulo 256) in the same form. A read
// fails when the stored length or checksum does not match `size`; `data` is
// then left as it was. A null key deletes the section, null data the key.
bool GetPrivateProfileStruct(const char16_t *section, const char16_t *key, void *data, std::size_t size,
                             const std::u16string &fileName);
bool WritePrivateProfileStruct(const char16_t *section, const char16_t *key, const void *data,
                               std::size_t size, const std::u16string &fileName);

// While one lives, the reads of this thread from that file (through the
// functions here) share one reading of it, as long as the file does not
// change: many keys read in a row cost one parse, not one per key.
class ProfileReadBatch {
public:
    explicit ProfileReadBatch(const std::u16string &fileName);
    ~ProfileReadBatch();
    ProfileReadBatch(const ProfileReadBatch &) = delete;
    ProfileReadBatch &operator=(const ProfileReadBatch &) = delete;

private:
    void *state_;
};

// The value of a key through a buffer of kProfileBufferChars characters.
std::u16string ReadProfileString(const std::u16string &fileName, const std::u16string &section,
                                 const std::u16string &key, const std::u16string &defaultValue = {});

// The same without the length limit, for values that must not be cut.
std::u16string ReadProfileStringWhole(const std::u16string &fileName, const std::u16string &section,
                                      const std::u16string &key, const std::u16string &defaultValue = {});

} // namespace platform
