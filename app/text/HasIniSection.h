#pragma once

#include <string>

// True when the section exists in the INI file and holds at least one key.
bool HasIniSection(const std::u16string &section, const std::u16string &iniFile);
