#include "PointerPosition.h"

#include <wx/utils.h>

#include <X11/Xlib.h>

wxPoint PointerPosition()
{
    const wxDisplayInfo info = wxGetDisplayInfo();
    if (info.type == wxDisplayX11 && info.dpy != nullptr) {
        auto *display = static_cast<Display *>(info.dpy);
        Window root = 0;
        Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int windowX = 0;
        int windowY = 0;
        unsigned int buttons = 0;
        if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                          &buttons))
            return wxPoint(rootX, rootY);
    }
    int x = 0;
    int y = 0;
    wxGetMousePosition(&x, &y);
    return wxPoint(x, y);
}
