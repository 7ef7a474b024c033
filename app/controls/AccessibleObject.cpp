#include "app/controls/AccessibleObject.h"

#include <cstring>

#include <wx/string.h>
#include <wx/window.h>

#include <gtk/gtk.h>

namespace accessible {
namespace {

// A widget's accessible object, or null.
AtkObject *AccessibleOfWidget(GtkWidget *widget)
{
    return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

GtkWidget *WidgetOf(wxWindow *window)
{
    return window != nullptr ? static_cast<GtkWidget *>(window->GetHandle()) : nullptr;
}

AtkObject *AccessibleOf(wxWindow *window)
{
    return AccessibleOfWidget(WidgetOf(window));
}

// The widget that a screen reader reads inside the window's own: the list,
// tree or text view in a scrolled frame, the text field of a combo box; null
// when there is none.
GtkWidget *InnerWidgetOf(wxWindow *window)
{
    GtkWidget *widget = WidgetOf(window);
    if (widget == nullptr || (!GTK_IS_SCROLLED_WINDOW(widget) && !GTK_IS_COMBO_BOX(widget)))
        return nullptr;
    return gtk_bin_get_child(GTK_BIN(widget));
}

// The table that a screen reader reads for a list (its tree or list inside
// the scrolled frame), or null.
AtkTable *TableOf(wxWindow *list)
{
    AtkObject *object = AccessibleOfWidget(InnerWidgetOf(list));
    return object != nullptr && ATK_IS_TABLE(object) ? ATK_TABLE(object) : nullptr;
}

using SetText = void (*)(AtkObject *, const gchar *);

void SetString(wxWindow *window, SetText set, const wxString &text)
{
    for (AtkObject *object : {AccessibleOf(window), AccessibleOfWidget(InnerWidgetOf(window))})
        if (object != nullptr)
            set(object, text.utf8_str().data());
}

AtkRole ToolkitRole(Role role)
{
    switch (role) {
    case Role::StatusBar:
        return ATK_ROLE_STATUSBAR;
    }
    return ATK_ROLE_UNKNOWN;
}

} // namespace

void SetRole(wxWindow *window, Role role)
{
    if (AtkObject *object = AccessibleOf(window))
        atk_object_set_role(object, ToolkitRole(role));
}

void SetName(wxWindow *window, const wxString &name)
{
    SetString(window, &atk_object_set_name, name);
}

void SetDescription(wxWindow *window, const wxString &description)
{
    SetString(window, &atk_object_set_description, description);
}

void SetColumnHeaderName(wxWindow *list, int column, const wxString &name)
{
    AtkTable *table = TableOf(list);
    if (table == nullptr)
        return;
    if (AtkObject *header = atk_table_get_column_header(table, column))
        atk_object_set_name(header, name.utf8_str().data());
}

void SetCellPartNames(wxWindow *list, int column, int part, const std::vector<wxString> &names)
{
    AtkTable *table = TableOf(list);
    if (table == nullptr)
        return;
    for (std::size_t row = 0; row < names.size(); ++row) {
        AtkObject *cell = atk_table_ref_at(table, static_cast<gint>(row), column);
        if (cell == nullptr)
            continue;
        if (AtkObject *object = atk_object_ref_accessible_child(cell, part)) {
            // Set only when it changes: each change is an event for the
            // screen reader.
            const wxScopedCharBuffer name = names[row].utf8_str();
            const char *current = atk_object_get_name(object);
            if (current == nullptr || std::strcmp(current, name.data()) != 0)
                atk_object_set_name(object, name.data());
            g_object_unref(object);
        }
        g_object_unref(cell);
    }
}

} // namespace accessible
