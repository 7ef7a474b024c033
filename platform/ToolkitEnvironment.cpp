#include "platform/ToolkitEnvironment.h"

#include <cstdlib>

#include <gdk/gdk.h>

namespace platform {

namespace {

constexpr char kToolkitOpenGl[] = "GDK_GL";

// True while the GDK_GL in the environment is ours, not the user's.
bool openGlSwitchIsOurs = false;

bool Named(const char *value)
{
    return value != nullptr && *value != '\0';
}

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

const char *PreferredToolkitBackends(const char *display, const char *toolkitBackend)
{
    // X11 first, Wayland second: a display that cannot be opened still
    // leaves the program on the Wayland session.
    return Named(display) && toolkitBackend == nullptr ? "x11,wayland" : nullptr;
}

void PreferX11Display()
{
    // The toolkit's own call: no variable that programs started later would
    // inherit.
    if (const char *backends = PreferredToolkitBackends(std::getenv("DISPLAY"), std::getenv("GDK_BACKEND")))
        gdk_set_allowed_backends(backends);
}

} // namespace platform
