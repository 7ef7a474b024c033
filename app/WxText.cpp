#include "app/WxText.h"

#include "platform/Utf.h"

wxString WxFromText(const std::u16string &text)
{
    return wxString::FromUTF8(platform::Utf8FromUtf16(text));
}

std::u16string TextFromWx(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return platform::Utf16FromUtf8Lenient(std::string_view(utf8.data(), utf8.length()));
}
