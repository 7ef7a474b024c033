#pragma once
// The program's settings over a temporary folder: the program file, its
// current directory and its per-user folders all inside one folder, so that
// nothing a test does reaches the user's own settings.

#include <string>

#include "app/settings/AppSettings.h"
#include "platform/ProgramEnvironment.h"
#include "platform/Utf.h"
#include "tests/support/TempFolder.h"

// The environment of a program that runs from FOLDER with its per-user
// folders below it.
inline platform::ProgramEnvironment PortableEnvironment(const std::string &folder)
{
    platform::ProgramEnvironment environment;
    environment.exePath = platform::Utf16FromUtf8Lenient(folder + "/parlevox");
    environment.currentDirectory = platform::Utf16FromUtf8Lenient(folder);
    environment.roamingDataFolder = platform::Utf16FromUtf8Lenient(folder + "/roaming/");
    environment.localDataFolder = platform::Utf16FromUtf8Lenient(folder + "/local/");
    return environment;
}

// Fresh settings in a folder of their own, published as the program's
// settings (appSettings) while they live; the folder goes with them.
class TempSettings {
public:
    TempSettings() : settings_(PortableEnvironment(folder_.path())) { appSettings = &settings_; }
    ~TempSettings()
    {
        if (appSettings == &settings_)
            appSettings = nullptr;
    }
    TempSettings(const TempSettings &) = delete;
    TempSettings &operator=(const TempSettings &) = delete;

    AppSettings *operator->() { return &settings_; }
    AppSettings &operator*() { return settings_; }
    const TempFolder &folder() const { return folder_; }

private:
    TempFolder folder_; // first in, last out: removed after the settings
    AppSettings settings_;
};
