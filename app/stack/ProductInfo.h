#pragma once
// The product's name and version as the stack and the windows show them.

#include <string>

#ifndef PARLEVOX_VERSION
#define PARLEVOX_VERSION "0.1.0"
#endif

inline constexpr char kProductName[] = "Parlevox";
inline constexpr char16_t kProductNameText[] = u"Parlevox";
// Three numbers separated by dots.
inline constexpr char kProductVersion[] = PARLEVOX_VERSION;

// The User-Agent text: the setting when it is not empty, else the product
// name, a slash and the version.
std::u16string UserAgentText(const std::u16string &userAgentSetting);
