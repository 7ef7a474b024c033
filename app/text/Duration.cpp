/*
 * Splits a number of seconds by division and remainder: 3725 gives 1 hour and a rest of 125, so
 * "1:02:05", while 65 gives "1:05".
 */
#include "app/text/Duration.h"

#include <cstdio>

std::u16string FormatDuration(int seconds, bool force)
{
    if (seconds == 0 && !force) return std::u16string();
    const int hours = seconds / 3600;
    const int rest = seconds % 3600;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, rest / 60, rest % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", rest / 60, rest % 60);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}
