#include "app/layout/AnchorLayout.h"

#include <algorithm>

AnchorRect AnchoredRect(const AnchorRect &initial, const AnchorFactors &factors, int dx, int dy)
{
    const int moveX = static_cast<int>(dx * factors.x);
    const int moveY = static_cast<int>(dy * factors.y);
    AnchorRect r = initial;
    r.left += moveX;
    r.right += moveX;
    r.top += moveY;
    r.bottom += moveY;
    r.right += static_cast<int>(dx * factors.w);
    r.bottom += static_cast<int>(dy * factors.h);
    // The window's minimum size is its initial one: only a window passing
    // through a smaller size (while it is being mapped, or by its frame's
    // width) asks for less, and a control keeps its initial size then.
    r.right = std::max(r.right, r.left + (initial.right - initial.left));
    r.bottom = std::max(r.bottom, r.top + (initial.bottom - initial.top));
    return r;
}
