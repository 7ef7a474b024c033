#pragma once
// A key of the dial pad: the toolkit's own push button (with its normal, hot
// and pressed looks and its accessible name and role), showing its caption in
// the font the page gives it. Two quick presses are two clicks.

#include <wx/button.h>

class CButtonDialer : public wxButton {
public:
    CButtonDialer(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &position,
                  const wxSize &size);
};
