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

// The account dialog
#define DLG_ACCOUNT 134
#define CTL_USERNAME 1053
#define CTL_PASSWORD 1049
#define CTL_SHOW_PASSWORD 1109
#define CTL_REMEMBER 1090
#define CTL_REMOVE_ACCOUNT 1103

// The dial pad page
#define CTL_NUMBER 1078
#define CTL_DIAL 1022
#define CTL_END_CALL 1055
#define CTL_HOLD 1057
#define CTL_TRANSFER 1135
#define CTL_MIC_LEVEL 1143
#define CTL_MUTE_MIC 1018
#define CTL_SPEAKER_LEVEL 1144
#define CTL_MUTE_SPEAKER 1019
#define ICON_HOLD 163
#define ICON_LOGO 165
#define ICON_MICROPHONE 168
#define ICON_SPEAKER 169
#define ICON_MICROPHONE_MUTED 171
#define ICON_SPEAKER_MUTED 172
#define ICON_TRANSFER 188

// The call history page
#define CTL_CALL_LIST 1027
#define CTL_FILTER 1148
#define CTL_FILTER_ICON 1150
#define ICON_CALL_INCOMING 155
#define ICON_CALL_MISSED 156
#define ICON_CALL_OUTGOING 157
#define ICON_FILTER 181
#define MENU_CALLS_CONTEXT 129
#define CMD_CALL 32777
#define CMD_MESSAGE 32779
#define CMD_COPY 32781
#define CMD_DELETE 32782

// The call window, the incoming-call window and the transfer dialog
#define DLG_CALL_WINDOW 143
#define DLG_INCOMING_CALL 147
#define DLG_TRANSFER 149
#define IDC_CALL_TABS 1134
#define IDC_LAST_CALL 1073
#define IDC_CLOSE_ALL 1029
#define IDC_CALL 1023
#define IDC_VIDEO_CALL 1141
#define IDC_HOLD 1057
#define IDC_ACTIONS 1159
#define IDC_END_CALL 1055
#define IDC_CALL_LOG 1074
#define IDC_CALLER_NAME 1026
#define IDC_CALLER_NUMBER 1025
#define IDC_ANSWER 1000
#define IDC_DECLINE 1032
#define IDC_IGNORE_HINT 1059
#define IDC_TRANSFER_NUMBER 1078
#define MENU_LOG_CONTEXT 130
#define MENU_TABS 131
#define MENU_CALL_ACTIONS 189
#define CMD_CLOSE_ALL 32780
#define CMD_LAST_CALL 32785
#define CMD_SELECT_ALL 32788
#define CMD_CALL_TRANSFER 32792
#define CMD_ATTENDED_TRANSFER 32793
#define CMD_INVITE_TO_CONFERENCE 32794
#define CMD_SEPARATE 32795
#define CMD_MERGE 32796
#define CMD_DISCONNECT 32797
// Tab images and glyphs
#define ICON_TAB_OUTGOING 157
#define ICON_TAB_INCOMING 155
#define ICON_TAB_MISSED 156
#define ICON_TAB_CONNECTED 150
#define ICON_TAB_SECURE 185
#define ICON_TAB_CONFERENCE 187
#define ICON_TAB_SECURE_CONFERENCE 186
#define ICON_TAB_UNREAD 190
#define ICON_TAB_HELD 191
#define ICON_TAB_REMOTE_HOLD 192
#define ICON_TAB_CONFERENCE_REMOTE_HOLD 193
#define ICON_CLOSE_GLYPH 158
#define ICON_CLOSE_GLYPH_GREY 159
#define ICON_ACTIONS 188
