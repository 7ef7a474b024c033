#include "app/windows/Accessible.h"

#include <dlfcn.h>

#include <wx/window.h>

namespace {

// The toolkit is loaded with the window library; its functions are looked up
// in the running program, so no toolkit headers are needed to build.
template <class Function>
Function Toolkit(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

} // namespace

void SetPasswordVisible(wxWindow *passwordField, bool visible)
{
    if (passwordField == nullptr)
        return;
    using SetVisibility = void (*)(void *, int);
    static const auto setVisibility = Toolkit<SetVisibility>("gtk_entry_set_visibility");
    if (setVisibility != nullptr && passwordField->GetHandle() != nullptr)
        setVisibility(passwordField->GetHandle(), visible ? 1 : 0);
}
