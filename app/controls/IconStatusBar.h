#pragma once
// The main window's status bar: one stretched text pane with a small icon in
// front of its text. The text of pane 0 is a native label, so that a screen
// reader reads it; the bar draws only the icon.

#include <wx/bitmap.h>
#include <wx/statusbr.h>

class wxStaticText;

class IconStatusBar : public wxStatusBar {
public:
    IconStatusBar(wxWindow *parent, long style);

    // The icon of pane 0; an empty bitmap shows none.
    void SetPaneIcon(const wxBitmap &icon);
    bool HasPaneIcon() const { return icon_.IsOk(); }

protected:
    void DrawFieldText(wxDC &dc, const wxRect &rect, int pane, int textHeight) override;
    void DoUpdateStatusText(int number) override;

private:
    void PlaceLabel();

    wxBitmap icon_;
    wxStaticText *label_ = nullptr;
};
