/*
 * Maps a string id to its text through a switch.
 */
#include "resources/Resources.h"

std::u16string LoadResourceString(int id)
{
    switch (id) {
    case IDS_STATUS:
        return u"Status";
    default:
        return {};
    }
}
