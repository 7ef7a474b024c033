#include "app/layout/AnchorLayout.h"

#include <gtest/gtest.h>

namespace {

struct AnchorCase {
    AnchorFactors factors;
    int dx, dy;
    AnchorRect expected;
};

TEST(AnchorLayout, FollowsTheClientSizeChange)
{
    const AnchorRect initial {10, 20, 110, 70};
    const AnchorCase cases[] = {
        {{0, 0, 1, 1}, 0, 0, {10, 20, 110, 70}},          // at the initial size: unchanged
        {{0, 0, 1, 1}, 40, 30, {10, 20, 150, 100}},       // grows by exactly the change
        {{0.5, 0.5, 0, 0}, 11, 11, {15, 25, 115, 75}},    // centred: 11 * 0.5 moves 5
        {{0.5, 0.5, 0, 0}, -11, -11, {5, 15, 105, 65}},   // truncation toward zero: -5
        {{0, 1, 1, 0}, 25, 15, {10, 35, 135, 85}},        // a bottom strip
        {{0, 0, 0, 0}, 300, 200, {10, 20, 110, 70}},      // not anchored to the change
        {{0, 0, 1, 1}, -352, -509, {10, 20, 110, 70}},    // a passing tiny window: the initial size
        {{0, 1, 1, 0}, -2, -25, {10, -5, 110, 45}},       // smaller by a frame: moves, keeps its size
    };
    for (const AnchorCase &c : cases) {
        const AnchorRect r = AnchoredRect(initial, c.factors, c.dx, c.dy);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(AnchorLayout, RepeatedResizingDoesNotAccumulateRounding)
{
    const AnchorRect initial {0, 0, 10, 10};
    const AnchorFactors centred {0.5, 0.5, 0, 0};
    AnchorRect r = initial;
    for (int step = 1; step <= 10; ++step)
        r = AnchoredRect(initial, centred, step, step);  // ten one-pixel steps
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 5);
}

} // namespace
