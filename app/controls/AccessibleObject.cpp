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

// A widget's accessible object, or null.
void *AccessibleOfWidget(void *widget)
{
    using GetAccessible = void *(*)(void *);
    static const auto getAccessible = Toolkit<GetAccessible>("gtk_widget_get_accessible");
    if (widget == nullptr || getAccessible == nullptr)
        return nullptr;
    return getAccessible(widget);
}

void *AccessibleOf(wxWindow *window)
{
    return window != nullptr ? AccessibleOfWidget(window->GetHandle()) : nullptr;
}

using SetText = void (*)(void *, const char *);

// The widget that a screen reader reads inside the window's own: the list,
// tree or text view in a scrolled frame, the text field of a combo box; null
// when there is none.
void *InnerWidgetOf(wxWindow *window)
{
    using GetType = unsigned long (*)();
    using IsA = int (*)(void *, unsigned long);
    using GetChild = void *(*)(void *);
    static const auto scrolledType = Toolkit<GetType>("gtk_scrolled_window_get_type");
    static const auto comboType = Toolkit<GetType>("gtk_combo_box_get_type");
    static const auto isA = Toolkit<IsA>("g_type_check_instance_is_a");
    static const auto getChild = Toolkit<GetChild>("gtk_bin_get_child");
    void *widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget == nullptr || scrolledType == nullptr || comboType == nullptr || isA == nullptr ||
        getChild == nullptr)
        return nullptr;
    if (!isA(widget, scrolledType()) && !isA(widget, comboType()))
        return nullptr;
    return getChild(widget);
}

void SetString(wxWindow *window, SetText set, const wxString &text)
{
    if (set == nullptr)
        return;
    for (void *object : {AccessibleOf(window), AccessibleOfWidget(InnerWidgetOf(window))})
        if (object != nullptr)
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
