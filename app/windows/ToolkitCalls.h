#pragma once
// What the window library does not offer on this toolkit: the name a screen
// reader gives a control that shows only an image, and the space above each
// paragraph of a multi-line text field.

class wxWindow;
class wxString;
class wxTextCtrl;

void SetAccessibleName(wxWindow *window, const wxString &name);
void SetParagraphSpacing(wxTextCtrl *text, int pixelsAbove);
