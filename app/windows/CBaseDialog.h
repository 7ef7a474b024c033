#pragma once
// The base of the resizable windows: built from a layout of the program's
// resources, with controls that move and grow with the window by fixed
// fractions (anchors), a minimum size equal to the size at initialisation, and
// the Ctrl shortcuts M, P, W and X, which post a command that the window or,
// failing that, its parent handles.
//
// Top-level windows derive from CBaseDialog<wxDialog>, pages inside another
// window from CBaseDialog<wxPanel>.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include "app/WxText.h"
#include "app/layout/AnchorLayout.h"
#include "app/layout/WindowPlacement.h"
#include "app/windows/ToolkitCalls.h"
#include "resources/Resources.h"

struct ControlAnchor {
    wxWindow *window = nullptr;  // null when the control was not found: skipped
    AnchorFactors factors;
    AnchorRect initial;          // in the window's client coordinates
};

// The parts that do not depend on the kind of window.
namespace base_dialog {

// Creates the controls of the layout inside the window.
void CreateTemplateControls(wxWindow *window, const DialogTemplate &layout);
// The command a key press posts, or 0 when it is no shortcut.
int ShortcutCommand(const wxKeyEvent &event);
// Whether the shortcut is left to the focused control: Ctrl+X cuts in a text
// field instead of ending the program.
bool ShortcutLeftToFocus(int command);
ControlAnchor MakeAnchor(wxWindow *window, const AnchorFactors &factors);
void MoveAnchoredControls(const std::vector<ControlAnchor> &anchors, int dx, int dy);
// Mirrors the window and every window inside it (right-to-left language pack).
void ApplyRightToLeft(wxWindow *window);
bool RightToLeftLayout();
const DialogTemplate *Layout(int templateId);
// Calls back() each time the top-level window has appeared on the screen,
// just after (the window manager places a window as it appears), while the
// window is still shown then, and gone() each time it leaves the screen.
void WatchScreenReturns(wxTopLevelWindow *window, std::function<void()> back, std::function<void()> gone);
// Puts the top-level window, back on the screen, at its kept place.
// firstPlace, when set, works the place out anew the first time, once the
// window's frame (and so its outer size) is known.
void RestorePlace(wxTopLevelWindow *window, KeptPlace &place, std::function<WindowBox()> &firstPlace);
// Where the top-level window's frame is on the screen; none where the
// program cannot know it (on Wayland).
std::optional<wxPoint> OuterPosition(wxTopLevelWindow *window);
// Keeps the dialog (a window that belongs to another) in the window manager's
// window switching, each time it is shown.
void StayInWindowSwitching(wxTopLevelWindow *dialog);
// Activates the top-level window when it is on the screen: the window that
// opened another that closes gets the keyboard back, wherever the window
// manager would give it, on the control given (when it still takes the
// keyboard) or else on the one of its controls that had it last. Asked while
// the closing window is still on the screen, the window manager has no other
// window to hand the keyboard to as it goes.
void GiveFocusBack(wxWindow *window, wxWindow *control = nullptr);

// Where the keyboard goes when a dialog closes while it has it: back to the
// window of the program that had it when the dialog was shown (the window
// that opened it, by a shortcut, a menu or a button), on the control that
// had it, so that the window's shortcuts work at once; to the dialog's
// parent when no window of the program had it. The window manager would
// give it to whichever window it last activated.
class FocusReturn {
public:
    // Watches each showing of the dialog; called once, when it is created.
    void Watch(wxTopLevelWindow *dialog);
    // Called just before the dialog leaves the screen; answered: right after
    // a question of its own was answered, which had the keyboard then.
    void Closing(bool answered = false);

private:
    wxTopLevelWindow *dialog_ = nullptr;
    wxWeakRef<wxWindow> opener_;
    wxWeakRef<wxWindow> control_;
};
// Shows or hides a control, enables or greys it. One that goes while it has
// the keyboard hands it to the next control of its window first: a control
// that is hidden or grey takes no keys, and neither would its window.
void ShowControl(wxWindow *control, bool show);
void EnableControl(wxWindow *control, bool enable);

} // namespace base_dialog

template <class WindowBase>
class CBaseDialog : public WindowBase {
    static_assert(std::is_base_of_v<wxDialog, WindowBase> || std::is_base_of_v<wxPanel, WindowBase>);

public:
    CBaseDialog(int templateId, wxWindow *parent) : templateId_(templateId), parent_(parent) {}

    // Moves and sizes the control with the given id by these percentages of
    // the change of the client size.
    void AnchorControl(int id, double xPercent, double yPercent, double wPercent, double hPercent)
    {
        AnchorWindow(this->FindWindow(id),
                     AnchorFactors {xPercent / 100, yPercent / 100, wPercent / 100, hPercent / 100});
    }

    // The same for a window without an id, with the fractions given directly.
    void AnchorWindow(wxWindow *window, const AnchorFactors &factors)
    {
        anchors_.push_back(base_dialog::MakeAnchor(window, factors));
    }

    int GetTemplateId() const { return templateId_; }

    // Where the (top-level) window belongs: it goes there now, and back
    // there whenever it appears on the screen, until the user moves or
    // sizes it, which OnMove (through KeepMove) and OnSize keep with
    // keptPlace_. firstPlace, when given, replaces the place when the
    // window first appears. Each time the window is back at its place,
    // OnBackOnScreen puts the windows that go with it in order.
    void KeepPlace(const WindowBox &box, std::function<WindowBox()> firstPlace = {})
    {
        static_assert(std::is_base_of_v<wxDialog, WindowBase>);
        keptPlace_ = KeptPlace(box);
        firstPlace_ = std::move(firstPlace);
        this->SetSize(box.x, box.y, box.width, box.height, wxSIZE_ALLOW_MINUS_ONE);
        if (!placeWatched_)
            base_dialog::WatchScreenReturns(
                this,
                [this] {
                    base_dialog::RestorePlace(this, keptPlace_, firstPlace_);
                    OnBackOnScreen();
                },
                [this] { keptPlace_.Unmapped(); });
        placeWatched_ = true;
    }

protected:
    // Creates the window from its layout (hidden), then its controls, then
    // runs OnInitDialog. False when the layout or the window cannot be made.
    bool CreateFromTemplate()
    {
        const DialogTemplate *layout = base_dialog::Layout(templateId_);
        if (layout == nullptr || !CreateWindowPart(*layout))
            return false;
        OnCreateWindow();
        base_dialog::CreateTemplateControls(this, *layout);
        this->Bind(wxEVT_SIZE, &CBaseDialog::HandleSize, this);
        this->Bind(wxEVT_CHAR_HOOK, &CBaseDialog::HandleCharHook, this);
        return OnInitDialog();
    }

    // Runs when the window exists and its controls do not yet: a right-to-left
    // language pack mirrors the window here.
    virtual void OnCreateWindow()
    {
        if (base_dialog::RightToLeftLayout())
            base_dialog::ApplyRightToLeft(this);
    }

    // Records the minimum size (once) and the initial client size.
    virtual bool OnInitDialog()
    {
        if (minimumSize_ == wxSize(0, 0)) {
            minimumSize_ = this->GetSize();
            if constexpr (std::is_base_of_v<wxDialog, WindowBase>)
                this->SetMinSize(minimumSize_);
        }
        initialClientSize_ = this->GetClientSize();
        return true;
    }

    // Moves the anchored controls; a subclass with its own size handling
    // calls this first.
    virtual void OnSize(wxSizeEvent &event)
    {
        const wxSize client = this->GetClientSize();
        base_dialog::MoveAnchoredControls(anchors_, client.GetWidth() - initialClientSize_.GetWidth(),
                                          client.GetHeight() - initialClientSize_.GetHeight());
        event.Skip(false);
    }

    // The (top-level) window is back on the screen and at its place: what
    // the window manager forgot about the windows that go with it while the
    // window was away is told again. Only for windows that keep a place.
    virtual void OnBackOnScreen() {}

    // A window's own key handling before the shortcuts; true when it took
    // the key.
    virtual bool PreTranslateKey(wxKeyEvent & /*event*/) { return false; }

    // Escape closes the window as its close box does: for a window without
    // a Cancel control, where the dialog's own Escape finds nothing to press.
    void CloseOnEscape() { closeOnEscape_ = true; }

    // A command that a top-level window leaves unhandled goes on to its
    // parent, as it does from a page to the window around it.
    bool TryAfter(wxEvent &event) override
    {
        if (event.GetEventType() == wxEVT_MENU && this->IsTopLevel() && this->GetParent() != nullptr &&
            !this->GetParent()->IsBeingDeleted())
            return this->GetParent()->GetEventHandler()->ProcessEvent(event);
        return WindowBase::TryAfter(event);
    }

    // On a report that the (top-level) window moved: its outer position
    // when the move is the user's doing, and then the place keeps it; none
    // while the window is hidden, maximised or minimised, on its way to or
    // from minimised, or not yet back at its place, and none where the
    // program cannot know where the window is.
    std::optional<wxPoint> KeepMove()
    {
        static_assert(std::is_base_of_v<wxDialog, WindowBase>);
        if (!this->IsShown() || this->IsMaximized() || this->IsIconized() || !FrameHoldsWindow(this))
            return std::nullopt;
        const std::optional<wxPoint> outer = base_dialog::OuterPosition(this);
        if (!outer || !keptPlace_.Moved(outer->x, outer->y))
            return std::nullopt;
        return outer;
    }

    // On a report that the (top-level) window changed size: its outer size
    // when the change is the user's doing, and then the place keeps it; none
    // while the window is hidden, maximised or minimised, and none on
    // Wayland, where the size takes in the toolkit's own frame and would
    // mean another size to an X11 desktop.
    std::optional<wxSize> KeepResize()
    {
        static_assert(std::is_base_of_v<wxDialog, WindowBase>);
        if (!this->IsShown() || this->IsMaximized() || this->IsIconized() || !OnX11Display())
            return std::nullopt;
        const wxSize outer = this->GetSize();
        if (!keptPlace_.Resized(outer.GetWidth(), outer.GetHeight()))
            return std::nullopt;
        return outer;
    }

    // The window's popup menus (the main menu, the call window's menus,
    // the history's): on Wayland through the toolkit itself.
    bool DoPopupMenu(wxMenu *menu, int x, int y) override
    {
        bool shown = false;
        if (PopupMenuOnWayland(this, menu, x, y, shown))
            return shown;
        return WindowBase::DoPopupMenu(menu, x, y);
    }

    std::vector<ControlAnchor> anchors_;
    wxSize initialClientSize_ {0, 0};
    wxSize minimumSize_ {0, 0};
    KeptPlace keptPlace_;

private:
    bool CreateWindowPart(const DialogTemplate &layout)
    {
        if constexpr (std::is_base_of_v<wxDialog, WindowBase>) {
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
            if (layout.resizable)
                style |= wxRESIZE_BORDER;
            if (layout.minimizeBox)
                style |= wxMINIMIZE_BOX;
            if (layout.maximizeBox)
                style |= wxMAXIMIZE_BOX;
            if (!this->Create(parent_, wxID_ANY, WxFromText(layout.caption), wxDefaultPosition,
                              wxDefaultSize, style))
                return false;
        } else {
            if (!this->Create(parent_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL))
                return false;
            this->Hide();
        }
        this->SetClientSize(this->ConvertDialogToPixels(wxSize(layout.width, layout.height)));
        return true;
    }

    void HandleSize(wxSizeEvent &event) { OnSize(event); }

    void HandleCharHook(wxKeyEvent &event)
    {
        if (closeOnEscape_ && event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
            this->Close();
            return;
        }
        if (PreTranslateKey(event))
            return;
        const int command = base_dialog::ShortcutCommand(event);
        if (command == 0 || base_dialog::ShortcutLeftToFocus(command)) {
            event.Skip();
            return;
        }
        wxQueueEvent(this->GetEventHandler(), new wxCommandEvent(wxEVT_MENU, command));
    }

    int templateId_;
    wxWindow *parent_;
    bool placeWatched_ = false;
    bool closeOnEscape_ = false;
    std::function<WindowBox()> firstPlace_;
};

