#include "app/windows/ToolkitCalls.h"

#include <dlfcn.h>

#include <wx/textctrl.h>
#include <wx/window.h>

namespace {

// The toolkit's own calls, taken from the toolkit the window library already
// runs on; each is left out when it cannot be found.
template <class Fn>
Fn Lookup(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

using SetVisibilityFn = void (*)(void *entry, int visible);
using GetChildFn = void *(*)(void *bin);
using SetPropertyFn = void (*)(void *object, const char *firstName, ...);

} // namespace

void SetPasswordVisible(wxWindow *passwordField, bool visible)
{
    static const auto setVisibility = Lookup<SetVisibilityFn>("gtk_entry_set_visibility");
    if (passwordField == nullptr || setVisibility == nullptr || passwordField->GetHandle() == nullptr)
        return;
    setVisibility(passwordField->GetHandle(), visible ? 1 : 0);
}

void SetParagraphSpacing(wxTextCtrl *text, int pixelsAbove)
{
    static const auto getChild = Lookup<GetChildFn>("gtk_bin_get_child");
    static const auto setProperty = Lookup<SetPropertyFn>("g_object_set");
    if (text == nullptr || getChild == nullptr || setProperty == nullptr || text->GetHandle() == nullptr)
        return;
    // A multi-line field is a text view inside a scrolled window.
    void *view = getChild(text->GetHandle());
    if (view != nullptr)
        setProperty(view, "pixels-above-lines", pixelsAbove, static_cast<const char *>(nullptr));
}
