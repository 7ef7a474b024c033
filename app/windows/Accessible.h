#pragma once
// What the window library leaves out on GTK: the accessible name of a
// control that shows only a picture (icon buttons, sliders), and showing a
// password field's text in clear.

#include <wx/string.h>

class wxWindow;

// Gives the control the name a screen reader announces.
void SetAccessibleName(wxWindow *control, const wxString &name);

// Shows (or masks again) the text of a password field.
void SetPasswordVisible(wxWindow *passwordField, bool visible);
