/*
 * Works out the main window's box first, because the call window's default height and place derive
 * from it, then filters later position and size reports so that only those made on the screen
 * change the kept box.
 */
#include "app/layout/WindowPlacement.h"

#include <algorithm>

int ClampCoordinate(int c, int extent, int low, int high)
{
    // For an extent of 800 between 0 and 1920, 1500 becomes 1120 and -50 becomes 0; an extent of
    // 2000 turns 0 into -80.
    if (c > high - extent)
        return high - extent;
    return std::max(c, low);
}

Placement PlaceWindows(const SavedGeometry &saved, int currentMainWidth, int currentMainHeight,
                       const ScreenArea &virtualScreen, const ScreenArea &workArea)
{
    Placement p;
    WindowBox &m = p.main;
    m.width = saved.mainW > 0 ? saved.mainW : currentMainWidth;
    m.height = saved.mainH > 0 ? saved.mainH : currentMainHeight;
    // Only both zeros mean unsaved; x 0 with y 40 is a real place.
    if (saved.mainX == 0 && saved.mainY == 0) {
        m.x = workArea.Right() - m.width;
        m.y = workArea.Bottom() - m.height;
    } else {
        m.x = ClampCoordinate(saved.mainX, m.width, virtualScreen.left, virtualScreen.Right());
        m.y = ClampCoordinate(saved.mainY, m.height, virtualScreen.top, virtualScreen.Bottom());
    }

    WindowBox &c = p.calls;
    c.width = saved.messagesW > 0 ? saved.messagesW : kDefaultCallWindowWidth;
    c.height = saved.messagesH > 0 ? saved.messagesH : m.height;
    int callsX = saved.messagesX;
    int callsY = saved.messagesY;
    if (callsX == 0 && callsY == 0) {
        // The default is recorded before clamping: a main window at 300 and a width of 550 record
        // -250, while the box itself is clamped.
        callsX = m.x - c.width;
        callsY = m.y;
        p.callsPositionDefaulted = true;
        p.messagesX = callsX;
        p.messagesY = callsY;
    }
    c.x = ClampCoordinate(callsX, c.width, virtualScreen.left, virtualScreen.Right());
    c.y = ClampCoordinate(callsY, c.height, virtualScreen.top, virtualScreen.Bottom());
    return p;
}

bool KeptPlace::Moved(int x, int y)
{
    if (!onScreen_)
        return false;
    box_.x = x;
    box_.y = y;
    return true;
}

bool KeptPlace::Resized(int width, int height)
{
    if (!onScreen_ || width <= 0 || height <= 0)
        return false;
    box_.width = width;
    box_.height = height;
    return true;
}
