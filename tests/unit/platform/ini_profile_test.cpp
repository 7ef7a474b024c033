/*
 * Checks reading and writing of INI settings files against the exact bytes on disk. Most cases put
 * a file in place, go through the profile calls, then compare the value read or the whole file.
 * Reads ignore the case of names and fall back to a default; writes change the lines concerned and
 * keep the rest, including encoding and line ends. Further cases cover the checksummed hex form
 * for binary values, the file's access rights and batches that share one reading of the file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"

using platform::GetPrivateProfileString;
using platform::ReadProfileString;
using platform::WritePrivateProfileString;

namespace {

// Gives each test an empty folder of its own. The file itself is not created, so a test that
// writes no bytes first starts with the file missing.
class IniProfile : public ::testing::Test {
protected:
    // Has to stay the first member: the two paths below are initialised from it, in the order of
    // declaration.
    TempFolder folder;
    std::string file = folder.File("phone.ini");
    std::u16string file16 = folder.Path16("phone.ini");

    std::u16string Read(const std::u16string &section, const std::u16string &key,
                        const std::u16string &def = {})
    {
        return ReadProfileString(file16, section, key, def);
    }

    // The order of a directory listing is unspecified, so compare the result directly only where
    // at most one entry is expected.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(folder.path()))
            names.push_back(e.path().filename().string());
        return names;
    }
};

} // namespace

TEST_F(IniProfile, ReadsValuesByNamesOfAnyCase)
{
    // Blanks around names and values are dropped, then one enclosing pair of quotes, which is how
    // " padded " keeps its blanks. A quote without its partner stays part of the value, and a line
    // without '=' gives no key.
    WriteBytes(file, "top=ignored\n"
                     "[Settings]\n"
                     "  accountId = 3  \n"
                     "quoted=\" padded \"\n"
                     "half=\"open\n"
                     "password=\"\"\n"
                     "label = \"\" \n"
                     "eq=a=b\n"
                     "no key line\n"
                     "[other]\n"
                     "accountId=9\n"
                     "[SETTINGS]\n"
                     "late=1\n");
    EXPECT_EQ(Read(u"settings", u"ACCOUNTID"), u"3");
    EXPECT_EQ(Read(u"Settings", u"quoted"), u" padded ");
    EXPECT_EQ(Read(u"Settings", u"half"), u"\"open");
    // A value of two quotes alone is empty.
    EXPECT_EQ(Read(u"Settings", u"password", u"dflt"), u"");
    // A key that is present but empty gives the empty text; the default is for a missing key,
    // section or file.
    EXPECT_EQ(Read(u"Settings", u"label", u"dflt"), u"");
    // The first '=' splits the line, and later ones belong to the value.
    EXPECT_EQ(Read(u"Settings", u"eq"), u"a=b");
    EXPECT_EQ(Read(u"Other", u"accountId"), u"9");
    EXPECT_EQ(Read(u"Settings", u"top", u"dflt"), u"dflt");     // before any section
    EXPECT_EQ(Read(u"Settings", u"late", u"dflt"), u"dflt");    // the first section of a name wins
    EXPECT_EQ(Read(u"Settings", u"missing"), u"");
    EXPECT_EQ(ReadProfileString(folder.Path16("none.ini"), u"Settings", u"accountId", u"x"), u"x");
}

TEST_F(IniProfile, ReadIsCutToTheBufferButTheWholeReadIsNot)
{
    const std::string longValue(300, 'a');
    WriteBytes(file, "[s]\nk=" + longValue + "\n");
    // This read stops at 255 characters without reporting the cut, so longer values need the whole
    // read below.
    EXPECT_EQ(Read(u"s", u"k").size(), 255u);
    EXPECT_EQ(platform::ReadProfileStringWhole(file16, u"s", u"k").size(), 300u);

    char16_t buffer[8];
    // Of the 8 units one goes to the terminating null, which the returned count leaves out: 7
    // characters fit. A default is copied and counted the same way.
    EXPECT_EQ(GetPrivateProfileString(u"s", u"k", u"", buffer, 8, file16), 7u);
    EXPECT_EQ(std::u16string(buffer), u"aaaaaaa");
    EXPECT_EQ(GetPrivateProfileString(u"s", u"none", u"dflt", buffer, 8, file16), 4u);
    EXPECT_EQ(std::u16string(buffer), u"dflt");
}

TEST_F(IniProfile, ListsKeyNamesAndCutsTheList)
{
    WriteBytes(file, "[a]\nlabel=x\nserver=y\n[empty]\n\n[b]\n");
    char16_t buffer[64];
    // A null key asks for the section's key names, each ended by a null that counts: 6 for "label"
    // and 7 for "server" make 13. One more null, not counted, closes the list.
    const std::size_t n = GetPrivateProfileString(u"A", nullptr, nullptr, buffer, 64, file16);
    EXPECT_EQ(std::u16string(buffer, n), std::u16string(u"label\0server\0", 13));
    EXPECT_EQ(buffer[n], 0);

    char16_t small[3];
    // A cut list keeps room for two closing nulls, so 3 units hold one character, where a cut
    // value gives up just one unit.
    EXPECT_EQ(GetPrivateProfileString(u"a", nullptr, nullptr, small, 3, file16), 1u);
    EXPECT_EQ(small[0], u'l');
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(GetPrivateProfileString(u"empty", nullptr, nullptr, small, 3, file16), 0u);
    EXPECT_EQ(GetPrivateProfileString(u"missing", nullptr, nullptr, small, 3, file16), 0u);

    // A null section lists the section names, also of sections without keys: 2 + 6 + 2 = 10 units
    // with their nulls.
    const std::size_t s = GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, 64, file16);
    EXPECT_EQ(std::u16string(buffer, s), std::u16string(u"a\0empty\0b\0", 10));
}

TEST_F(IniProfile, WriteCreatesFileSectionAndKeysInOrder)
{
    ASSERT_TRUE(WritePrivateProfileString(u"Settings", u"b", u"2", file16));
    ASSERT_TRUE(WritePrivateProfileString(u"Settings", u"a", u"1", file16));
    ASSERT_TRUE(WritePrivateProfileString(u"Account1", u"label", u"Home", file16));
    // A key that exists is changed where it stands and does not move behind "a". The section keeps
    // its first spelling, and the key stays "b".
    ASSERT_TRUE(WritePrivateProfileString(u"SETTINGS", u"B", u"3", file16));
    EXPECT_EQ(ReadBytes(file), "[Settings]\nb=3\na=1\n[Account1]\nlabel=Home\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"phone.ini"}); // no temporary left
}

TEST_F(IniProfile, WriteKeepsEverythingElseOfTheFile)
{
    // CRLF line ends, a comment, blank separators, a Windows-1252 byte and no
    // final line end: all of it survives a change elsewhere.
    const std::string original = "; comment\r\n[Settings]\r\nname=Caf\xE9\r\nx = 1 \r\n\r\n[Calls]\r\n0=a;b";
    WriteBytes(file, original);
    EXPECT_EQ(Read(u"Settings", u"name"), u"Caf\u00e9");
    ASSERT_TRUE(WritePrivateProfileString(u"Settings", u"y", u"2", file16));
    // The new line goes after the section's last key, before the blank separator, and takes the
    // file's CRLF end. The byte 0xE9 is not converted to UTF-8, and the last line still gets no
    // line end.
    EXPECT_EQ(ReadBytes(file),
              "; comment\r\n[Settings]\r\nname=Caf\xE9\r\nx = 1 \r\ny=2\r\n\r\n[Calls]\r\n0=a;b");
    // Deleting takes the line end along, so the file returns to its original bytes.
    ASSERT_TRUE(WritePrivateProfileString(u"Settings", u"y", nullptr, file16));
    EXPECT_EQ(ReadBytes(file), original);
}

TEST_F(IniProfile, NullValueDeletesKeyNullKeyDeletesSection)
{
    WriteBytes(file, "[a]\nk=1\nm=2\n[b]\nk=3\n[c]\nk=4\n");
    ASSERT_TRUE(WritePrivateProfileString(u"A", u"K", nullptr, file16));
    // Without a key the whole section goes, header and keys, and its neighbours stay as they were.
    ASSERT_TRUE(WritePrivateProfileString(u"B", nullptr, nullptr, file16));
    EXPECT_EQ(ReadBytes(file), "[a]\nm=2\n[c]\nk=4\n");
    EXPECT_FALSE(WritePrivateProfileString(nullptr, u"k", u"v", file16));

    // Deleting from a file that does not exist does not create it.
    const auto none = folder.Path16("none.ini");
    // Nothing to delete counts as success.
    EXPECT_TRUE(WritePrivateProfileString(u"a", nullptr, nullptr, none));
    EXPECT_FALSE(Exists(folder.File("none.ini")));
}

TEST_F(IniProfile, RefusesTextThatWouldBreakTheLines)
{
    WriteBytes(file, "[Calls]\n0=a\n");
    // Written as it is, this value would end its own line and start a [Settings] section with a
    // key in it. A lone carriage return is refused too, as are ']' in a section name and '=' in a
    // key, which would shift where the name ends.
    EXPECT_FALSE(WritePrivateProfileString(u"Calls", u"1", u"x\n[Settings]\ncmdCallStart=y", file16));
    EXPECT_FALSE(WritePrivateProfileString(u"Calls", u"1", u"x\ry", file16));
    EXPECT_FALSE(WritePrivateProfileString(u"Calls]", u"1", u"x", file16));
    EXPECT_FALSE(WritePrivateProfileString(u"Calls", u"a=b", u"x", file16));
    EXPECT_EQ(ReadBytes(file), "[Calls]\n0=a\n");
}

TEST_F(IniProfile, WriteIntoMissingFolderFailsAndLeavesNothing)
{
    // A write creates a missing file but not the folders above it.
    EXPECT_FALSE(WritePrivateProfileString(u"s", u"k", u"v", folder.Path16("no/such/phone.ini")));
    EXPECT_TRUE(FolderEntries().empty());
}

TEST_F(IniProfile, ReadsAndKeepsUtf16AndUtf8WithByteOrderMark)
{
    std::string utf16 = "\xFF\xFE";
    // Low byte first, as the mark 0xFF 0xFE says. U+1F600 is two UTF-16 units, so the loop adds
    // four bytes for it.
    for (char16_t c : std::u16string(u"[Settings]\r\nname=\u20ac\U0001F600\r\n"))
        utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    WriteBytes(file, utf16);
    EXPECT_EQ(Read(u"settings", u"name"), u"\u20ac\U0001F600");
    ASSERT_TRUE(WritePrivateProfileString(u"Settings", u"k", u"v", file16));
    const std::string after = ReadBytes(file);
    ASSERT_GE(after.size(), utf16.size());
    // The old text, mark included, must remain an unchanged prefix, since the new key belongs at
    // the end of the last section.
    EXPECT_EQ(after.substr(0, utf16.size()), utf16);
    EXPECT_EQ(Read(u"settings", u"k"), u"v");

    WriteBytes(file, "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\n");
    EXPECT_EQ(Read(u"s", u"k"), u"\u20ac");
    // The mark decides the encoding of what is added: U+00E9 goes in as the UTF-8 bytes 0xC3 0xA9.
    ASSERT_TRUE(WritePrivateProfileString(u"s", u"j", u"\u00e9", file16));
    EXPECT_EQ(ReadBytes(file), "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\nj=\xC3\xA9\n");
}

TEST_F(IniProfile, NewFileIsUtf8WithoutMarkAndOwnerOnly)
{
    ASSERT_TRUE(WritePrivateProfileString(u"s", u"k", u"\u00e9", file16));
    EXPECT_EQ(ReadBytes(file), "[s]\nk=\xC3\xA9\n");
    const auto perms = std::filesystem::status(file).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(IniProfile, StructFormWithChecksum)
{
    const std::uint8_t bytes[] = {0x0A, 0xFF, 0x10};
    ASSERT_TRUE(platform::WritePrivateProfileStruct(u"s", u"password", bytes, 3, file16));
    // Two upper-case hex digits for each byte, then the low byte of their sum: 0x119 leaves 19.
    EXPECT_EQ(Read(u"s", u"password"), u"0AFF1019"); // 0x0A + 0xFF + 0x10 = 0x119

    std::uint8_t out[3] = {};
    ASSERT_TRUE(platform::GetPrivateProfileStruct(u"s", u"password", out, 3, file16));
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), std::vector<std::uint8_t>(bytes, bytes + 3));

    std::uint8_t two[2] = {7, 7};
    // The size asked for must match the stored one: 2 bytes and a checksum are 6 digits, but 8 are
    // there.
    EXPECT_FALSE(platform::GetPrivateProfileStruct(u"s", u"password", two, 2, file16));
    // The right digits with a checksum one too low. The read fails and the caller's buffer keeps
    // its 7s.
    WriteBytes(file, "[s]\npassword=0AFF1018\n");
    std::uint8_t kept[3] = {7, 7, 7};
    EXPECT_FALSE(platform::GetPrivateProfileStruct(u"s", u"password", kept, 3, file16));
    EXPECT_EQ(kept[0], 7);

    // A null key deletes the section here as well, and as it was the only one, the file is left
    // empty.
    ASSERT_TRUE(platform::WritePrivateProfileStruct(u"s", nullptr, nullptr, 0, file16));
    EXPECT_EQ(ReadBytes(file), "");
}

// A settings file that holds a password is readable by its owner only, also
// when it existed with wider rights before; other files keep their mode.
TEST_F(IniProfile, FileHoldingAPasswordBecomesOwnerOnly)
{
    namespace fs = std::filesystem;
    struct Case {
        const char16_t *section, *key, *value;
        fs::perms after;
    } cases[] = {
        {u"Account1", u"password", u"0AFF1019", fs::perms::owner_read | fs::perms::owner_write},
        {u"Account1", u"Password", u"x", fs::perms::owner_read | fs::perms::owner_write},
        {u"Account1", u"password", u"", fs::perms(0644)},
        {u"Settings", u"autoAnswer", u"1", fs::perms(0644)},
    };
    // The mode is set back to 0644 each time, as an earlier case may have left the file at 0600.
    // The key counts as a password in any case of letters, but an empty value does not narrow the
    // rights.
    for (const Case &c : cases) {
        WriteBytes(file, "[Account1]\nusername=alice\n");
        fs::permissions(file, fs::perms(0644));
        ASSERT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file16));
        // The message takes the first 8 units of the key, so a key added to the table needs at
        // least 8 characters.
        EXPECT_EQ(fs::status(file).permissions(), c.after) << std::string(c.key, c.key + 8);
    }
    // Once owner-only it stays so, even when the password is emptied.
    ASSERT_TRUE(WritePrivateProfileString(u"Account1", u"password", u"x", file16));
    ASSERT_TRUE(WritePrivateProfileString(u"Account1", u"password", u"", file16));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

// A new file gets 0600 whatever it holds. For an existing one the file type bits are dropped
// (0100644 gives 0644), and a password clears the group and other bits without adding any: 0755
// becomes 0700, 0400 stays 0400.
TEST(FileModes, ReplacementModeRule)
{
    EXPECT_EQ(platform::ReplacementFileMode(false, 0, false), 0600u);
    EXPECT_EQ(platform::ReplacementFileMode(false, 0, true), 0600u);
    EXPECT_EQ(platform::ReplacementFileMode(true, 0100644, false), 0644u);
    EXPECT_EQ(platform::ReplacementFileMode(true, 0100644, true), 0600u);
    EXPECT_EQ(platform::ReplacementFileMode(true, 0100755, true), 0700u);
    EXPECT_EQ(platform::ReplacementFileMode(true, 0100400, true), 0400u);
}

// Reads in a batch share one reading of the file, but never miss a change.
TEST_F(IniProfile, BatchedReadsSeeEveryChange)
{
    WriteBytes(file, "[s]\na=1\nb=2\n");
    const platform::ProfileReadBatch batch(file16);
    EXPECT_EQ(Read(u"s", u"a"), u"1");
    EXPECT_EQ(Read(u"s", u"b"), u"2");
    ASSERT_TRUE(WritePrivateProfileString(u"s", u"a", u"3", file16));
    EXPECT_EQ(Read(u"s", u"a"), u"3");
    // The size stays the same here, so comparing sizes alone would miss this change.
    WriteBytes(file, "[s]\na=4\nb=2\n");  // changed in place, same length
    EXPECT_EQ(Read(u"s", u"a"), u"4");
    {
        // Batches on the same file may nest; the outer one goes on after the inner one ends, and
        // must still notice that the file is removed.
        const platform::ProfileReadBatch inner(file16);
        EXPECT_EQ(Read(u"s", u"b"), u"2");
    }
    std::filesystem::remove(file);
    EXPECT_EQ(Read(u"s", u"a", u"gone"), u"gone");
}
