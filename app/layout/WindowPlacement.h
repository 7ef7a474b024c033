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
