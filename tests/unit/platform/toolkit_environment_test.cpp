#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ToolkitEnvironment.h"

namespace {

// The variable's value, "(unset)" when it is not set.
std::string ToolkitOpenGl()
{
    const char *value = std::getenv("GDK_GL");
    return value != nullptr ? value : "(unset)";
}

} // namespace

// The program keeps the toolkit off OpenGL while the toolkit starts, and
// leaves the user's environment, and the user's own choice, to what it
// starts afterwards.
TEST(ToolkitEnvironment, OpenGlIsOffWhileTheToolkitStartsAndTheUsersChoiceWins)
{
    const char *saved = std::getenv("GDK_GL");
    const std::string savedValue = saved != nullptr ? saved : "";

    ::unsetenv("GDK_GL");
    platform::KeepToolkitOpenGlOff();
    EXPECT_EQ(ToolkitOpenGl(), "disable");
    platform::RestoreUserEnvironment();
    EXPECT_EQ(ToolkitOpenGl(), "(unset)");
    platform::RestoreUserEnvironment();
    EXPECT_EQ(ToolkitOpenGl(), "(unset)");

    for (const char *users : {"always", ""}) {
        ::setenv("GDK_GL", users, 1);
        platform::KeepToolkitOpenGlOff();
        EXPECT_EQ(ToolkitOpenGl(), users);
        platform::RestoreUserEnvironment();
        EXPECT_EQ(ToolkitOpenGl(), users);
    }

    if (saved != nullptr)
        ::setenv("GDK_GL", savedValue.c_str(), 1);
    else
        ::unsetenv("GDK_GL");
}

// An X display named at the start puts the program on it (through Xwayland
// in a Wayland session), unless the user chose the toolkit's backend.
TEST(ToolkitEnvironment, AnXDisplayIsPreferredUnlessTheUserChoseABackend)
{
    struct Case {
        const char *display, *backend, *expected;
    };
    const Case cases[] = {
        {":0", nullptr, "x11,wayland"},
        {":0", "wayland", nullptr},
        {":0", "x11", nullptr},
        {nullptr, nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const char *chosen = platform::PreferredToolkitBackends(c.display, c.backend);
        EXPECT_STREQ(chosen, c.expected) << (c.display ? c.display : "(unset)") << " "
                                         << (c.backend ? c.backend : "(unset)");
    }
}

// The toolkit's reports of a missing seat are left out only where the seat
// (or its pointer) is missing; any other report, and any report on a display
// with a seat, is printed.
TEST(ToolkitEnvironment, OnlyTheReportsOfAMissingSeatAreLeftOut)
{
    const char *keyboard = "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed";
    const char *pointer = "gdk_seat_get_pointer: assertion 'GDK_IS_SEAT (seat)' failed";
    const char *position = "gdk_device_get_window_at_position_double: assertion 'GDK_IS_DEVICE (device)' failed";
    struct Case {
        const char *message;
        bool seat, pointer, leftOut;
    };
    const Case cases[] = {
        {keyboard, false, false, true},
        {pointer, false, false, true},
        {position, false, false, true},
        {keyboard, true, true, false},
        {pointer, true, false, false},
        {position, true, false, true},  // a seat without a pointer
        {position, true, true, false},
        {"gdk_window_get_origin: assertion 'GDK_IS_WINDOW (window)' failed", false, false, false},
        {"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed twice", false, false, false},
        {"gdk_seat_get_keyboard", false, false, false},
        {"", false, false, false},
        {nullptr, false, false, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::IsReportOfMissingSeat(c.message, c.seat, c.pointer), c.leftOut)
            << (c.message ? c.message : "(null)") << " seat " << c.seat << " pointer " << c.pointer;
}
