#pragma once
// The program's built-in resources: dialog layouts (in dialog units), menus,
// strings and icons. Everything is compiled into the program, so a copy of the
// program file alone is complete.

#include <cstddef>
#include <string>
#include <vector>

#include "resources/resource.h"

enum class ControlKind {
    TabStrip,  // a row of tabs drawn as flat buttons
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, width, height;  // dialog units
};

struct DialogTemplate {
    int id;
    int width, height;        // dialog units
    const char16_t *caption;
    bool child;               // a page inside another window, else a top-level window
    bool resizable;
    bool minimizeBox, maximizeBox;
    std::vector<ControlTemplate> controls;
};

// The layout with the given id, or null.
const DialogTemplate *FindDialogTemplate(int id);

struct MenuItemTemplate {
    int command;              // 0 for a separator
    const char16_t *text;     // English; a tab separates the shortcut text
};

// The items of the popup menu with the given id (empty when there is none).
const std::vector<MenuItemTemplate> &FindMenuTemplate(int id);

// The English text of a string resource, or empty.
std::u16string LoadResourceString(int id);

struct ImageResource {
    int id;
    int size;                 // square edge in pixels
    const unsigned char *data;  // PNG bytes
    std::size_t length;
};

// Every image of the given icon id, smallest first (empty when there is none).
std::vector<ImageResource> FindIconImages(int id);
