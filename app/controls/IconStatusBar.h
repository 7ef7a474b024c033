#pragma once
// The main window's status bar: one stretched text pane with a small icon in
// front of its text.

#include <wx/bitmap.h>
#include <wx/statusbr.h>

class IconStatusBar : public wxStatusBar {
public:
    IconStatusBar(wxWindow *parent, long style);

    // The icon of pane 0; an empty bitmap shows none.
    void SetPaneIcon(const wxBitmap &icon);
    bool HasPaneIcon() const { return icon_.IsOk(); }

protected:
    void DrawFieldText(wxDC &dc, const wxRect &rect, int pane, int textHeight) override;

private:
    wxBitmap icon_;
};
