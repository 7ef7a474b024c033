#include "DisplayFlush.h"

#include <wx/utils.h>

#include <X11/Xlib.h>

void FlushDisplay()
{
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type == wxDisplayX11 && info.dpy != nullptr)
        XFlush(static_cast<Display *>(info.dpy));
}
