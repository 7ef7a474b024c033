#include "app/windows/CBaseDialog.h"

#include <algorithm>

#include <wx/textentry.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "app/controls/TabStrip.h"
#include "app/text/LanguagePack.h"
#include "app/windows/ToolkitCalls.h"

namespace base_dialog {

namespace {

AnchorRect RectOf(const wxRect &r)
{
    return {r.GetLeft(), r.GetTop(), r.GetLeft() + r.GetWidth(), r.GetTop() + r.GetHeight()};
}

void CollectControls(wxWindow *window, std::vector<wxWindow *> &controls)
{
    for (wxWindow *child : window->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        controls.push_back(child);
        CollectControls(child, controls);
    }
}

// The keyboard goes from the control to the next one of its window that
// takes it, in the order of the window's controls, round to the first.
void FocusNextControl(wxWindow *control)
{
    std::vector<wxWindow *> controls;
    CollectControls(wxGetTopLevelParent(control), controls);
    const auto at = std::find(controls.begin(), controls.end(), control);
    if (at == controls.end())
        return;
    const std::size_t start = static_cast<std::size_t>(at - controls.begin());
    for (std::size_t i = 1; i < controls.size(); ++i) {
        wxWindow *next = controls[(start + i) % controls.size()];
        if (!control->IsDescendant(next) && next->IsShownOnScreen() && next->CanAcceptFocusFromKeyboard()) {
            next->SetFocus();
            return;
        }
    }
}

} // namespace

const DialogTemplate *Layout(int templateId)
{
    return FindDialogTemplate(templateId);
}

void CreateTemplateControls(wxWindow *window, const DialogTemplate &layout)
{
    for (const ControlTemplate &c : layout.controls) {
        const wxPoint position = window->ConvertDialogToPixels(wxPoint(c.x, c.y));
        const wxSize size = window->ConvertDialogToPixels(wxSize(c.width, c.height));
        switch (c.kind) {
        case ControlKind::TabStrip:
            new TabStrip(window, c.id, position, size);
            break;
        }
    }
}

int ShortcutCommand(const wxKeyEvent &event)
{
    if (!event.ControlDown())
        return 0;
    switch (event.GetKeyCode()) {
    case 'M':
        return CMD_EDIT_ACCOUNT_FIRST;
    case 'P':
        return CMD_SETTINGS;
    case 'W':
        return CMD_VISIT_WEBSITE;
    case 'X':
        return CMD_EXIT;
    default:
        return 0;
    }
}

bool ShortcutLeftToFocus(int command)
{
    if (command != CMD_EXIT)
        return false;
    wxWindow *focus = wxWindow::FindFocus();
    for (wxWindow *w = focus; w != nullptr && !w->IsTopLevel(); w = w->GetParent())
        if (dynamic_cast<wxTextEntry *>(w) != nullptr)
            return true;
    return false;
}

ControlAnchor MakeAnchor(wxWindow *window, const AnchorFactors &factors)
{
    ControlAnchor anchor;
    anchor.window = window;
    anchor.factors = factors;
    if (window != nullptr)
        anchor.initial = RectOf(window->GetRect());  // a child's rectangle is in client coordinates
    return anchor;
}

void MoveAnchoredControls(const std::vector<ControlAnchor> &anchors, int dx, int dy)
{
    for (const ControlAnchor &a : anchors) {
        if (a.window == nullptr)
            continue;
        const AnchorRect r = AnchoredRect(a.initial, a.factors, dx, dy);
        a.window->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top, wxSIZE_ALLOW_MINUS_ONE);
        if (a.factors.w != 0 || a.factors.h != 0)
            a.window->Refresh();
    }
}

bool RightToLeftLayout()
{
    return languagePack.rightToLeft;
}

void ApplyRightToLeft(wxWindow *window)
{
    window->SetLayoutDirection(wxLayout_RightToLeft);
    for (wxWindow *child : window->GetChildren())
        if (!child->IsTopLevel())
            ApplyRightToLeft(child);
}

void WatchScreenReturns(wxTopLevelWindow *window, std::function<void()> back, std::function<void()> gone)
{
    WatchMapping(window, [window, back = std::move(back), gone = std::move(gone)](bool mapped) {
        if (!mapped) {
            gone();
            return;
        }
        window->CallAfter([window, back] {
            if (window->IsBeingDeleted() || !window->IsShown())
                return;
            back();
        });
    });
}

void RestorePlace(wxTopLevelWindow *window, KeptPlace &place, std::function<WindowBox()> &firstPlace)
{
    // The window manager places a window as it appears (a first show may
    // also pass through other places and sizes): once it is on the screen
    // it goes where it belongs.
    if (firstPlace) {
        place = KeptPlace(firstPlace());
        firstPlace = nullptr;
    }
    const WindowBox box = place.Box();
    if (!window->IsMaximized() && !window->IsIconized())
        window->SetSize(box.x, box.y, box.width, box.height, wxSIZE_ALLOW_MINUS_ONE);
    place.Placed();
}

std::optional<wxPoint> OuterPosition(wxTopLevelWindow *window)
{
    // Not the window library's own position: it takes off frame borders that
    // it keeps in one store for all windows, filled by whichever window last
    // heard of its borders. Openbox announces borders of nothing for a window
    // that leaves the screen, so once one window hides, the others report
    // their inner position until a window is framed again.
    int x = 0, y = 0;
    if (FramePosition(window, x, y))
        return wxPoint(x, y);
    if (!OnX11Display())
        return std::nullopt;
    return window->GetPosition();
}

void StayInWindowSwitching(wxTopLevelWindow *dialog)
{
    dialog->Bind(wxEVT_SHOW, [dialog](wxShowEvent &event) {
        event.Skip();
        if (event.IsShown())
            KeepInWindowSwitching(dialog);
    });
}

void GiveFocusBack(wxWindow *window, wxWindow *control)
{
    auto *topLevel = dynamic_cast<wxTopLevelWindow *>(window);
    if (topLevel == nullptr || topLevel->IsBeingDeleted() || !topLevel->IsShown() || topLevel->IsIconized())
        return;
    HandKeyboardTo(topLevel);
    // A window that gets the keyboard back with none of its controls holding
    // it takes no keys, its shortcuts included.
    if (control != nullptr && control != topLevel && wxGetTopLevelParent(control) == topLevel &&
        !control->IsBeingDeleted() && control->IsShownOnScreen() && control->IsEnabled() &&
        control->CanAcceptFocus())
        control->SetFocus();
    else
        topLevel->SetFocus();
}

void FocusReturn::Watch(wxTopLevelWindow *dialog)
{
    dialog_ = dialog;
    dialog->Bind(wxEVT_SHOW, [this](wxShowEvent &event) {
        event.Skip();
        if (!event.IsShown())
            return;
        opener_ = nullptr;
        control_ = nullptr;
        for (wxWindow *window : wxTopLevelWindows) {
            auto *topLevel = dynamic_cast<wxTopLevelWindow *>(window);
            if (topLevel != nullptr && topLevel != dialog_ && topLevel->IsActive()) {
                opener_ = topLevel;
                break;
            }
        }
        wxWindow *focus = wxWindow::FindFocus();
        if (opener_ != nullptr && focus != nullptr && wxGetTopLevelParent(focus) == opener_.get())
            control_ = focus;
    });
}

void FocusReturn::Closing(bool answered)
{
    if (dialog_ == nullptr || !dialog_->IsShown() || !(answered || dialog_->IsActive()))
        return;
    wxWindow *opener = opener_.get();
    auto *shownOpener = dynamic_cast<wxTopLevelWindow *>(opener);
    if (shownOpener == nullptr || shownOpener->IsBeingDeleted() || !shownOpener->IsShown() ||
        shownOpener->IsIconized()) {
        opener = dialog_->GetParent() != nullptr ? wxGetTopLevelParent(dialog_->GetParent()) : nullptr;
        control_ = nullptr;
    }
    GiveFocusBack(opener, control_.get());
}

void ShowControl(wxWindow *control, bool show)
{
    if (control == nullptr || control->IsShown() == show)
        return;
    if (!show && control->IsDescendant(wxWindow::FindFocus()))
        FocusNextControl(control);
    control->Show(show);
}

void EnableControl(wxWindow *control, bool enable)
{
    if (control == nullptr || control->IsThisEnabled() == enable)
        return;
    if (!enable && control->IsDescendant(wxWindow::FindFocus()))
        FocusNextControl(control);
    control->Enable(enable);
}

} // namespace base_dialog
