#include "app/controls/AccessibleObject.h"

#include <cstring>

#include <dlfcn.h>
#include <glib-object.h>  // GLib's types; the calls themselves are looked up below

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
    using GetType = GType (*)();
    using IsA = gboolean (*)(void *, GType);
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

// The table that a screen reader reads for a list (its tree or list inside
// the scrolled frame), or null.
void *TableOf(wxWindow *list)
{
    using GetType = GType (*)();
    using IsA = gboolean (*)(void *, GType);
    static const auto tableType = Toolkit<GetType>("atk_table_get_type");
    static const auto isA = Toolkit<IsA>("g_type_check_instance_is_a");
    void *object = AccessibleOfWidget(InnerWidgetOf(list));
    if (object == nullptr || tableType == nullptr || isA == nullptr || !isA(object, tableType()))
        return nullptr;
    return object;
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

void SetColumnHeaderName(wxWindow *list, int column, const wxString &name)
{
    using GetHeader = void *(*)(void *, int);
    static const auto getHeader = Toolkit<GetHeader>("atk_table_get_column_header");
    static const auto setName = Toolkit<SetText>("atk_object_set_name");
    void *table = TableOf(list);
    if (table == nullptr || getHeader == nullptr || setName == nullptr)
        return;
    if (void *header = getHeader(table, column))
        setName(header, name.utf8_str().data());
}

void SetCellPartNames(wxWindow *list, int column, int part, const std::vector<wxString> &names)
{
    using RefCell = void *(*)(void *, int, int);
    using RefChild = void *(*)(void *, int);
    using GetName = const char *(*)(void *);
    using Unref = void (*)(void *);
    static const auto refCell = Toolkit<RefCell>("atk_table_ref_at");
    static const auto refChild = Toolkit<RefChild>("atk_object_ref_accessible_child");
    static const auto getName = Toolkit<GetName>("atk_object_get_name");
    static const auto setName = Toolkit<SetText>("atk_object_set_name");
    static const auto unref = Toolkit<Unref>("g_object_unref");
    void *table = TableOf(list);
    if (table == nullptr || refCell == nullptr || refChild == nullptr || getName == nullptr || setName == nullptr ||
        unref == nullptr)
        return;
    for (std::size_t row = 0; row < names.size(); ++row) {
        void *cell = refCell(table, static_cast<int>(row), column);
        if (cell == nullptr)
            continue;
        if (void *object = refChild(cell, part)) {
            // Set only when it changes: each change is an event for the
            // screen reader.
            const wxScopedCharBuffer name = names[row].utf8_str();
            const char *current = getName(object);
            if (current == nullptr || std::strcmp(current, name.data()) != 0)
                setName(object, name.data());
            unref(object);
        }
        unref(cell);
    }
}

} // namespace accessible
