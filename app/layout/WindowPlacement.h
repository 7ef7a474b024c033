#pragma once
// Where the main window and the call window open, from the saved geometry,
// the virtual screen (all monitors) and the primary monitor's work area.

struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

struct WindowBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The saved values; 0 means "not saved" as in the settings file.
struct SavedGeometry {
    int mainX = 0, mainY = 0, mainW = 0, mainH = 0;
    int messagesX = 0, messagesY = 0, messagesW = 0, messagesH = 0;
};

struct Placement {
    WindowBox main;
    WindowBox calls;
    // When both saved coordinates of the call window were 0: its default place
    // (just left of the main window, tops aligned), which the settings keep.
    bool callsPositionDefaulted = false;
    int messagesX = 0;
    int messagesY = 0;
};

// c clamped for a window of extent e between low and high: high - e when c
// lies beyond that (even when that is below low), else at least low.
int ClampCoordinate(int c, int extent, int low, int high);

// The call window is 550 wide unless saved otherwise.
constexpr int kDefaultCallWindowWidth = 550;

Placement PlaceWindows(const SavedGeometry &saved, int currentMainWidth, int currentMainHeight,
                       const ScreenArea &virtualScreen, const ScreenArea &workArea);

// The place a window keeps while it is hidden, shown again and restarted:
// where it belongs (first the place worked out at start, then wherever the
// user moves and sizes it), and when the window's own reports of where it is
// are the user's doing. Between being shown and appearing on the screen a
// window reports passing places (a window manager's first placement, a tiny
// first size); those are not kept, and once on the screen the window is put
// back where it belongs.
class KeptPlace {
public:
    KeptPlace() = default;
    explicit KeptPlace(const WindowBox &box) : box_(box) {}

    // Where the window belongs: where it is put as it appears on the screen.
    const WindowBox &Box() const { return box_; }
    // The window is on the screen and has been put at Box(): its reports
    // count from now on. The report of being put there does not: it comes
    // before the window manager has moved the window.
    void Placed() { onScreen_ = true; }
    // The window has left the screen (hidden or minimised): its reports no
    // longer count until it is back.
    void Unmapped() { onScreen_ = false; }
    // A report of the window's outer position or size; true when it counts,
    // and then it is kept.
    bool Moved(int x, int y);
    bool Resized(int width, int height);

private:
    WindowBox box_;
    bool onScreen_ = false;
};
