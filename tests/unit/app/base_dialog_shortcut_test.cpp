/*
 * Feeds hand-built key events straight to base_dialog::ShortcutCommand and compares the command it
 * returns, with no window or event loop involved.
 */
#include "app/windows/CBaseDialog.h"

#include <gtest/gtest.h>
#include <wx/event.h>

namespace {

wxKeyEvent KeyDown(int key, bool control, bool alt = false)
{
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    // Set through the public member, since wxKeyEvent has no setter for the key code.
    event.m_keyCode = key;
    event.SetControlDown(control);
    event.SetAltDown(alt);
    return event;
}

TEST(BaseDialogShortcuts, CtrlLettersPostTheirCommands)
{
    struct Case {
        int key;
        bool control;
        // 0 stands for a key press that is no shortcut.
        int command;
    };
    const Case cases[] = {
        {'M', true, CMD_EDIT_ACCOUNT_FIRST},  // edit the active account
        {'P', true, CMD_SETTINGS},
        {'W', true, CMD_VISIT_WEBSITE},
        {'X', true, CMD_EXIT},
        {'M', false, 0},                      // without Ctrl no shortcut
        {'X', false, 0},
        {'A', true, 0},                       // other letters are none
        {WXK_RETURN, true, 0},
    };
    // A failing row does not stop the rest; its key is printed as a number, 77 for 'M'.
    for (const Case &c : cases)
        EXPECT_EQ(base_dialog::ShortcutCommand(KeyDown(c.key, c.control)), c.command) << c.key;
    EXPECT_EQ(base_dialog::ShortcutCommand(KeyDown('X', true, true)), CMD_EXIT);  // only Ctrl counts
}

} // namespace
