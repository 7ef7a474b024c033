/*
 * Loads a translation file into the shared languagePack and answers lookups from it by hash.
 * LocateLanguagePack picks a file and hands it to ParseLanguagePack, which learns the code page
 * from the header, collects a hash and the translation lines for each key, and finally sorts the
 * entries, as the binary search in LookUpTranslation needs. The English keys are not kept, only
 * their hashes. Nothing here takes a lock, so loading and FreeLanguagePack must not overlap with
 * lookups.
 */
#include "app/text/LanguagePack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/text/TrimText.h"
#include "app/text/Utf8Conversion.h"
#include "platform/codepage.h"

LanguagePack languagePack;

namespace {

constexpr std::size_t kLineBytes = 4096;  // lines of at most 4095 bytes
constexpr std::size_t kEntryGrowth = 128;

// Lets ParseLanguagePack return early from any point without leaving the file open.
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Control characters and the blank.
bool IsTrimmed(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 1 && byte <= 32;
}

std::string Trim(const std::string &s)
{
    return TrimEnds(s, IsTrimmed);
}

// Removes one line end at most. The line feed goes first, because in "\r\n" the carriage return is
// last only after that.
void RemoveTrailingLineEnd(std::string &s)
{
    if (!s.empty() && s.back() == '\n') s.pop_back();
    if (!s.empty() && s.back() == '\r') s.pop_back();
}

// \n, \r and \t give their control characters; a backslash before any other
// character is dropped and the character kept; one at the end is dropped. The
// trail byte of a double-byte character is never taken for a backslash.
std::string Unescape(const std::string &s, unsigned codePage)
{
    std::string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Both bytes are copied together, since in some code pages, such as 932, a trail byte can
        // have the value of a backslash.
        if (platform::IsDbcsLeadByte(codePage, c) && i + 1 < n) {
            out.append(s, i, 2);
            i += 2;
            continue;
        }
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        const unsigned char d = static_cast<unsigned char>(s[i + 1]);
        if (d == 'n') {
            out.push_back('\n');
        } else if (d == 'r') {
            out.push_back('\r');
        } else if (d == 't') {
            out.push_back('\t');
        } else if (platform::IsDbcsLeadByte(codePage, d) && i + 2 < n) {
            // The escaped character has two bytes, so with the backslash three are consumed.
            out.append(s, i + 1, 2);
            i += 3;
            continue;
        } else {
            out.push_back(static_cast<char>(d));
        }
        i += 2;
    }
    return out;
}

// A tab does not count as blank here, so a line holding only a tab is still an entry line.
bool IsBlankLine(const std::string &s)
{
    return s.find_first_not_of(" \r\n") == std::string::npos;
}

// Keeps the rule that a stored entry has a translation, which lets LookUpTranslation return
// wideText unchecked. It looks at the last entry, so it must run before the sort.
void DropLastIfUntranslated(LanguagePack &pack)
{
    if (!pack.entries.empty() && !pack.entries.back().hasTranslation) {
        pack.entries.pop_back();
        --pack.entryCount;
    }
}

void StoreCut(std::string &field, const std::string &value, std::size_t maxBytes)
{
    field = value.substr(0, maxBytes);
}

// The line feed stays in the result. A line longer than the buffer arrives in pieces over several
// calls, and a zero byte ends the text of its piece.
bool ReadLine(std::FILE *f, char (&line)[kLineBytes], std::string &out)
{
    if (std::fgets(line, sizeof line, f) == nullptr) return false;
    out.assign(line, std::strlen(line));
    return true;
}

}  // namespace

// The seed of 0 leaves the length alone as the starting value. Words are put together byte by
// byte, lowest first, so the result depends neither on the machine's byte order nor on the
// alignment of data.
std::uint32_t MurmurHash2(const void *data, std::size_t length)
{
    constexpr std::uint32_t m = 0x5bd1e995;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    std::uint32_t h = static_cast<std::uint32_t>(length);
    while (length >= 4) {
        std::uint32_t k = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        length -= 4;
    }
    // Mixes in the one to three bytes left over. Seven bytes make one round of four above, then
    // case 3 falls through to 2 and 1, and the multiplication runs once.
    switch (length) {
        case 3: h ^= static_cast<std::uint32_t>(p[2]) << 16; [[fallthrough]];
        case 2: h ^= static_cast<std::uint32_t>(p[1]) << 8; [[fallthrough]];
        case 1:
            h ^= p[0];
            h *= m;
            break;
        default: break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// The old pack is dropped before the file is opened, so a failed load leaves no earlier
// translations behind. After a bad header line, the fields read up to there remain set.
int ParseLanguagePack(const std::u16string &path)
{
    LanguagePack &pack = languagePack;
    pack = LanguagePack{};
    pack.filePath = path;

    std::unique_ptr<char, decltype(&std::free)> narrowPath(Utf8FromUtf16(path.c_str()), &std::free);
    // A path that cannot be converted leaves the file null too and is reported as one that cannot
    // be opened.
    File file(narrowPath ? std::fopen(narrowPath.get(), "rb") : nullptr);
    if (!file) return kLanguagePackCannotOpen;
    std::FILE *f = file.get();

    char buffer[kLineBytes];
    std::string line;
    unsigned codePage = platform::kAnsiCodePage;
    bool byteOrderMark = false;

    if (!ReadLine(f, buffer, line)) return kLanguagePackNotAPack;
    // The mark has to go before the title is compared, as Trim does not remove its bytes. It also
    // fixes the code page: a "Locale" line further down no longer changes it.
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        line.erase(0, 3);
        byteOrderMark = true;
        codePage = platform::kUtf8CodePage;
    }
    if (Trim(line) != "Language Pack") return kLanguagePackNotAPack;

    // Header: up to the first line that begins with "[", which is read again
    // as the first entry line.
    for (;;) {
        // Taken before the read, so that the seek below goes back to the start of the key line and
        // the entry loop sees it whole.
        const long position = std::ftell(f);
        if (!ReadLine(f, buffer, line)) break;
        line = Trim(line);
        if (!line.empty() && line[0] == '[') {
            std::fseek(f, position, SEEK_SET);
            break;
        }
        if (line.empty() || line[0] == ';') continue;
        // Only the first colon separates, so a value may contain more of them. A line without one
        // ends the load, while an unknown key is ignored.
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) return kLanguagePackBadHeader;
        const std::string key = line.substr(0, colon);
        const std::string value = Trim(line.substr(colon + 1));
        if (key == "Language") {
            StoreCut(pack.language, value, 63);
        } else if (key == "Last-Modified-Using") {
            StoreCut(pack.lastModifiedUsing, value, 63);
        } else if (key == "Authors") {
            StoreCut(pack.authors, value, 255);
        } else if (key == "Author-email") {
            StoreCut(pack.authorEmail, value, 127);
        } else if (key == "RTL") {
            pack.rightToLeft = value == "1";
        } else if (key == "Locale") {
            // Read as hexadecimal and kept to 16 bits: "0409" gives 0x0409, which is 1033. Text
            // that is not hexadecimal gives 0.
            pack.localeId = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 16) & 0xFFFF);
            pack.ansiCodePage = static_cast<int>(platform::DefaultAnsiCodePageOfLocale(pack.localeId));
            if (!byteOrderMark) codePage = static_cast<unsigned>(pack.ansiCodePage);
        }
    }

    // Entries: "[English text]" lines, each followed by its translation lines.
    int keys = 0;
    while (ReadLine(f, buffer, line)) {
        // Only the line end is removed here, so blanks around a translation are kept, and a key
        // line must have its brackets as the very first and last characters.
        RemoveTrailingLineEnd(line);
        if (IsBlankLine(line) || line[0] == ';') continue;
        const std::string text = Unescape(line, codePage);
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            std::string key = text.substr(1, text.size() - 2);
            RemoveTrailingLineEnd(key);
            // The key before this one is complete now; without any translation line it is taken
            // out again.
            DropLastIfUntranslated(pack);
            if (pack.entries.size() == pack.entries.capacity())
                pack.entries.reserve(pack.entries.capacity() + kEntryGrowth);
            LanguagePackEntry entry;
            // Counts dropped keys as well, so order can run ahead of entryCount.
            entry.order = ++keys;
            // Hashes the key's bytes as they stand in the file after unescaping. For ASCII keys
            // these are the same bytes that LookUpTranslation makes from UTF-16.
            entry.hash = MurmurHash2(key.data(), key.size());
            pack.entries.push_back(std::move(entry));
            ++pack.entryCount;
            continue;
        }
        if (pack.entries.empty()) continue;  // before the first key
        std::u16string wide;
        // A line that is not valid in the pack's code page adds nothing.
        if (!platform::MultiByteToWide(codePage, text.data(), text.size(), wide)) continue;
        LanguagePackEntry &entry = pack.entries.back();
        // Joins translation lines: "One" and "Two" under one key become "One\nTwo", with no line
        // feed at the end.
        if (entry.hasTranslation) entry.wideText.push_back(u'\n');
        entry.wideText += wide;
        entry.hasTranslation = true;
    }
    // No further key follows to trigger this check for the last one.
    DropLastIfUntranslated(pack);

    // The order breaks ties between equal hashes, so for a key that occurs twice the earlier entry
    // comes first and is the one found.
    std::sort(pack.entries.begin(), pack.entries.end(),
              [](const LanguagePackEntry &a, const LanguagePackEntry &b) {
                  return a.hash != b.hash ? a.hash < b.hash : a.order < b.order;
              });
    return kLanguagePackLoaded;
}

// Tries a single file and ignores its result. When the folder gives no matching file, the entries
// loaded before stay as they are.
void LocateLanguagePack(const std::u16string &folder)
{
    languagePack.rightToLeft = false;
    std::unique_ptr<char, decltype(&std::free)> narrow(Utf8FromUtf16(folder.c_str()), &std::free);
    if (!narrow) return;

    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error code overloads keep a missing or unreadable folder from throwing; an error ends
    // the loop, and the names found so far are still used.
    for (fs::directory_iterator it(narrow.get(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string lower = name;
        for (char &c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // The shortest accepted name is "langpack_.txt", 9 + 4 = 13 characters. Testing the size
        // first also keeps size() - 4 from wrapping around.
        if (lower.size() < 13 || lower.compare(0, 9, "langpack_") != 0 ||
            lower.compare(lower.size() - 4, 4, ".txt") != 0)
            continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        names.push_back(name);
    }
    if (names.empty()) return;
    // A directory is listed in no fixed order, so sorting makes the choice repeatable. It compares
    // the names as written, so capitals come before small letters.
    std::sort(names.begin(), names.end());

    std::u16string path;
    std::string joined = narrow.get();
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined += names.front();
    if (!platform::MultiByteToWide(platform::kUtf8CodePage, joined.data(), joined.size(), path)) return;
    ParseLanguagePack(path);
}

// Gives back the caller's own pointer when nothing is found, so the result then lives only as long
// as the argument.
const char16_t *LookUpTranslation(const char16_t *text)
{
    const LanguagePack &pack = languagePack;
    if (text == nullptr || pack.entries.empty()) return text;

    std::size_t length = 0;
    while (text[length] != 0) ++length;
    // Texts of up to 512 units are hashed without a heap allocation.
    unsigned char local[512];
    std::string large;
    unsigned char *bytes = local;
    if (length > sizeof local) {
        large.resize(length);
        bytes = reinterpret_cast<unsigned char *>(large.data());
    }
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(text[i] & 0xFF);
    const std::uint32_t hash = MurmurHash2(bytes, length);

    // The entries are sorted by hash, then by order: the first with the hash
    // is the one that came first in the file.
    const auto it = std::lower_bound(pack.entries.begin(), pack.entries.end(), hash,
                                     [](const LanguagePackEntry &e, std::uint32_t h) { return e.hash < h; });
    // lower_bound gives the first entry not below the hash, which may belong to a larger one.
    // Equal hashes count as a match, with no text to compare.
    if (it == pack.entries.end() || it->hash != hash) return text;
    return it->wideText.c_str();
}

// Returns a copy, which outlives the pack but no longer shows by its pointer whether a translation
// was found.
std::u16string LookUpTranslation(const std::u16string &text)
{
    return LookUpTranslation(text.c_str());
}

std::u16string TranslateMenuText(const std::u16string &itemText)
{
    constexpr std::size_t kMaxUnits = 2047;
    const std::size_t tab = itemText.find(u'\t');
    // Without a tab the position is npos, and the whole text is the head. "Open\tCtrl+O" looks up
    // "Open" and gets "\tCtrl+O" back afterwards.
    const std::u16string head = itemText.substr(0, tab);
    std::u16string result = LookUpTranslation(head.c_str());
    if (tab != std::u16string::npos) result += itemText.substr(tab);
    if (result.size() > kMaxUnits) result.resize(kMaxUnits);
    return result;
}

// Pointers handed out by LookUpTranslation become invalid here. The path and the other header
// fields stay.
void FreeLanguagePack()
{
    languagePack.entries.clear();
    languagePack.entries.shrink_to_fit();
    languagePack.entryCount = 0;
    languagePack.rightToLeft = false;
}
