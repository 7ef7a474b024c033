#pragma once
// What the window library does not offer on this toolkit: showing a password
// field's text in clear, and the space above each paragraph of a multi-line
// text field.

class wxWindow;
class wxString;
class wxTextCtrl;

// Shows (or masks again) the text of a password field.
void SetPasswordVisible(wxWindow *passwordField, bool visible);
void SetParagraphSpacing(wxTextCtrl *text, int pixelsAbove);
