#pragma once
// Text from outside (peers, the network, the settings file) made safe for
// the places that would otherwise read something into it: a menu label
// (where "&" marks a mnemonic and a tab starts the shortcut text) and a
// desktop notification's body (which the notification server may read as
// markup).

#include <cstddef>
#include <string>

// "&" doubled, tabs and line breaks turned into blanks.
std::u16string MenuLabelText(const std::u16string &text);

// "&", "<" and ">" written as entities.
std::u16string NotificationMarkupText(const std::u16string &text);

// At most `count` code points, never cutting a surrogate pair.
std::u16string CutToCodePoints(const std::u16string &text, std::size_t count);
