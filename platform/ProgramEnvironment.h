#pragma once
// Where the program finds itself: its own file, the current directory, the
// per-user configuration and state folders and the install record.

#include <chrono>
#include <string>

namespace platform {

struct ProgramEnvironment {
    std::u16string exePath;           // full path of the program file
    std::u16string currentDirectory;  // the process's current directory
    std::u16string roamingDataFolder; // per-user settings folder, ends in "/"
    std::u16string localDataFolder;   // per-user state folder, ends in "/"
    std::u16string installFolder;     // folder the program was installed into; empty = none
};

// The product name used for the per-user folders.
inline constexpr char16_t kProductName[] = u"Parlevox";

// The file that an install puts into the program's data folder, and by which
// an installed program knows itself from a portable copy.
inline constexpr char16_t kInstallMarkerName[] = u"installed";

// The folder of the program's installed data files, found from the program
// file's path: for /prefix/bin/parlevox it is /prefix/share/parlevox/ (an
// install keeps it there, wherever the prefix was moved). Empty for a path
// that is not absolute.
std::u16string ProgramDataFolder(const std::u16string &exePath);

// The install record: the program file's folder when the install's marker
// lies in the program's data folder, else empty (the program runs portable).
std::u16string InstallFolderOf(const std::u16string &exePath);

// Fills the record from the running system.
ProgramEnvironment SystemProgramEnvironment();

// How long ago this process was started, as the system counts it (to a
// hundredth of a second); 0 when that cannot be read.
std::chrono::milliseconds TimeSinceProcessStart();

} // namespace platform
