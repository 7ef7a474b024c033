#include "app/controls/CButtonDialer.h"

CButtonDialer::CButtonDialer(wxWindow *parent, wxWindowID id, const wxString &caption, const wxPoint &position,
                             const wxSize &size)
    : wxButton(parent, id, caption, position, size, wxBU_EXACTFIT)
{
    // The toolkit's button reports every release over it as a click, so two
    // quick presses are two clicks and never a double click.
}
