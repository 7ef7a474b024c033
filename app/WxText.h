#pragma once
// The program's UTF-16 text and the window library's strings.

#include <string>

#include <wx/string.h>

wxString WxFromText(const std::u16string &text);
std::u16string TextFromWx(const wxString &text);
