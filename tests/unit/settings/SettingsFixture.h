/*
 * Puts a whole program environment inside one TempFolder and offers helpers to write its ini file,
 * load AppSettings and look at what is stored. A test changes env or the file first and calls Load
 * afterwards, because the environment is handed over when AppSettings is constructed. Keys and
 * Value parse the file afresh on each call, so they show what is on disk, not what a loaded object
 * holds.
 */
#pragma once
// A program "installed" in a temporary folder: bin/ beside the program, a
// separate current directory and per-user folders of its own.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "app/settings/AppSettings.h"
#include "platform/IniFile.h"

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture()
    {
        std::filesystem::create_directories(root.File("bin"));
        env.exePath = root.Path16("bin/parlevox");
        // The same folder as the program's; tests about moving files point it elsewhere before
        // Load.
        env.currentDirectory = root.Path16("bin");
        env.roamingDataFolder = root.Path16("config/Parlevox/");
        env.localDataFolder = root.Path16("state/Parlevox/");
    }

    std::unique_ptr<AppSettings> Load() { return std::make_unique<AppSettings>(env); }

    std::string Ini() const { return root.File("bin/parlevox.ini"); }
    void WriteIni(const std::string &text) const { WriteBytes(Ini(), text); }

    std::vector<std::u16string> Keys(const std::u16string &section) const
    {
        platform::IniFile ini;
        ini.Load(root.Path16("bin/parlevox.ini"));
        return ini.KeyNames(section);
    }
    std::optional<std::u16string> Value(const std::u16string &section, const std::u16string &key) const
    {
        platform::IniFile ini;
        ini.Load(root.Path16("bin/parlevox.ini"));
        return ini.Get(section, key);
    }

    TempFolder root;
    platform::ProgramEnvironment env;
};
