#include "app/layout/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

const ScreenArea kScreen {0, 0, 1024, 768};
const ScreenArea kWork {0, 0, 1024, 740};  // a panel along the bottom

TEST(WindowPlacement, ClampCoordinate)
{
    EXPECT_EQ(ClampCoordinate(100, 300, 0, 1024), 100);
    EXPECT_EQ(ClampCoordinate(5000, 300, 0, 1024), 724);   // flush with the far edge
    EXPECT_EQ(ClampCoordinate(-400, 300, 0, 1024), 0);     // pulled back to the near edge
    EXPECT_EQ(ClampCoordinate(10, 2000, 0, 1024), -976);   // wider than the screen
    EXPECT_EQ(ClampCoordinate(-1500, 300, -1280, 1024), -1280);  // a monitor on the left
}

TEST(WindowPlacement, NothingSavedOpensAtTheWorkAreaCorner)
{
    const Placement p = PlaceWindows(SavedGeometry {}, 310, 450, kScreen, kWork);
    EXPECT_EQ(p.main.x, 1024 - 310);
    EXPECT_EQ(p.main.y, 740 - 450);
    EXPECT_EQ(p.main.width, 310);
    EXPECT_EQ(p.main.height, 450);
    // The call window: 550 wide, as tall as the main window, just left of it.
    EXPECT_EQ(p.calls.width, 550);
    EXPECT_EQ(p.calls.height, 450);
    EXPECT_EQ(p.calls.x, 1024 - 310 - 550);
    EXPECT_EQ(p.calls.y, 740 - 450);
    EXPECT_TRUE(p.callsPositionDefaulted);
    EXPECT_EQ(p.messagesX, p.calls.x);
    EXPECT_EQ(p.messagesY, p.calls.y);
}

TEST(WindowPlacement, SavedGeometryIsKeptOrPulledOnScreen)
{
    SavedGeometry s;
    s.mainX = 200; s.mainY = 100; s.mainW = 320; s.mainH = 480;
    s.messagesX = 30; s.messagesY = 40; s.messagesW = 500; s.messagesH = 400;
    Placement p = PlaceWindows(s, 310, 450, kScreen, kWork);
    EXPECT_EQ(p.main.x, 200);
    EXPECT_EQ(p.main.y, 100);
    EXPECT_EQ(p.main.width, 320);
    EXPECT_EQ(p.main.height, 480);
    EXPECT_EQ(p.calls.x, 30);
    EXPECT_EQ(p.calls.width, 500);
    EXPECT_FALSE(p.callsPositionDefaulted);

    s.mainX = 9000; s.mainY = -9000;        // far off to the right and above
    s.messagesX = -9000; s.messagesY = 9000;
    p = PlaceWindows(s, 310, 450, kScreen, kWork);
    EXPECT_EQ(p.main.x, 1024 - 320);
    EXPECT_EQ(p.main.y, 0);
    EXPECT_EQ(p.calls.x, 0);
    EXPECT_EQ(p.calls.y, 768 - 400);  // against the virtual screen, not the work area

    s.mainW = 3000;                          // wider than the screen
    p = PlaceWindows(s, 310, 450, kScreen, kWork);
    EXPECT_EQ(p.main.x, 1024 - 3000);
}

TEST(WindowPlacement, OnlyOneCoordinateZeroIsASavedPosition)
{
    SavedGeometry s;
    s.mainX = 0; s.mainY = 50;
    const Placement p = PlaceWindows(s, 310, 450, kScreen, kWork);
    EXPECT_EQ(p.main.x, 0);
    EXPECT_EQ(p.main.y, 50);
}

TEST(KeptPlace, ReportsCountOnlyWhileTheWindowIsOnTheScreen)
{
    KeptPlace place(WindowBox {300, 100, 420, 600});
    // Shown, not yet put at its place on the screen: the window manager's
    // first placement, a tiny first size and the report of being put there
    // are passing states.
    EXPECT_FALSE(place.Moved(0, 0));
    EXPECT_FALSE(place.Resized(2, 1));
    const WindowBox back = place.Box();
    EXPECT_EQ(back.x, 300);
    EXPECT_EQ(back.y, 100);
    EXPECT_EQ(back.width, 420);
    EXPECT_EQ(back.height, 600);
    // Put there once on the screen, the user's moves and sizes are kept.
    place.Placed();
    EXPECT_TRUE(place.Moved(120, 80));
    EXPECT_TRUE(place.Resized(500, 640));
    EXPECT_FALSE(place.Resized(0, 640));  // no size is no place to keep
    // Hidden and shown again: it comes back where the user left it, not
    // where it passed through meanwhile.
    place.Unmapped();
    EXPECT_FALSE(place.Moved(0, 0));
    EXPECT_FALSE(place.Resized(2, 1));
    const WindowBox again = place.Box();
    EXPECT_EQ(again.x, 120);
    EXPECT_EQ(again.y, 80);
    EXPECT_EQ(again.width, 500);
    EXPECT_EQ(again.height, 640);
}

} // namespace
