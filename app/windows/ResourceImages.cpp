/*
 * Turns an icon resource of the program into a wxWidgets bitmap or icon. The icon function goes
 * through the bitmap one, which decodes PNG data in memory, so a failure at either step comes out
 * as an empty object.
 */
#include "app/windows/ResourceImages.h"

#include <cstdlib>

#include <wx/image.h>
#include <wx/mstream.h>

#include "resources/Resources.h"

wxBitmap BitmapFromResource(int id, int size)
{
    const std::vector<ImageResource> images = FindIconImages(id);
    const ImageResource *best = nullptr;
    // The comparison is strict, so the earlier image wins a tie: with 16 and 32 listed in that
    // order and 24 asked for, both are 8 away and 16 stays.
    for (const ImageResource &image : images)
        if (best == nullptr || std::abs(image.size - size) < std::abs(best->size - size))
            best = &image;
    if (best == nullptr)
        return wxBitmap();
    wxMemoryInputStream stream(best->data, best->length);
    wxImage picture(stream, wxBITMAP_TYPE_PNG);
    return picture.IsOk() ? wxBitmap(picture) : wxBitmap();
}

wxIcon IconFromResource(int id, int size)
{
    wxIcon icon;
    const wxBitmap bitmap = BitmapFromResource(id, size);
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}
