#include "app/windows/ToolkitCalls.h"

#include <gtest/gtest.h>
#include <wx/string.h>

namespace {

// A label shows on Wayland as the window library shows it elsewhere: its
// underlined letter, a '&' of its own and the user's underscores kept.
TEST(ToolkitMenuLabel, MnemonicsAndTheirCharactersBecomeTheToolkits)
{
    struct Case {
        const char *label, *expected;
    };
    const Case cases[] = {
        {"Exit", "Exit"},
        {"E&xit", "E_xit"},
        {"Tom && Jerry", "Tom & Jerry"},
        {"&&&Save", "&_Save"},
        {"my_account", "my__account"},
        {"trailing&", "trailing"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ToolkitMenuLabel(wxString::FromUTF8(c.label)).utf8_string(), c.expected) << c.label;
}

} // namespace
