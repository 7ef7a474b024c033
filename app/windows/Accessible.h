#pragma once
// What the window library leaves out on GTK: showing a password field's
// text in clear.

#include <wx/string.h>

class wxWindow;

// Shows (or masks again) the text of a password field.
void SetPasswordVisible(wxWindow *passwordField, bool visible);
