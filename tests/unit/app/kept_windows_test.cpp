#include "app/windows/KeptWindows.h"

#include <deque>
#include <string>

#include <gtest/gtest.h>

namespace {

// A window as KeptWindows sees one: what it shows, whether it is on the
// screen and whether it was destroyed.
struct FakeWindow {
    int parent = 0;
    std::string text = "typed";
    bool shown = true;
    int destroyed = 0;
    void Hide() { shown = false; }
    void Empty() { text.clear(); }
    void Destroy() { ++destroyed; }
};

class KeptWindowsTest : public ::testing::Test {
protected:
    // A new window with that parent.
    FakeWindow *Make(int parent = 0)
    {
        made.push_back(FakeWindow {});
        made.back().parent = parent;
        return &made.back();
    }
    auto Maker(int parent = 0)
    {
        return [this, parent] { return Make(parent); };
    }
    static auto ParentIs(int parent)
    {
        return [parent](const FakeWindow *w) { return w->parent == parent; };
    }

    std::deque<FakeWindow> made;  // every window made, in order
};

TEST_F(KeptWindowsTest, AWindowGivenBackIsEmptiedHiddenAndTakenAgainBeforeANewOne)
{
    KeptWindows<FakeWindow> windows;
    FakeWindow *first = windows.Take(Maker());
    FakeWindow *second = windows.Take(Maker());
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(windows.OpenWindows(), (std::vector<FakeWindow *> {first, second}));

    EXPECT_TRUE(windows.GiveBack(first));
    EXPECT_FALSE(first->shown);
    EXPECT_EQ(first->text, "");
    EXPECT_EQ(first->destroyed, 0);
    EXPECT_FALSE(windows.GiveBack(first));  // closed already
    EXPECT_EQ(windows.OpenWindows(), (std::vector<FakeWindow *> {second}));

    // The last given back comes first; a new one only when none is kept.
    EXPECT_TRUE(windows.GiveBack(second));
    EXPECT_EQ(windows.Take(Maker()), second);
    EXPECT_EQ(windows.Take(Maker()), first);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_NE(windows.Take(Maker()), first);
    EXPECT_EQ(made.size(), 3u);
    EXPECT_EQ(windows.OpenWindows().size(), 3u);
    for (FakeWindow &w : made)  // as each window does as it goes
        windows.Remove(&w);
}

TEST_F(KeptWindowsTest, OnlyAKeptWindowThatFitsIsTakenAgain)
{
    KeptWindows<FakeWindow> windows;
    FakeWindow *ofOne = windows.Take(Maker(1), ParentIs(1));
    FakeWindow *ofTwo = windows.Take(Maker(2), ParentIs(2));
    windows.GiveBack(ofOne);
    windows.GiveBack(ofTwo);
    EXPECT_EQ(windows.Take(Maker(1), ParentIs(1)), ofOne);
    FakeWindow *ofThree = windows.Take(Maker(3), ParentIs(3));
    EXPECT_NE(ofThree, ofTwo);
    EXPECT_EQ(ofThree->parent, 3);
    EXPECT_EQ(windows.Take(Maker(2), ParentIs(2)), ofTwo);
    EXPECT_EQ(made.size(), 3u);
    for (FakeWindow &w : made)
        windows.Remove(&w);
}

TEST_F(KeptWindowsTest, WindowsLeaveTheListThemselvesAndAListLeavesTheRestAlone)
{
    // Each window leaves as it is destroyed, open or kept; the list then
    // goes empty without a word.
    testing::internal::CaptureStderr();
    {
        KeptWindows<FakeWindow> windows;
        FakeWindow *open = windows.Take(Maker());
        FakeWindow *kept = windows.Take(Maker());
        windows.GiveBack(kept);
        windows.Remove(open);
        EXPECT_TRUE(windows.OpenWindows().empty());
        windows.Remove(kept);
        EXPECT_NE(windows.Take(Maker()), kept);  // none kept: a new one
        windows.Remove(&made.back());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // A list that goes while it still holds windows (the toolkit may have
    // freed them already) touches none of them, and says so.
    FakeWindow *left;
    testing::internal::CaptureStderr();
    {
        KeptWindows<FakeWindow> windows;
        left = windows.Take(Maker());
        windows.GiveBack(windows.Take(Maker()));
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("2 kept windows outlived their list"), std::string::npos);
    EXPECT_EQ(left->destroyed, 0);
    EXPECT_TRUE(left->shown);

    // DestroyAll (the main window goes) destroys each once and holds none.
    made.clear();
    KeptWindows<FakeWindow> windows;
    FakeWindow *one = windows.Take(Maker());
    windows.DestroyAll();
    EXPECT_EQ(one->destroyed, 1);
    EXPECT_TRUE(windows.OpenWindows().empty());
    FakeWindow *next = windows.Take(Maker());
    EXPECT_EQ(next, &made.back());  // none kept: a new one
    windows.Remove(next);
}

} // namespace
