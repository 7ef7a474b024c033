#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sys/prctl.h>
#include <thread>

#include "tests/support/TempFolder.h"
#include "platform/FileSystem.h"
#include "platform/ProgramEnvironment.h"

TEST(FileSystem, CopyNeverReplacesAnExistingTarget)
{
    TempFolder folder;
    WriteBytes(folder.File("a"), "new");
    WriteBytes(folder.File("b"), "old");
    EXPECT_FALSE(platform::CopyFileIfAbsent(folder.Path16("a"), folder.Path16("b")));
    EXPECT_EQ(ReadBytes(folder.File("b")), "old");
    EXPECT_TRUE(platform::CopyFileIfAbsent(folder.Path16("a"), folder.Path16("c")));
    EXPECT_EQ(ReadBytes(folder.File("c")), "new");
    EXPECT_FALSE(platform::CopyFileIfAbsent(folder.Path16("missing"), folder.Path16("d")));
    EXPECT_FALSE(Exists(folder.File("d")));
}

TEST(FileSystem, CreateDirectoryMakesParentsAndAcceptsExisting)
{
    TempFolder folder;
    EXPECT_TRUE(platform::CreateDirectory(folder.Path16("x/y/Parlevox/")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("x/y/Parlevox")));
    EXPECT_TRUE(platform::CreateDirectory(folder.Path16("x/y/Parlevox")));
    WriteBytes(folder.File("file"), "");
    EXPECT_FALSE(platform::CreateDirectory(folder.Path16("file")));
}

TEST(FileSystem, ReplacingThroughALinkWritesItsTarget)
{
    // A settings file kept elsewhere, linked (relatively) into the folder.
    TempFolder folder;
    WriteBytes(folder.File("kept/phone.ini"), "old");
    std::filesystem::create_directory(folder.File("conf"));
    std::filesystem::create_symlink("../kept/phone.ini", folder.File("conf/phone.ini"));
    ASSERT_TRUE(platform::ReplaceFileContents(folder.Path16("conf/phone.ini"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.File("conf/phone.ini")));
    EXPECT_EQ(ReadBytes(folder.File("kept/phone.ini")), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.File("conf")), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.File("kept")), {}), 1);
}

TEST(ProgramEnvironment, UserFoldersFollowTheEnvironment)
{
    const char *savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char *savedState = std::getenv("XDG_STATE_HOME");
    const std::string config = savedConfig ? savedConfig : "";
    const std::string state = savedState ? savedState : "";

    ::setenv("XDG_CONFIG_HOME", "/srv/conf/", 1);
    ::setenv("XDG_STATE_HOME", "relative/ignored", 1);
    const auto env = platform::SystemProgramEnvironment();
    EXPECT_EQ(env.roamingDataFolder, u"/srv/conf/Parlevox/");
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    if (!home.empty() && home != "/") {
        EXPECT_EQ(env.localDataFolder, platform::Utf16FromUtf8Lenient(home) + u"/.local/state/Parlevox/");
    }
    EXPECT_FALSE(env.exePath.empty());
    EXPECT_FALSE(env.currentDirectory.empty());
    // This test program lies in the build tree, which no install made.
    EXPECT_TRUE(env.installFolder.empty());

    if (savedConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    if (savedState) ::setenv("XDG_STATE_HOME", state.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}

TEST(ProgramEnvironment, DataFolderIsFoundFromTheProgramsPath)
{
    const struct {
        const char16_t *program;
        const char16_t *data;
    } cases[] = {
        {u"/usr/bin/parlevox", u"/usr/share/parlevox/"},
        {u"/opt/Parlevox 2/bin/parlevox", u"/opt/Parlevox 2/share/parlevox/"},
        {u"/bin/parlevox", u"/share/parlevox/"},
        {u"/parlevox", u"/share/parlevox/"},
        {u"bin/parlevox", u""},
        {u"parlevox", u""},
        {u"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::ProgramDataFolder(c.program), c.data) << platform::Utf8FromUtf16(c.program);
}

TEST(ProgramEnvironment, InstalledOnlyWhereTheInstallLeftItsMarker)
{
    TempFolder folder;
    const std::u16string program = folder.Path16("prefix/bin/parlevox");
    WriteBytes(folder.File("prefix/bin/parlevox"), "");
    // The sounds alone, as a build tree or a copied folder may hold them, do
    // not make an install.
    WriteBytes(folder.File("prefix/share/parlevox/ringin.wav"), "");
    EXPECT_TRUE(platform::InstallFolderOf(program).empty());

    WriteBytes(folder.File("prefix/share/parlevox/installed"), "");
    EXPECT_EQ(platform::InstallFolderOf(program), folder.Path16("prefix/bin"));

    // Moved elsewhere as a whole, it is still an install.
    std::filesystem::rename(folder.File("prefix"), folder.File("moved"));
    EXPECT_EQ(platform::InstallFolderOf(folder.Path16("moved/bin/parlevox")), folder.Path16("moved/bin"));
    EXPECT_TRUE(platform::InstallFolderOf(program).empty());

    // A copy of the installed program in a folder of its own is portable.
    WriteBytes(folder.File("copy/parlevox"), "");
    EXPECT_TRUE(platform::InstallFolderOf(folder.Path16("copy/parlevox")).empty());
}

namespace {
// Taken as the test program is loaded, before main.
const std::chrono::steady_clock::time_point testProgramLoaded = std::chrono::steady_clock::now();
} // namespace

// Counted from the process's start, also when its name holds blanks and
// parentheses (the system shows the name among the numbers it is read from).
TEST(ProgramEnvironment, TimeSinceProcessStartCountsFromTheStart)
{
    using std::chrono::milliseconds;
    char saved[17] = {};
    ::prctl(PR_GET_NAME, saved);
    ::prctl(PR_SET_NAME, "a) 1 2 (3");
    const auto before = std::chrono::steady_clock::now();
    const milliseconds first = platform::TimeSinceProcessStart();
    std::this_thread::sleep_for(milliseconds(300));
    const milliseconds second = platform::TimeSinceProcessStart();
    const auto after = std::chrono::steady_clock::now();
    ::prctl(PR_SET_NAME, saved);
    // From before the program was loaded, but not long before.
    const auto sinceLoaded = std::chrono::duration_cast<milliseconds>(before - testProgramLoaded).count();
    EXPECT_GE(first.count(), sinceLoaded - 20);
    EXPECT_LT(first.count(), sinceLoaded + 10000);
    // The time between the two readings, to the millisecond (bounded by the
    // clock, not by a guess at how late a busy machine wakes the test).
    const auto around = std::chrono::duration_cast<milliseconds>(after - before).count();
    EXPECT_GE((second - first).count(), 300 - 2);
    EXPECT_LE((second - first).count(), around + 2);
}
