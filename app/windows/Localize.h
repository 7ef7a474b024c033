#pragma once
// Puts the language pack's translations into windows and menus. Windows show
// English texts until they are translated; menus are translated each time
// before they are shown.

#include <vector>

#include <wx/string.h>

class wxWindow;
struct MenuEntry;

// The language pack's text for an English text (the English text itself when
// the pack has none).
wxString LocalText(const char16_t *english);

// Translates the window's own text (a top-level window's title, else its label).
void LocalizeWindow(wxWindow *window);

// Translates a child that shows a fixed text: labels, buttons, check and radio
// boxes, group boxes, links and read-only text fields. Lists, combo boxes and
// editable fields keep their texts. Always returns true (go on).
bool LocalizeChildProc(wxWindow *child, long parameter);

// Runs LocalizeChildProc for every window inside the window, depth first.
void LocalizeChildren(wxWindow *window);

// Translates each item's text before the first tab and keeps the shortcut
// text after it. Separators and submenus are passed over.
void LocalizeMenu(std::vector<MenuEntry> &entries);
