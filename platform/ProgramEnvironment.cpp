#include "platform/ProgramEnvironment.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "platform/Utf.h"

#ifndef PARLEVOX_INSTALL_PREFIX
#define PARLEVOX_INSTALL_PREFIX "/usr/local"
#endif

namespace platform {

namespace {

std::string HomeFolder()
{
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd *pw = ::getpwuid(::getuid());
    return (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "";
}

// $variable when it holds an absolute path, else the home folder + fallback.
std::u16string UserFolder(const char *variable, const char *fallback)
{
    std::string base;
    const char *value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        base = value;
    else
        base = HomeFolder() + fallback;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return Utf16FromUtf8Lenient(base) + u"/" + kProductName + u"/";
}

std::u16string ProgramFile()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    return Utf16FromUtf8Lenient(std::string_view(path, static_cast<std::size_t>(n)));
}

std::u16string CurrentDirectory()
{
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path) == nullptr)
        return {};
    return Utf16FromUtf8Lenient(path);
}

// The install record: the folder the installed program lives in. Like the
// record it stands for, a text of more than 255 characters does not count.
std::u16string InstallFolder()
{
    std::u16string folder = Utf16FromUtf8Lenient(PARLEVOX_INSTALL_PREFIX "/bin");
    return folder.size() <= 255 ? folder : std::u16string();
}

} // namespace

ProgramEnvironment SystemProgramEnvironment()
{
    ProgramEnvironment env;
    env.exePath = ProgramFile();
    env.currentDirectory = CurrentDirectory();
    env.roamingDataFolder = UserFolder("XDG_CONFIG_HOME", "/.config");
    env.localDataFolder = UserFolder("XDG_STATE_HOME", "/.local/state");
    env.installFolder = InstallFolder();
    return env;
}

} // namespace platform
