#include "platform/ToolkitEnvironment.h"

#include <cstdlib>

namespace platform {

namespace {

constexpr char kToolkitOpenGl[] = "GDK_GL";

// True while the GDK_GL in the environment is ours, not the user's.
bool openGlSwitchIsOurs = false;

} // namespace

void KeepToolkitOpenGlOff()
{
    if (std::getenv(kToolkitOpenGl) != nullptr)
        return;
    openGlSwitchIsOurs = setenv(kToolkitOpenGl, "disable", 0) == 0;
}

void RestoreUserEnvironment()
{
    if (!openGlSwitchIsOurs)
        return;
    unsetenv(kToolkitOpenGl);
    openGlSwitchIsOurs = false;
}

} // namespace platform
