// The pack beside the program file. Kept apart from the loader so that code
// using only the loader does not need the program environment.
#include "app/text/LanguagePack.h"
#include "platform/ProgramEnvironment.h"

void LocateLanguagePack()
{
    const std::u16string exePath = platform::SystemProgramEnvironment().exePath;
    const std::size_t slash = exePath.rfind(u'/');
    LocateLanguagePack(slash == std::u16string::npos ? std::u16string(u".") : exePath.substr(0, slash));
}
