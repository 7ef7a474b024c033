/*
 * Offers key-by-key access to settings files on top of IniFile. Reads go through LoadIni, which
 * parses the file afresh or reuses the parse kept by an open ProfileReadBatch when the file's
 * stamp still matches. Writes load their own copy, change it, drop this thread's kept parses of
 * that file and save. Binary values travel as hexadecimal text through the same string functions.
 * Open batches form a list per thread, from the innermost outwards, so threads share no parse.
 */
#include "platform/Profile.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Utf.h"

namespace platform {

namespace {

// Copies a list of names, each zero-terminated, plus a final zero.
std::size_t CopyNameList(const std::vector<std::u16string> &names, char16_t *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // Handled apart because size - 2 below would wrap around for a size of 1.
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    std::size_t n = 0;
    for (const auto &name : names) {
        // The last place is reserved for the final zero. With size 6, "ab" and its zero take 3
        // places; "cd" needs 3 more, over the 5 available, so only "c" is copied, two zeros follow
        // and the result is 4.
        if (n + name.size() + 1 > size - 1) {
            // Cut: keep what fits and end in two zeros.
            for (std::size_t i = 0; n < size - 2 && i < name.size(); ++i)
                buffer[n++] = name[i];
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        for (char16_t c : name)
            buffer[n++] = c;
        buffer[n++] = 0;
    }
    buffer[n] = 0;
    return n;
}

std::size_t CopyText(const std::u16string &text, char16_t *buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // One place stays free for the zero: 300 characters into a buffer of 256 copy 255.
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return n;
}

int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // Lowercase digits are accepted on reading, although WritePrivateProfileStruct writes
    // uppercase ones.
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// What tells one reading of a file from the next: a rename puts a new file
// in place, an edit in place changes the size or the change time.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec changed {};
    struct timespec modified {};
    bool operator==(const FileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

bool StampOf(const std::u16string &fileName, FileStamp &stamp)
{
    struct stat st {};
    if (::stat(Utf8FromUtf16(fileName).c_str(), &st) != 0)
        return false;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // The status change time also moves when a program sets the modification time back, so such an
    // edit still shows.
    stamp.changed = st.st_ctim;
    stamp.modified = st.st_mtim;
    return true;
}

// One open batch. ini stays null until the first read through it, and outer links to the batch
// opened before it on the same thread. Readers share ownership of ini, so dropping it here does
// not pull it from under them.
struct BatchState {
    std::u16string fileName;
    std::shared_ptr<const IniFile> ini;
    FileStamp stamp;
    BatchState *outer = nullptr;
};

thread_local BatchState *currentBatch = nullptr;

// The file's content: the batch's reading when one is open for this file on
// this thread and the file has not changed since, else a fresh reading.
std::shared_ptr<const IniFile> LoadIni(const std::u16string &fileName)
{
    // Takes the innermost batch for this file. Names are compared as text, so two spellings of one
    // path do not share a reading.
    BatchState *batch = currentBatch;
    while (batch != nullptr && batch->fileName != fileName)
        batch = batch->outer;
    FileStamp stamp;
    // The stamp has to be taken before the file is read; a change during the read then shows up
    // against the second stamp. Without a stamp, as for a missing file, nothing is kept and the
    // next call reads again.
    const bool stamped = batch != nullptr && StampOf(fileName, stamp);
    if (batch != nullptr && batch->ini && stamped && stamp == batch->stamp)
        return batch->ini;
    auto ini = std::make_shared<IniFile>();
    ini->Load(fileName);
    if (batch != nullptr) {
        // Kept only when the file stayed the same while it was read.
        FileStamp after;
        const bool same = stamped && StampOf(fileName, after) && after == stamp;
        batch->ini = same ? ini : nullptr;
        batch->stamp = stamp;
    }
    return ini;
}

void ForgetBatchReading(const std::u16string &fileName)
{
    // Nested batches may name the same file, so the walk goes on after a match. It reaches this
    // thread's batches only; those of other threads notice a write by the stamp.
    for (BatchState *batch = currentBatch; batch != nullptr; batch = batch->outer) {
        if (batch->fileName == fileName)
            batch->ini = nullptr;
    }
}

std::u16string ReadValue(const std::u16string &fileName, const std::u16string &section,
                         const std::u16string &key, const std::u16string &defaultValue)
{
    const auto ini = LoadIni(fileName);
    auto value = ini->Get(section, key);
    // The default stands in for a missing key only; a key with an empty value gives empty text.
    return value ? *value : defaultValue;
}

} // namespace

ProfileReadBatch::ProfileReadBatch(const std::u16string &fileName)
{
    // Opening a batch reads nothing yet; the first read of the file fills it.
    auto *state = new BatchState;
    state->fileName = fileName;
    state->outer = currentBatch;
    currentBatch = state;
    state_ = state;
}

ProfileReadBatch::~ProfileReadBatch()
{
    auto *state = static_cast<BatchState *>(state_);
    // Assumes that this batch is the innermost one, so batches must end in reverse order of
    // opening and on the thread that opened them.
    currentBatch = state->outer;
    delete state;
}

std::size_t GetPrivateProfileString(const char16_t *section, const char16_t *key,
                                    const char16_t *defaultValue, char16_t *buffer, std::size_t size,
                                    const std::u16string &fileName)
{
    const auto ini = LoadIni(fileName);
    // The section is tested first, so a null section lists the section names even when a key is
    // given.
    if (section == nullptr)
        return CopyNameList(ini->SectionNames(), buffer, size);
    if (key == nullptr)
        return CopyNameList(ini->KeyNames(section), buffer, size);
    const auto value = ini->Get(section, key);
    return CopyText(value ? *value : std::u16string(defaultValue ? defaultValue : u""), buffer, size);
}

bool WritePrivateProfileString(const char16_t *section, const char16_t *key, const char16_t *value,
                               const std::u16string &fileName)
{
    if (section == nullptr)
        return false;
    // Loads a copy of its own, because a batch's reading is shared and constant.
    IniFile ini;
    const bool existed = ini.Load(fileName);
    if (key == nullptr)
        ini.DeleteSection(section);
    else if (value == nullptr)
        ini.DeleteKey(section, key);
    else if (!ini.Set(section, key, value))
        return false;
    // Deleting from a file that is not there succeeds and does not create it.
    if (!existed && !ini.changed())
        return true;
    // Dropped before the save, so later reads in an open batch parse the file again and do not
    // depend on the stamp alone to see the new content.
    ForgetBatchReading(fileName);
    return ini.Save(fileName);
}

bool GetPrivateProfileStruct(const char16_t *section, const char16_t *key, void *data, std::size_t size,
                             const std::u16string &fileName)
{
    if (section == nullptr || key == nullptr || (data == nullptr && size != 0))
        return false;
    const auto value = LoadIni(fileName)->Get(section, key);
    // Two digits for each byte plus two for the checksum: a size of 2 needs exactly 6 characters.
    if (!value || value->size() != 2 * size + 2)
        return false;
    // Decodes into a buffer of its own, so that data is touched only after the digits and the
    // checksum have proved right.
    std::vector<std::uint8_t> bytes(size + 1);
    for (std::size_t i = 0; i <= size; ++i) {
        const int hi = HexDigit((*value)[2 * i]);
        const int lo = HexDigit((*value)[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += bytes[i];
    if ((sum & 0xFF) != bytes[size])
        return false;
    if (size != 0)
        std::copy(bytes.begin(), bytes.end() - 1, static_cast<std::uint8_t *>(data));
    return true;
}

bool WritePrivateProfileStruct(const char16_t *section, const char16_t *key, const void *data,
                               std::size_t size, const std::u16string &fileName)
{
    // Passing a null value on makes the string function delete the key, or the whole section when
    // the key is null too.
    if (key == nullptr || data == nullptr)
        return WritePrivateProfileString(section, key, nullptr, fileName);
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    text.reserve(2 * size + 2);
    unsigned sum = 0;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    for (std::size_t i = 0; i <= size; ++i) {
        // The extra round at i == size writes the checksum. Bytes 01 FF add up to 0x100, whose low
        // byte is 00, so the text is "01FF00"; no bytes at all give "00".
        const unsigned b = i < size ? bytes[i] : (sum & 0xFF);
        sum += b;
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return WritePrivateProfileString(section, key, text.c_str(), fileName);
}

std::u16string ReadProfileString(const std::u16string &fileName, const std::u16string &section,
                                 const std::u16string &key, const std::u16string &defaultValue)
{
    std::u16string value = ReadValue(fileName, section, key, defaultValue);
    // Cuts at 255 characters, as a buffer of 256 with its final zero would; a long default is cut
    // too.
    if (value.size() >= kProfileBufferChars)
        value.resize(kProfileBufferChars - 1);
    return value;
}

std::u16string ReadProfileStringWhole(const std::u16string &fileName, const std::u16string &section,
                                      const std::u16string &key, const std::u16string &defaultValue)
{
    return ReadValue(fileName, section, key, defaultValue);
}

} // namespace platform
