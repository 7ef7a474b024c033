#pragma once
// Pictures of the program's built-in icon resources.

#include <wx/bitmap.h>
#include <wx/icon.h>

// The image of the icon resource whose size is nearest to the size asked for
// (0: the first); an empty bitmap when there is none.
wxBitmap BitmapFromResource(int id, int size = 0);
wxIcon IconFromResource(int id, int size);
