/*
 * Builds the User-Agent text, with the setting taking precedence over the product name and
 * version.
 */
#include "app/stack/ProductInfo.h"

std::u16string UserAgentText(const std::u16string &userAgentSetting)
{
    if (!userAgentSetting.empty())
        return userAgentSetting;
    std::u16string text(kProductNameText);
    text += u'/';
    for (const char *c = kProductVersion; *c; ++c)
        text += static_cast<char16_t>(*c);
    return text;
}
