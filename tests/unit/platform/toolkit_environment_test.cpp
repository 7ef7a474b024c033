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
