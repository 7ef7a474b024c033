/*
 * Asks for the section's keys by passing no key name; three units are enough, since only a nonzero
 * length matters.
 */
#include "app/text/HasIniSection.h"

#include "platform/Profile.h"

bool HasIniSection(const std::u16string &section, const std::u16string &iniFile)
{
    char16_t keys[3];
    return platform::GetPrivateProfileString(section.c_str(), nullptr, nullptr, keys, 3, iniFile) != 0;
}
