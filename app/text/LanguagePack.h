// The language pack: translations of the program's English texts, read from a
// "langpack_*.txt" file beside the program. Loaded once before any window
// exists and freed after the SIP stack has stopped; in between it is read-only,
// so lookups may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LanguagePackEntry {
    int order = 0;  // 1-based number of the English key in the file
    std::uint32_t hash = 0;  // MurmurHash2 of the English text
    std::u16string wideText;  // the translation; lines joined with a line feed
    bool hasTranslation = false;
};

struct LanguagePack {
    std::u16string filePath;
    std::string language;  // "Language", at most 63 bytes
    std::string lastModifiedUsing;  // "Last-Modified-Using", at most 63 bytes
    std::string authors;  // "Authors", at most 255 bytes
    std::string authorEmail;  // "Author-email", at most 127 bytes
    bool rightToLeft = false;  // "RTL" is "1"
    std::vector<LanguagePackEntry> entries;  // sorted by hash, then order
    int entryCount = 0;
    std::uint16_t localeId = 0;  // "Locale", hexadecimal
    int ansiCodePage = 0;  // of localeId; 0 = the system's ANSI code page
};

// The process-wide pack.
extern LanguagePack languagePack;

// MurmurHash2 with seed 0.
std::uint32_t MurmurHash2(const void *data, std::size_t length);

// Results of ParseLanguagePack.
enum : int {
    kLanguagePackLoaded = 0,
    kLanguagePackCannotOpen = 1,
    kLanguagePackNotAPack = 2,
    kLanguagePackBadHeader = 3,
};

// Loads the pack file at path (replacing what was loaded). The path is
// remembered whatever the result.
int ParseLanguagePack(const std::u16string &path);

// Clears rightToLeft and loads the first "langpack_*.txt" (by name) in the
// program file's folder, or in the given folder.
void LocateLanguagePack();
void LocateLanguagePack(const std::u16string &folder);

// The translation of an English text, or the text itself when there is none.
// A translation belongs to the pack and stays valid until the pack is freed,
// so a caller can tell by the pointer whether the text was translated.
const char16_t *LookUpTranslation(const char16_t *text);
std::u16string LookUpTranslation(const std::u16string &text);

// A menu item's text with the part before the first tab translated and the tab
// and the shortcut after it kept, cut to 2047 units.
std::u16string TranslateMenuText(const std::u16string &itemText);

// Frees every translation, sets the count to 0 and clears rightToLeft.
void FreeLanguagePack();
