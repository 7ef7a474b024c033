#pragma once
// Where the program finds itself: its own file, the current directory, the
// per-user configuration and state folders and the install record.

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

// Fills the record from the running system.
ProgramEnvironment SystemProgramEnvironment();

} // namespace platform
