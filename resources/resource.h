#pragma once
// Identifiers of the program's built-in resources: dialog layouts, controls,
// strings, menus, icons and command ids.

// Dialogs
#define DLG_MAIN 102
#define DLG_CALLS 139
#define DLG_DIALPAD 142

// Controls of the main window
#define IDC_MAIN_TAB 1134

// Strings
#define IDS_STATUS 103

// Menus
#define MENU_MAIN 132

// Icons; the status icons 150, 152, 160, 173, 174, 184 and 185 are named
// where the status is decided (app/calls/CallHandlingRules.h).
#define ICON_MAIN 128

// Commands of the main menu and the keyboard shortcuts
#define CMD_ADD_ACCOUNT 32771
#define CMD_ALWAYS_ON_TOP 32776
#define CMD_EXIT 32784
#define CMD_SETTINGS 32789
#define CMD_VISIT_WEBSITE 32791
#define CMD_ACCOUNT_FIRST 40000
#define CMD_EDIT_ACCOUNT_FIRST 40100
