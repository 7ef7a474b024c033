#pragma once
// The main window's status bar: one stretched text pane with a small icon in
// front of its text. A screen reader finds it by its role (status bar) and
// reads the pane's text as its name and what the icon shows as its
// description.

#include <wx/bitmap.h>
#include <wx/statusbr.h>

class IconStatusBar : public wxStatusBar {
public:
    IconStatusBar(wxWindow *parent, long style);

    // The icon of pane 0 and the words for what it shows; an empty bitmap
    // shows none.
    void SetPaneIcon(const wxBitmap &icon, const wxString &description);
    bool HasPaneIcon() const { return icon_.IsOk(); }

protected:
    void DrawFieldText(wxDC &dc, const wxRect &rect, int pane, int textHeight) override;
    void DoUpdateStatusText(int pane) override;

private:
    wxBitmap icon_;
};
