#pragma once
// What a screen reader is told about a control drawn here, or about a window
// that has no words of its own: its role, its name and its description. On
// this toolkit they go to the widget's accessible object (and to that of the
// list or text inside a scrolled frame or a combo box).

#include <vector>

#include <wx/string.h>

class wxWindow;

namespace accessible {

enum class Role {
    StatusBar,
};

void SetRole(wxWindow *window, Role role);
// The name a screen reader announces.
void SetName(wxWindow *window, const wxString &name);
// What it reads after the name and role (for a picture: what it shows).
void SetDescription(wxWindow *window, const wxString &description);

// The name of a list's column header, the column counted as shown from the
// left (also for a list whose headers are not shown).
void SetColumnHeaderName(wxWindow *list, int column, const wxString &name);
// The names of one part of the cells of a column, one name per row as the
// rows are shown from the top; a cell that shows a picture beside its text
// has the picture as part 0. A part keeps a name it already has.
void SetCellPartNames(wxWindow *list, int column, int part, const std::vector<wxString> &names);

} // namespace accessible
