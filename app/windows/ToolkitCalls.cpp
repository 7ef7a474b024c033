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

using GetAccessibleFn = void *(*)(void *widget);
using SetNameFn = void (*)(void *accessible, const char *name);
using GetChildFn = void *(*)(void *bin);
using SetPropertyFn = void (*)(void *object, const char *firstName, ...);

} // namespace

void SetAccessibleName(wxWindow *window, const wxString &name)
{
    static const auto getAccessible = Lookup<GetAccessibleFn>("gtk_widget_get_accessible");
    static const auto setName = Lookup<SetNameFn>("atk_object_set_name");
    if (window == nullptr || getAccessible == nullptr || setName == nullptr || window->GetHandle() == nullptr)
        return;
    void *accessible = getAccessible(window->GetHandle());
    if (accessible != nullptr)
        setName(accessible, name.utf8_str().data());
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
