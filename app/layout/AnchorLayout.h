#pragma once
// How an anchored control follows the size of its window: it moves and grows
// by fixed fractions of the change of the window's client size.

struct AnchorRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct AnchorFactors {
    double x = 0;  // fraction of the width change by which the control moves right
    double y = 0;  // fraction of the height change by which it moves down
    double w = 0;  // fraction of the width change by which it grows wider
    double h = 0;  // fraction of the height change by which it grows taller
};

// The control's rectangle for a client size that differs by (dx, dy) from the
// size the window had when the control was anchored. Always computed from the
// initial rectangle; each product is truncated toward zero. A control never
// becomes smaller than its initial rectangle.
AnchorRect AnchoredRect(const AnchorRect &initial, const AnchorFactors &factors, int dx, int dy);
