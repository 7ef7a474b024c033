#include "platform/ProgramEnvironment.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <pwd.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/Utf.h"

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

} // namespace

std::u16string ProgramDataFolder(const std::u16string &exePath)
{
    if (exePath.empty() || exePath[0] != u'/')
        return {};
    // The prefix is the program's folder without its last part (the root for
    // a program in the root folder or in one just below it).
    const std::size_t slash = exePath.rfind(u'/');
    const std::size_t parent = slash == 0 ? std::u16string::npos : exePath.rfind(u'/', slash - 1);
    const std::u16string prefix = parent == std::u16string::npos ? std::u16string() : exePath.substr(0, parent);
    return prefix + u"/share/parlevox/";
}

std::u16string InstallFolderOf(const std::u16string &exePath)
{
    const std::u16string data = ProgramDataFolder(exePath);
    if (data.empty() || !PathExists(data + kInstallMarkerName))
        return {};
    return exePath.substr(0, exePath.rfind(u'/'));
}

ProgramEnvironment SystemProgramEnvironment()
{
    ProgramEnvironment env;
    env.exePath = ProgramFile();
    env.currentDirectory = CurrentDirectory();
    env.roamingDataFolder = UserFolder("XDG_CONFIG_HOME", "/.config");
    env.localDataFolder = UserFolder("XDG_STATE_HOME", "/.local/state");
    env.installFolder = InstallFolderOf(env.exePath);
    return env;
}

std::chrono::milliseconds TimeSinceProcessStart()
{
    // The start is field 22 of the process's status line, in clock ticks
    // after the boot; the fields after the program's name (in parentheses,
    // which may hold anything) are plain numbers.
    std::ifstream file("/proc/self/stat");
    std::string line;
    std::getline(file, line);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::chrono::milliseconds(0);
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long ticks = 0;
    timespec now {};
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (!(fields >> ticks) || perSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return std::chrono::milliseconds(0);
    const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    const long long startMs = static_cast<long long>(ticks * 1000 / static_cast<unsigned long long>(perSecond));
    return std::chrono::milliseconds(nowMs > startMs ? nowMs - startMs : 0);
}

} // namespace platform
