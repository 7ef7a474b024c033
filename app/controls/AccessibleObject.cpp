#include "app/controls/AccessibleObject.h"

#include <dlfcn.h>

#include <wx/string.h>
#include <wx/window.h>

namespace accessible {
namespace {

template <class Function>
Function Toolkit(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

// The widget's accessible object, or null.
void *AccessibleOf(wxWindow *window)
{
    using GetAccessible = void *(*)(void *);
    static const auto getAccessible = Toolkit<GetAccessible>("gtk_widget_get_accessible");
    if (window == nullptr || getAccessible == nullptr || window->GetHandle() == nullptr)
        return nullptr;
    return getAccessible(window->GetHandle());
}

using SetText = void (*)(void *, const char *);

void SetString(wxWindow *window, SetText set, const wxString &text)
{
    if (set == nullptr)
        return;
    if (void *object = AccessibleOf(window))
        set(object, text.utf8_str().data());
}

// The toolkit's name of a role (its role numbers are not ours to copy).
const char *ToolkitRoleName(Role role)
{
    switch (role) {
    case Role::StatusBar:
        return "statusbar";
    }
    return "";
}

} // namespace

void SetRole(wxWindow *window, Role role)
{
    using RoleForName = int (*)(const char *);
    using SetRoleFunction = void (*)(void *, int);
    static const auto roleForName = Toolkit<RoleForName>("atk_role_for_name");
    static const auto setRole = Toolkit<SetRoleFunction>("atk_object_set_role");
    if (roleForName == nullptr || setRole == nullptr)
        return;
    const int number = roleForName(ToolkitRoleName(role));
    if (number == 0)  // not a role the toolkit knows
        return;
    if (void *object = AccessibleOf(window))
        setRole(object, number);
}

void SetName(wxWindow *window, const wxString &name)
{
    static const auto setName = Toolkit<SetText>("atk_object_set_name");
    SetString(window, setName, name);
}

void SetDescription(wxWindow *window, const wxString &description)
{
    static const auto setDescription = Toolkit<SetText>("atk_object_set_description");
    SetString(window, setDescription, description);
}

} // namespace accessible
