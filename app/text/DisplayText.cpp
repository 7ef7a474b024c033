/*
 * Rewrites outside text unit by unit for menus and notifications, and shortens text without
 * splitting characters. Each function builds a new string and leaves its argument alone.
 */
#include "app/text/DisplayText.h"

std::u16string MenuLabelText(const std::u16string &text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'&')
            out += u"&&";
        else if (c == u'\t' || c == u'\r' || c == u'\n')
            out += u' ';
        else
            out += c;
    }
    return out;
}

std::u16string NotificationMarkupText(const std::u16string &text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'&')
            out += u"&amp;";
        else if (c == u'<')
            out += u"&lt;";
        else if (c == u'>')
            out += u"&gt;";
        else
            out += c;
    }
    return out;
}

std::u16string CutToCodePoints(const std::u16string &text, std::size_t count)
{
    std::size_t i = 0;
    for (std::size_t points = 0; i < text.size() && points < count; ++points) {
        // A surrogate without its partner counts as one code point. For "a", a pair and "b", a
        // count of 2 moves i to 1, then to 3.
        const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
                          text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        i += pair ? 2 : 1;
    }
    return text.substr(0, i);
}
