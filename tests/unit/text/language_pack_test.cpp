/*
 * Writes small pack files into a temporary folder, parses them and checks both the fields of the
 * global languagePack and what the lookups then answer. The loaded pack is shared by the whole
 * process, so the fixture frees it around each test, and the loops that load one pack after
 * another free it in between. The tests go from the hash and the result codes through header, code
 * page and entries to menu texts, concurrent lookups and finding a pack in a folder.
 */
#include "app/text/LanguagePack.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Turns each byte into one UTF-16 unit, which is right for ASCII alone. It also widens file paths,
// so the temporary folder's path has to be ASCII for these tests to open their files.
std::u16string Wide(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

class LanguagePackTest : public ::testing::Test {
protected:
    // Freed before the test as well, so that a pack left behind by an earlier test cannot answer
    // its lookups.
    void SetUp() override { FreeLanguagePack(); }
    void TearDown() override { FreeLanguagePack(); }

    std::u16string Write(const std::string &name, const std::string &content)
    {
        WriteBytes(folder_.File(name), content);
        return Wide(folder_.File(name));
    }

    // The file name is the same for each load, so a test that loads twice relies on WriteBytes
    // replacing the old content.
    int Load(const std::string &content) { return ParseLanguagePack(Write("langpack_test.txt", content)); }

    // Copies the answer into a string, so that comparisons go by content and not by address. Not
    // for null: the lookup hands null back, and a string must not be built from it.
    static std::u16string Translate(const char16_t *english) { return LookUpTranslation(english); }

    TempFolder folder_;
};

}  // namespace

// MurmurHash2 takes four bytes at a time and then a tail of up to three. "abcd" is one block
// without a tail, "Hello" a block and one byte, and the long sentence (43 bytes) ten blocks and
// three bytes.
TEST(MurmurHash2, KnownValues)
{
    // Reference values from an independent implementation of MurmurHash2, seed 0.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"", 0x00000000u},
        {"a", 0x92685f5eu},
        {"ab", 0x1aa14063u},
        {"abc", 0x13577c9bu},
        {"abcd", 0x26873021u},
        {"Hello", 0x6cdea62eu},
        {"Settings", 0x3eeb612eu},
        {"The quick brown fox jumps over the lazy dog", 0x212729d0u},
        {"\xff\x80\x7f", 0x58daa9d7u},  // tail bytes are taken as unsigned
    };
    for (const auto &[text, hash] : cases) EXPECT_EQ(MurmurHash2(text.data(), text.size()), hash) << text;
}

// The first line has to match exactly, case included, once surrounding blanks and a byte order
// mark are gone. A pack without entries still loads, while a header line without a colon is an
// error.
TEST_F(LanguagePackTest, ResultCodes)
{
    struct Case {
        std::string content;
        int result;
    };
    const Case cases[] = {
        {"Language Pack\n[Hello]\nHallo\n", kLanguagePackLoaded},
        {"  Language Pack \t\r\n[Hello]\r\nHallo\r\n", kLanguagePackLoaded},
        {"\xEF\xBB\xBFLanguage Pack\n", kLanguagePackLoaded},
        {"language pack\n[Hello]\nHallo\n", kLanguagePackNotAPack},
        {"Language Pack v2\n", kLanguagePackNotAPack},
        {"", kLanguagePackNotAPack},
        {"Language Pack\nLanguage: German\nno colon here\n[Hello]\nHallo\n", kLanguagePackBadHeader},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Load(c.content), c.result) << c.content;
        FreeLanguagePack();
    }
    const std::u16string missing = Wide(folder_.File("langpack_missing.txt"));
    EXPECT_EQ(ParseLanguagePack(missing), kLanguagePackCannotOpen);
    // The path is kept even when the file cannot be opened.
    EXPECT_EQ(languagePack.filePath, missing);
}

TEST_F(LanguagePackTest, BadHeaderKeepsWhatWasReadAndLoadsNoEntries)
{
    ASSERT_EQ(Load("Language Pack\nRTL: 1\nLanguage: German\nbroken\n[Hello]\nHallo\n"),
              kLanguagePackBadHeader);
    EXPECT_TRUE(languagePack.rightToLeft);
    EXPECT_EQ(languagePack.language, "German");
    EXPECT_EQ(languagePack.entryCount, 0);
    // The file does hold a translation of Hello, but it stands after the broken line and is not
    // read.
    EXPECT_EQ(Translate(u"Hello"), u"Hello");
}

TEST_F(LanguagePackTest, HeaderFields)
{
    // Blanks around the line and the value are dropped, but the key must match exactly: "Language
    // :" and "language:" are other keys, passed over like Unknown-Key because they do have a
    // colon. So "Deutsch" stays.
    ASSERT_EQ(Load("Language Pack\n"
                   "; Language: Commented\n"
                   "\n"
                   "  Language:  Deutsch  \n"
                   "Language : Ignored\n"
                   "language: ignored too\n"
                   "Last-Modified-Using: " +
                   std::string(80, 'x') +
                   "\n"
                   "Authors: " +
                   std::string(300, 'a') +
                   "\n"
                   "Author-email: someone@example.invalid\n"
                   "Unknown-Key: whatever\n"
                   "Locale: 0407\n"
                   "[Hello]\nHallo\n"),
              kLanguagePackLoaded);
    EXPECT_EQ(languagePack.language, "Deutsch");
    // Long values are cut and are no error: 80 characters to 63 here, 300 to 255 for the authors.
    EXPECT_EQ(languagePack.lastModifiedUsing, std::string(63, 'x'));
    EXPECT_EQ(languagePack.authors, std::string(255, 'a'));
    EXPECT_EQ(languagePack.authorEmail, "someone@example.invalid");
    // The locale is read as hexadecimal, and the code page of the translations follows from it:
    // 0407 gives 1252.
    EXPECT_EQ(languagePack.localeId, 0x0407);
    EXPECT_EQ(languagePack.ansiCodePage, 1252);
    EXPECT_FALSE(languagePack.rightToLeft);
}

// The trimmed value has to be exactly "1"; "11" does not count, although it begins with one.
TEST_F(LanguagePackTest, RightToLeftOnlyForOne)
{
    const std::pair<std::string, bool> cases[] = {
        {"1", true}, {" 1 ", true}, {"yes", false}, {"0", false}, {"11", false}};
    for (const auto &[value, rtl] : cases) {
        ASSERT_EQ(Load("Language Pack\nRTL:" + value + "\n"), kLanguagePackLoaded);
        EXPECT_EQ(languagePack.rightToLeft, rtl) << value;
        FreeLanguagePack();
        // Freeing has to reset the flag too, or the next case would start with the direction of
        // this one.
        EXPECT_FALSE(languagePack.rightToLeft);
    }
}

TEST_F(LanguagePackTest, CodePageOfTheTranslations)
{
    struct Case {
        const char *what;
        std::string content;
        std::u16string translation;
    };
    // The same six-letter word twice: one byte a letter in code page 1251, two in UTF-8.
    const std::string privetCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    const std::string privetUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    // In the Japanese case the file holds the bytes 95 5C 5C 6E. The first two form one character
    // in that code page, and the remaining backslash and n are the escape for a line feed. Undoing
    // escapes byte by byte, before conversion, would take the first 5C for the start of an escape.
    const Case cases[] = {
        {"Russian locale, no mark", "Language Pack\nLocale: 0419\n[Hello]\n" + privetCp1251 + "\n",
         u"Привет"},
        {"byte order mark wins over the locale",
         "\xEF\xBB\xBFLanguage Pack\nLocale: 0419\n[Hello]\n" + privetUtf8 + "\n", u"Привет"},
        {"no locale: the system code page", "Language Pack\n[Hello]\n" + privetUtf8 + "\n", u"Привет"},
        {"Japanese: a trail byte is no backslash", "Language Pack\nLocale: 411\n[Hello]\n\x95\\\\n\n",
         u"表\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Load(c.content), kLanguagePackLoaded) << c.what;
        EXPECT_EQ(Translate(u"Hello"), c.translation) << c.what;
        FreeLanguagePack();
    }
    ASSERT_EQ(Load("Language Pack\nLocale: 0419\n[Hello]\n" + privetCp1251 + "\n"), kLanguagePackLoaded);
    EXPECT_EQ(languagePack.localeId, 0x0419);
    EXPECT_EQ(languagePack.ansiCodePage, 1251);
}

TEST_F(LanguagePackTest, Entries)
{
    // In the first entry the unknown escape \q leaves q, and the single backslash at the end of
    // the line vanishes. The comment and the blank lines after it add nothing to the translation.
    ASSERT_EQ(Load("Language Pack\r\n"
                   "Language: Test\r\n"
                   "[Escapes]\r\n"
                   "a\\tb\\\\c\\qd\\n\\r\\\r\n"
                   "; a comment\r\n"
                   "   \r\n"
                   "\r\n"
                   "[Two lines]\r\n"
                   "first\r\n"
                   "second\r\n"
                   "[Dropped before a key]\r\n"
                   "[Ends in a line feed\\n]\r\n"
                   "lf\r\n"
                   "[Twice]\r\n"
                   "first wins\r\n"
                   "[Twice]\r\n"
                   "second loses\r\n"
                   "[Settings]\r\n"
                   "  Einstellungen  \r\n"
                   "[Dropped at the end]\r\n"),
              kLanguagePackLoaded);
    struct Case {
        const char16_t *english;
        std::u16string expected;
    };
    // Lines of one entry are joined by a line feed, with none after the last. A key without a
    // translation is dropped, a \n closing a key does not count for the lookup, and blanks around
    // a translation are kept.
    const Case cases[] = {
        {u"Escapes", u"a\tb\\cqd\n\r"},
        {u"Two lines", u"first\nsecond"},
        {u"Dropped before a key", u"Dropped before a key"},
        {u"Ends in a line feed", u"lf"},
        {u"Twice", u"first wins"},
        {u"Settings", u"  Einstellungen  "},
        {u"Dropped at the end", u"Dropped at the end"},
        {u"Unknown", u"Unknown"},
    };
    for (const Case &c : cases) EXPECT_EQ(Translate(c.english), c.expected);
    // Both entries for "Twice" are counted, though the lookup gives the first; the two dropped
    // keys are not.
    EXPECT_EQ(languagePack.entryCount, 6);
    EXPECT_EQ(languagePack.entries.size(), 6u);
}

TEST_F(LanguagePackTest, TranslationsBeforeTheFirstKeyAreIgnored)
{
    ASSERT_EQ(Load("Language Pack\n[Hello]\nHallo\n"), kLanguagePackLoaded);
    // Hello was translated until here, so the check below would also notice an entry surviving
    // from the freed pack.
    FreeLanguagePack();
    // The header ends at an indented key, which is then no key: its lines
    // belong to no entry.
    ASSERT_EQ(Load("Language Pack\n  [Hello]\nHallo\n[Bye]\nTschuess\n"), kLanguagePackLoaded);
    EXPECT_EQ(Translate(u"Hello"), u"Hello");
    EXPECT_EQ(Translate(u"Bye"), u"Tschuess");
}

TEST_F(LanguagePackTest, LookUpGivesTheArgumentWhenUntranslated)
{
    const char16_t *hello = u"Hello";
    // These compare addresses, not texts: without a translation the caller gets its own pointer
    // back.
    EXPECT_EQ(LookUpTranslation(hello), hello);  // no pack
    EXPECT_EQ(LookUpTranslation(static_cast<const char16_t *>(nullptr)), nullptr);
    ASSERT_EQ(Load("Language Pack\n[Hello]\nHallo\n"), kLanguagePackLoaded);
    const char16_t *translated = LookUpTranslation(hello);
    EXPECT_NE(translated, hello);
    EXPECT_EQ(std::u16string(translated), u"Hallo");
    const char16_t *other = u"Other";
    EXPECT_EQ(LookUpTranslation(other), other);
    EXPECT_EQ(LookUpTranslation(static_cast<const char16_t *>(nullptr)), nullptr);
    FreeLanguagePack();
    EXPECT_EQ(LookUpTranslation(hello), hello);
}

TEST_F(LanguagePackTest, MenuTexts)
{
    ASSERT_EQ(Load("Language Pack\n[Settings]\nEinstellungen\n[E&xit]\nB&eenden\n"), kLanguagePackLoaded);
    // The part before the tab is looked up and the shortcut put back behind it. An ampersand
    // belongs to the key, as "E&xit" shows.
    EXPECT_EQ(TranslateMenuText(u"Settings\tCtrl+P"), u"Einstellungen\tCtrl+P");
    EXPECT_EQ(TranslateMenuText(u"E&xit"), u"B&eenden");
    EXPECT_EQ(TranslateMenuText(u"Other\tCtrl+O\tmore"), u"Other\tCtrl+O\tmore");
    // The result is limited to 2047 units, so 3000 are cut.
    EXPECT_EQ(TranslateMenuText(std::u16string(3000, u'x')).size(), 2047u);
}

TEST_F(LanguagePackTest, LookUpsFromSeveralThreads)
{
    std::string content = "Language Pack\n";
    for (int i = 0; i < 200; ++i) content += "[Text " + std::to_string(i) + "]\nT" + std::to_string(i) + "\n";
    ASSERT_EQ(Load(content), kLanguagePackLoaded);

    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts: no two threads write the same
    // element and the vector never moves. The counters are read after the joins.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            // Thread t looks up t, t + 7, t + 14 and so on. Threads 0 to 6 together cover all 200
            // entries, and thread 7 repeats entries of thread 0, so the same entry is also read by
            // two threads.
            for (int round = 0; round < 200; ++round)
                for (int i = t; i < 200; i += 7) {
                    const std::u16string english = Wide("Text " + std::to_string(i));
                    if (LookUpTranslation(english) != Wide("T" + std::to_string(i))) ++failures[t];
                }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0);
}

TEST_F(LanguagePackTest, LocatesTheFirstPackByName)
{
    // Written before langpack_a.txt, so that the order of creation would give the wrong pack.
    Write("langpack_b.txt", "Language Pack\nLanguage: B\n[Hello]\nB\n");
    Write("langpack_a.txt", "Language Pack\nLanguage: A\nRTL: 1\n[Hello]\nA\n");
    Write("langpack_.txt.bak", "Language Pack\nLanguage: backup\n");
    Write("other.txt", "Language Pack\nLanguage: other\n");
    // A folder whose name fits and sorts before langpack_a.txt; it must be passed over.
    fs::create_directory(folder_.File("langpack_0.txt"));
    LocateLanguagePack(Wide(folder_.path()));
    EXPECT_EQ(languagePack.language, "A");
    EXPECT_EQ(languagePack.filePath, Wide(folder_.File("langpack_a.txt")));
    EXPECT_TRUE(languagePack.rightToLeft);
    EXPECT_EQ(Translate(u"Hello"), u"A");
}

TEST_F(LanguagePackTest, LocatingWithoutAPackClearsRightToLeft)
{
    // Set by hand, as if left from an earlier pack. The readme has a pack's first line, but its
    // name does not fit, so no pack is found and the flag must still be cleared.
    languagePack.rightToLeft = true;
    Write("readme.txt", "Language Pack\n");
    LocateLanguagePack(Wide(folder_.path()));
    EXPECT_FALSE(languagePack.rightToLeft);
    EXPECT_EQ(languagePack.entryCount, 0);
    EXPECT_EQ(Translate(u"Hello"), u"Hello");
}
