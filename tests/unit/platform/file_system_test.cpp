#include <gtest/gtest.h>

#include <cstdlib>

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
    EXPECT_NE(env.installFolder.find(u"/bin"), std::u16string::npos);

    if (savedConfig) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
    if (savedState) ::setenv("XDG_STATE_HOME", state.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
}
