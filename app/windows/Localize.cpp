/*
 * Replaces the texts of windows and menu entries by their translations, with the text now shown as
 * the lookup key. LocalizeChildren walks down the window tree and hands the children to
 * LocalizeChildProc, which passes only fixed texts on to LocalizeWindow. A window text without a
 * translation is not set again. LocalizeMenu changes entries, not menu items, so it has to run
 * before KeptMenu::Update puts their labels into the menu.
 */
#include "app/windows/Localize.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/toplevel.h>

#include "app/WxText.h"
#include "app/text/LanguagePack.h"
#include "app/windows/KeptMenu.h"

namespace {

// The translation, or nothing when the pack has none for the text.
bool Translate(const wxString &text, wxString &translated)
{
    const std::u16string english = TextFromWx(text);
    const char16_t *result = LookUpTranslation(english.c_str());
    // Without a translation the lookup hands back the pointer it was given, so addresses are
    // compared, not texts. The string has to be a named one that lives until the result has been
    // read.
    if (result == english.c_str())
        return false;
    translated = WxFromText(result);
    return true;
}

bool ShowsFixedText(wxWindow *w)
{
    for (wxClassInfo *fixed : {wxCLASSINFO(wxStaticText), wxCLASSINFO(wxStaticBox), wxCLASSINFO(wxButton),
                               wxCLASSINFO(wxCheckBox), wxCLASSINFO(wxRadioButton), wxCLASSINFO(wxToggleButton),
                               wxCLASSINFO(wxHyperlinkCtrl)})
        if (w->IsKindOf(fixed))
            return true;
    auto *text = dynamic_cast<wxTextCtrl *>(w);
    return text != nullptr && !text->IsEditable();
}

} // namespace

wxString LocalText(const char16_t *english)
{
    return WxFromText(LookUpTranslation(std::u16string(english)));
}

void LocalizeWindow(wxWindow *window)
{
    if (window == nullptr)
        return;
    wxString translated;
    if (auto *top = dynamic_cast<wxTopLevelWindow *>(window)) {
        if (Translate(top->GetTitle(), translated))
            top->SetTitle(translated);
    } else if (auto *text = dynamic_cast<wxTextCtrl *>(window)) {
        // ChangeValue, unlike SetValue, sends no text event, so handlers do not take the
        // translation for typing.
        if (Translate(text->GetValue(), translated))
            text->ChangeValue(translated);
    } else if (Translate(window->GetLabel(), translated)) {
        window->SetLabel(translated);
    }
}

bool LocalizeChildProc(wxWindow *child, long)
{
    if (ShowsFixedText(child))
        LocalizeWindow(child);
    return true;
}

void LocalizeChildren(wxWindow *window)
{
    for (wxWindow *child : window->GetChildren()) {
        // Dialogs owned by this window are among its children too; they are left out with all they
        // contain.
        if (child->IsTopLevel())
            continue;
        LocalizeChildProc(child, 0);
        LocalizeChildren(child);
    }
}

void LocalizeMenu(std::vector<MenuEntry> &entries)
{
    for (MenuEntry &entry : entries)
        if (entry.kind != MenuEntry::Separator && entry.kind != MenuEntry::Submenu)
            entry.label = WxFromText(TranslateMenuText(TextFromWx(entry.label)));
}
