#pragma once
// A tab strip whose tabs each carry a close glyph and an image. A press on
// the glyph, released anywhere on the strip, asks the owner to close that tab,
// as does a middle click on a tab; a double click on a tab is reported too.
// The control never removes a tab itself.

#include <map>
#include <vector>

#include <wx/bitmap.h>

#include "app/controls/TabStrip.h"
#include "app/windows/VisualStyles.h"

class wxBitmapButton;
class wxButton;

// Sent to the owner with the tab's index (GetInt).
wxDECLARE_EVENT(EVT_TAB_CLOSE, wxCommandEvent);
wxDECLARE_EVENT(EVT_TAB_DOUBLE_CLICK, wxCommandEvent);

class CClosableTabCtrl : public TabStrip {
public:
    CClosableTabCtrl(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size);

    // The images a tab can show, by index (-1: none).
    void SetImageList(const std::vector<wxBitmap> &images);
    void SetItemImage(int index, int image);
    int GetItemImage(int index) const;
    // Selects a tab without notifying the owner, and scrolls it into view.
    void SelectTab(int index);
    // A new caption; the glyph's accessible name follows it.
    void SetItemCaption(int index, const wxString &caption);
    bool DeleteTab(int index);
    // The index of the tab whose glyph is pressed, or -1.
    int PressedCloseTab() const { return pressedCloseTab_; }

protected:
    wxWindow *CreateTabAccessory(wxToggleButton *tab) override;

private:
    void OnGlyphDown(wxMouseEvent &event);
    void OnGlyphUp(wxMouseEvent &event);
    void OnMiddleUp(wxMouseEvent &event);
    void OnDoubleClick(wxMouseEvent &event);
    void SendTabEvent(wxEventType type, int index);
    // The tab at a point of the strip's client area, rectangles grown by 2
    // pixels on every side; -1 when none.
    int TabAtPoint(const wxPoint &point) const;
    void ShowGlyphs();
    // The glyphs: the desktop's small close button when it draws themed,
    // else the program's two crosses (black, grey).
    void ReloadGlyphImages();
    static wxBitmap ThemedGlyph(ThemeHandle theme, int state, const wxSize &size);
    // Tabs that do not fit are scrolled out of view, with two arrows to
    // bring them back; revealSelected scrolls the selected tab into view.
    void UpdateOverflow(bool revealSelected);
    int TabWidth(int index) const;
    static wxString GlyphName(const wxString &caption);
    void Disarm();

    bool closeButtons_ = true;
    wxBitmap glyphNormal_;
    wxBitmap glyphGrey_;
    wxBitmap noImage_;
    std::vector<wxBitmap> images_;
    std::map<const wxWindow *, int> itemImages_;
    int pressedCloseTab_ = -1;
    wxButton *scrollBack_ = nullptr;
    wxButton *scrollOn_ = nullptr;
    int firstShown_ = 0;
};
