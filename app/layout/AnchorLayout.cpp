#include "app/layout/AnchorLayout.h"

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
    return r;
}
