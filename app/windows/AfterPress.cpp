#include "app/windows/AfterPress.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace {

// The windows with a press waiting. The waiting call runs on the
// application, not on the window, so that it runs, and the window leaves
// this list, also when the window went meanwhile.
std::vector<wxWindow *> waiting;

} // namespace

void AfterPress(wxWindow *window, std::function<void()> action)
{
    if (window == nullptr || window->IsBeingDeleted() ||
        std::find(waiting.begin(), waiting.end(), window) != waiting.end())
        return;
    waiting.push_back(window);
    wxWeakRef<wxWindow> alive(window);
    wxTheApp->CallAfter([window, alive, action = std::move(action)] {
        // The window stays in the list while the action runs: a question or
        // a chooser runs its own loop, and a screen reader can press the
        // control behind it meanwhile.
        struct Done {
            wxWindow *window;
            ~Done() { waiting.erase(std::remove(waiting.begin(), waiting.end(), window), waiting.end()); }
        } done{window};
        if (alive.get() == nullptr || alive->IsBeingDeleted() || !alive->IsShown())
            return;
        action();
    });
}
