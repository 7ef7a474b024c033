#pragma once

#include <string>

// "m:ss", or "h:mm:ss" from one hour on; empty for 0 seconds unless forced.
std::u16string FormatDuration(int seconds, bool force);
