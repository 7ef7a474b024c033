#include "PointerPosition.h"

#include <cstdlib>

#include <wx/utils.h>

#include "app/windows/ToolkitCalls.h"

#include <X11/Xlib.h>

std::optional<wxPoint> PointerPosition()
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
    // The toolkit takes the first seat's pointer without asking whether
    // there is one.
    if (!SeatHasPointer())
        return std::nullopt;
    int x = 0;
    int y = 0;
    wxGetMousePosition(&x, &y);
    return wxPoint(x, y);
}

bool PointerCoversDesktop()
{
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return OnX11Display() && (wayland == nullptr || *wayland == '\0');
}
