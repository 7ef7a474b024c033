#pragma once
// The program's built-in icons as the window library's images.

#include <wx/bitmap.h>
#include <wx/icon.h>

// The image of the icon resource whose size is nearest to the size asked for;
// an invalid icon when there is none.
wxIcon LoadIconResource(int id, int size);
wxBitmap LoadBitmapResource(int id, int size);
