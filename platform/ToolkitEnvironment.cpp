#include "platform/ToolkitEnvironment.h"

#include <cstdlib>
#include <cstring>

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

// The display library's critical reports: those of a missing seat or pointer
// are left out (IsReportOfMissingSeat), every other one is printed as the
// toolkit prints it.
void ReportUnlessOfMissingSeat(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
    if (GdkDisplay *display = gdk_display_get_default()) {
        GdkSeat *seat = gdk_display_get_default_seat(display);
        const bool pointer = seat != nullptr && (gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_POINTER) != 0;
        if (IsReportOfMissingSeat(message, seat != nullptr, pointer))
            return;
    }
    g_log_default_handler(domain, level, message, nullptr);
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

bool IsReportOfMissingSeat(const char *message, bool hasSeat, bool hasPointer)
{
    struct Report {
        const char *text;
        bool missingSeat;  // made for a missing seat (else: a missing pointer)
    };
    static const Report reports[] = {
        {"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed", true},
        {"gdk_seat_get_pointer: assertion 'GDK_IS_SEAT (seat)' failed", true},
        {"gdk_device_get_window_at_position_double: assertion 'GDK_IS_DEVICE (device)' failed", false},
    };
    if (message == nullptr)
        return false;
    for (const Report &report : reports)
        if (std::strcmp(message, report.text) == 0)
            return report.missingSeat ? !hasSeat : !hasPointer;
    return false;
}

void QuietToolkitWithoutSeat()
{
    g_log_set_handler("Gdk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      &ReportUnlessOfMissingSeat, nullptr);
}

} // namespace platform
