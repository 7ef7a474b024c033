#include "app/windows/ToolkitCalls.h"

#include <memory>
#include <string>
#include <utility>

#include <wx/accel.h>
#include <wx/clntdata.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <X11/Xlib.h>

namespace {

// The toolkit's widget of a window of the window library, or null.
GtkWidget *WidgetOf(wxWindow *window)
{
    return window != nullptr ? static_cast<GtkWidget *>(window->GetHandle()) : nullptr;
}

// The toolkit's top-level window of a top-level window of the window library,
// or null.
GtkWindow *ToplevelOf(wxWindow *topLevel)
{
    GtkWidget *widget = WidgetOf(topLevel);
    return widget != nullptr && GTK_IS_WINDOW(widget) ? GTK_WINDOW(widget) : nullptr;
}

// The window on the screen of a top-level window, or null while it has none.
GdkWindow *ScreenWindowOf(wxWindow *topLevel)
{
    GtkWindow *window = ToplevelOf(topLevel);
    return window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
}

using MappingHandler = std::function<void(bool)>;

// The signal handlers of "map-event" and "unmap-event": the event is let
// through to the toolkit (FALSE).
gboolean OnMapEvent(GtkWidget *, GdkEvent *, gpointer data)
{
    (*static_cast<MappingHandler *>(data))(true);
    return FALSE;
}

gboolean OnUnmapEvent(GtkWidget *, GdkEvent *, gpointer data)
{
    (*static_cast<MappingHandler *>(data))(false);
    return FALSE;
}

void FreeHandler(gpointer data, GClosure *)
{
    delete static_cast<MappingHandler *>(data);
}

} // namespace

void SetPasswordVisible(wxWindow *passwordField, bool visible)
{
    GtkWidget *widget = WidgetOf(passwordField);
    if (widget != nullptr && GTK_IS_ENTRY(widget))
        gtk_entry_set_visibility(GTK_ENTRY(widget), visible);
}

void SetParagraphSpacing(wxTextCtrl *text, int pixelsAbove)
{
    // A multi-line field is a text view inside a scrolled window.
    GtkWidget *widget = WidgetOf(text);
    if (widget == nullptr || !GTK_IS_BIN(widget))
        return;
    GtkWidget *view = gtk_bin_get_child(GTK_BIN(widget));
    if (view != nullptr && GTK_IS_TEXT_VIEW(view))
        gtk_text_view_set_pixels_above_lines(GTK_TEXT_VIEW(view), pixelsAbove);
}

void WatchMapping(wxWindow *topLevel, std::function<void(bool mapped)> changed)
{
    GtkWidget *widget = WidgetOf(topLevel);
    if (widget == nullptr)
        return;
    // Each signal owns a copy of the handler; the toolkit frees it with the
    // window.
    g_signal_connect_data(widget, "map-event", G_CALLBACK(OnMapEvent), new MappingHandler(changed), &FreeHandler,
                          GConnectFlags(0));
    g_signal_connect_data(widget, "unmap-event", G_CALLBACK(OnUnmapEvent), new MappingHandler(std::move(changed)),
                          &FreeHandler, GConnectFlags(0));
}

void RaiseWithoutFocus(wxWindow *topLevel)
{
    if (GdkWindow *window = ScreenWindowOf(topLevel))
        gdk_window_raise(window);
}

void KeepAbove(wxWindow *topLevel, bool above)
{
    if (GtkWindow *window = ToplevelOf(topLevel))
        gtk_window_set_keep_above(window, above);
}

void ReattachChildWindows(wxWindow *topLevel)
{
    GtkWindow *own = ToplevelOf(topLevel);
    GdkWindow *parent = ScreenWindowOf(topLevel);
    if (own == nullptr || parent == nullptr)
        return;
    // The toolkit still knows each window's parent; setting it again on the
    // screen's window is what the window manager hears.
    for (wxWindow *window : wxTopLevelWindows) {
        GtkWindow *child = window != topLevel ? ToplevelOf(window) : nullptr;
        if (child == nullptr || gtk_window_get_transient_for(child) != own)
            continue;
        if (GdkWindow *screenWindow = gtk_widget_get_window(GTK_WIDGET(child)))
            gdk_window_set_transient_for(screenWindow, parent);
    }
}

namespace {

// The toolkit's display when the program's windows are on an X server, else
// null.
GdkDisplay *X11GdkDisplay()
{
    GdkDisplay *display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

// The X server's connection when the program's windows are on one, else null.
Display *X11Display()
{
    GdkDisplay *display = X11GdkDisplay();
    return display != nullptr ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The display's seat (its input devices), or null: a compositor may have
// none.
GdkSeat *DefaultSeat()
{
    GdkDisplay *display = gdk_display_get_default();
    return display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
}

} // namespace

bool OnX11Display()
{
    return X11GdkDisplay() != nullptr;
}

bool SeatHasPointer()
{
    GdkSeat *seat = DefaultSeat();
    return seat != nullptr && (gdk_seat_get_capabilities(seat) & GDK_SEAT_CAPABILITY_POINTER) != 0;
}

void ShowInTaskbar(wxWindow *topLevel)
{
    GtkWindow *window = ToplevelOf(topLevel);
    if (window == nullptr || !OnX11Display())
        return;
    // Window managers give a dialog that belongs to another window no
    // taskbar entry, and some (mutter) do not minimise it; an ordinary
    // window that belongs to another keeps both.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
}

void KeepInWindowSwitching(wxWindow *topLevel)
{
    // Only a window on an X server has a window manager to ask.
    Display *display = X11Display();
    GdkWindow *window = ScreenWindowOf(topLevel);
    if (display == nullptr || window == nullptr)
        return;
    // The request to the window manager to take the state off the window
    // (from an application), sent as the window has just been shown: the
    // window manager takes the window on first, as the X server passes on
    // the requests in the order they were made. It changes nothing where
    // the state was never set.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = gdk_x11_window_get_xid(window);
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0;  // remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool FramePosition(wxWindow *topLevel, int &x, int &y)
{
    // A client of a Wayland compositor is not told where its windows are.
    GdkWindow *window = ScreenWindowOf(topLevel);
    if (window == nullptr || !OnX11Display())
        return false;
    // Asked of the X server each time: the window's place and its frame's
    // borders as the window manager last announced them for this window.
    GdkRectangle frame {};
    gdk_window_get_frame_extents(window, &frame);
    x = frame.x;
    y = frame.y;
    return true;
}

namespace {

// Where the window is inside its frame, and the frame's size, as the X
// server has them; false when there is no frame or a window is gone.
bool FrameAround(Display *display, Window client, int &offsetX, int &offsetY, unsigned &width, unsigned &height)
{
    // The frame is the window's ancestor just below the root; the window's
    // place in it is the sum of the places of the windows up to it.
    Window frame = client;
    offsetX = offsetY = 0;
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    for (;;) {
        Window parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, frame, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == 0 || parent == root)
            break;
        if (XGetGeometry(display, frame, &root, &x, &y, &width, &height, &border, &depth) == 0)
            return false;
        offsetX += x + static_cast<int>(border);
        offsetY += y + static_cast<int>(border);
        frame = parent;
    }
    return frame != client && XGetGeometry(display, frame, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

} // namespace

bool FrameHoldsWindow(wxWindow *topLevel)
{
    // A Wayland compositor draws no frames around a client's windows.
    Display *display = X11Display();
    GdkWindow *window = ScreenWindowOf(topLevel);
    if (display == nullptr || window == nullptr)
        return true;
    const Window client = gdk_x11_window_get_xid(window);
    if (client == 0)
        return true;
    // The window manager's windows may go at any moment: an error about one
    // of them only means it is gone.
    GdkDisplay *gdkDisplay = gdk_window_get_display(window);
    int offsetX = 0, offsetY = 0;
    unsigned width = 0, height = 0;
    gdk_x11_display_error_trap_push(gdkDisplay);
    const bool framed = FrameAround(display, client, offsetX, offsetY, width, height);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    if (!framed)
        return true;
    // A frame being resized with its window may lag a few pixels behind it;
    // one drawn on its way to or from minimised ends above the window.
    return static_cast<int>(width) > offsetX && static_cast<int>(height) > offsetY;
}

void ShowApartFromParent(wxWindow *topLevel)
{
    GtkWindow *window = ToplevelOf(topLevel);
    if (window != nullptr && !OnX11Display())
        gtk_window_set_transient_for(window, nullptr);
}

wxString ToolkitMenuLabel(const wxString &label)
{
    // The window library marks the underlined letter with '&' ("&&" is the
    // character itself), the toolkit with '_' ("__").
    wxString out;
    for (auto c = label.begin(); c != label.end(); ++c) {
        if (*c == '&') {
            if (++c == label.end())
                break;
            out += *c == '&' ? wxString("&") : wxString("_") + *c;
        } else if (*c == '_') {
            out += "__";
        } else {
            out += *c;
        }
    }
    return out;
}

namespace {

// The toolkit's key of an item's shortcut, 0 for none it can show.
guint ToolkitKey(int keyCode)
{
    if (keyCode >= WXK_F1 && keyCode <= WXK_F24)
        return GDK_KEY_F1 + static_cast<guint>(keyCode - WXK_F1);
    switch (keyCode) {
    case WXK_BACK:
        return GDK_KEY_BackSpace;
    case WXK_TAB:
        return GDK_KEY_Tab;
    case WXK_RETURN:
        return GDK_KEY_Return;
    case WXK_ESCAPE:
        return GDK_KEY_Escape;
    case WXK_DELETE:
        return GDK_KEY_Delete;
    case WXK_INSERT:
        return GDK_KEY_Insert;
    case WXK_HOME:
        return GDK_KEY_Home;
    case WXK_END:
        return GDK_KEY_End;
    case WXK_PAGEUP:
        return GDK_KEY_Page_Up;
    case WXK_PAGEDOWN:
        return GDK_KEY_Page_Down;
    case WXK_LEFT:
        return GDK_KEY_Left;
    case WXK_RIGHT:
        return GDK_KEY_Right;
    case WXK_UP:
        return GDK_KEY_Up;
    case WXK_DOWN:
        return GDK_KEY_Down;
    default:
        break;
    }
    if (keyCode >= ' ' && keyCode < WXK_START)
        return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(keyCode)));
    return 0;
}

// The item of a popup menu that was chosen: the window library's menu that
// holds it, and its id.
struct MenuChoice {
    wxMenu *menu = nullptr;
    int id = wxID_NONE;
    bool checked = false;
};

// The choice of the popup menu that shows now; null while none does.
MenuChoice *openMenuChoice = nullptr;

// What a toolkit menu item stands for; kept with the toolkit's item and
// freed with it.
struct ItemOf {
    wxMenu *menu;
    int id;
};

void OnItemActivated(GtkMenuItem *widget, gpointer data)
{
    // An item of a menu that does not show (a screen reader can press one)
    // chooses nothing.
    if (openMenuChoice == nullptr)
        return;
    const auto *item = static_cast<const ItemOf *>(data);
    openMenuChoice->menu = item->menu;
    openMenuChoice->id = item->id;
    openMenuChoice->checked =
        GTK_IS_CHECK_MENU_ITEM(widget) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
}

void FreeItemOf(gpointer data, GClosure *)
{
    delete static_cast<ItemOf *>(data);
}

// The toolkit's menu that shows a menu of the window library, made when it
// first shows and kept for as long as that menu lives, as the window library
// keeps its own: the screen reader's bridge keeps asking about the menus it
// has seen, and a menu destroyed meanwhile has no answer for it.
class ToolkitMenu : public wxClientData {
public:
    // Owned here: as a submenu taken out of the menu it was in, it lives on.
    ToolkitMenu() : menu_(GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))) {}
    ToolkitMenu(const ToolkitMenu &) = delete;
    ToolkitMenu &operator=(const ToolkitMenu &) = delete;
    ~ToolkitMenu() override
    {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }

    GtkWidget *Menu() const { return menu_; }

    static ToolkitMenu &Of(wxMenu &menu)
    {
        auto *own = static_cast<ToolkitMenu *>(menu.GetClientObject());
        if (own == nullptr) {
            own = new ToolkitMenu;
            menu.SetClientObject(own);
        }
        return *own;
    }

private:
    GtkWidget *menu_;
};

void RemoveItem(GtkWidget *widget, gpointer)
{
    // A submenu stays with the menu it shows.
    if (GTK_IS_MENU_ITEM(widget))
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), nullptr);
    gtk_widget_destroy(widget);
}

// The toolkit's menu of the window library's menu, its items made again as
// they are now: labels, shortcuts, check marks, greying, submenus.
GtkWidget *MenuOfItems(wxMenu &menu)
{
    GtkWidget *own = ToolkitMenu::Of(menu).Menu();
    gtk_container_foreach(GTK_CONTAINER(own), &RemoveItem, nullptr);
    for (wxMenuItem *item : menu.GetMenuItems()) {
        GtkWidget *widget = nullptr;
        if (item->IsSeparator()) {
            widget = gtk_separator_menu_item_new();
        } else {
            const std::string label = ToolkitMenuLabel(item->GetItemLabel().BeforeFirst('\t')).utf8_string();
            if (item->IsCheckable()) {
                widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), item->IsRadio());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->IsChecked());
            } else {
                widget = gtk_menu_item_new_with_mnemonic(label.c_str());
            }
            const std::unique_ptr<wxAcceleratorEntry> accelerator(item->GetAccel());
            GtkWidget *text = gtk_bin_get_child(GTK_BIN(widget));
            if (accelerator != nullptr && text != nullptr && GTK_IS_ACCEL_LABEL(text)) {
                const int flags = accelerator->GetFlags();
                const guint modifiers = ((flags & wxACCEL_CTRL) != 0 ? GDK_CONTROL_MASK : 0) |
                                        ((flags & wxACCEL_ALT) != 0 ? GDK_MOD1_MASK : 0) |
                                        ((flags & wxACCEL_SHIFT) != 0 ? GDK_SHIFT_MASK : 0);
                if (const guint key = ToolkitKey(accelerator->GetKeyCode()))
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), key, GdkModifierType(modifiers));
            }
            gtk_widget_set_sensitive(widget, item->IsEnabled());
            if (wxMenu *submenu = item->GetSubMenu())
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), MenuOfItems(*submenu));
            else
                g_signal_connect_data(widget, "activate", G_CALLBACK(OnItemActivated),
                                      new ItemOf {&menu, item->GetId()}, &FreeItemOf, GConnectFlags(0));
        }
        gtk_widget_show(widget);
        gtk_menu_shell_append(GTK_MENU_SHELL(own), widget);
    }
    return own;
}

// Sends the chosen item's command as the window library sends one of its
// popup menus: to the menu that holds the item, the menus around it, then the
// window the menu was popped up from.
void SendChoice(wxWindow *window, const MenuChoice &choice)
{
    wxMenuItem *item = choice.menu != nullptr ? choice.menu->FindChildItem(choice.id) : nullptr;
    if (item == nullptr)
        return;
    if (item->IsCheckable())
        item->Check(choice.checked);
    wxCommandEvent event(wxEVT_MENU, choice.id);
    event.SetEventObject(choice.menu);
    event.SetInt(item->IsCheckable() ? choice.checked : -1);
    for (wxMenu *menu = choice.menu; menu != nullptr; menu = menu->GetParent())
        if (menu->ProcessEventLocally(event))
            return;
    window->HandleWindowEvent(event);
}

} // namespace

bool PopupMenuOnWayland(wxWindow *window, wxMenu *menu, int x, int y, bool &shown)
{
    shown = false;
    if (OnX11Display() || window == nullptr || menu == nullptr)
        return false;
    wxWindow *topLevel = wxGetTopLevelParent(window);
    GdkWindow *screenWindow = ScreenWindowOf(topLevel);
    GdkSeat *seat = DefaultSeat();
    // Without a seat nothing could choose from the menu, and the toolkit has
    // no device to hold it with.
    if (screenWindow == nullptr || seat == nullptr)
        return true;
    // The menu opens just after the press that asked for it, when the
    // toolkit has no event in hand: it is given one as if a key had asked,
    // on the seat's keyboard, now.
    GdkEvent *cause = gtk_get_current_event();
    if (cause == nullptr) {
        GdkDevice *device = gdk_seat_get_keyboard(seat);
        if (device == nullptr)
            device = gdk_seat_get_pointer(seat);
        if (device == nullptr)
            return true;
        cause = gdk_event_new(GDK_KEY_PRESS);
        cause->key.window = GDK_WINDOW(g_object_ref(screenWindow));
        cause->key.time = GDK_CURRENT_TIME;
        gdk_event_set_device(cause, device);
    }
    menu->UpdateUI();
    GtkWidget *own = MenuOfItems(*menu);
    if (x == -1 && y == -1) {
        gtk_menu_popup_at_pointer(GTK_MENU(own), cause);
    } else {
        // The point in the window's client area, in the screen window's
        // own coordinates.
        const wxPoint onScreen = window->ClientToScreen(wxPoint(x, y));
        int originX = 0, originY = 0;
        gdk_window_get_origin(screenWindow, &originX, &originY);
        const GdkRectangle at {onScreen.x - originX, onScreen.y - originY, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(own), screenWindow, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               cause);
    }
    gdk_event_free(cause);
    // As the window library waits for its popup menus: until it closes. An
    // item chosen is activated as the menu closes.
    shown = gtk_widget_get_visible(own);
    MenuChoice choice;
    MenuChoice *const outer = std::exchange(openMenuChoice, &choice);
    while (gtk_widget_get_visible(own))
        gtk_main_iteration();
    openMenuChoice = outer;
    if (choice.id != wxID_NONE)
        SendChoice(window, choice);
    return true;
}

TabPadding ThemeTabPadding()
{
    // A tab as the theme styles it: notebook > header > tabs > tab.
    GtkWidgetPath *path = gtk_widget_path_new();
    gtk_widget_path_iter_set_object_name(path, gtk_widget_path_append_type(path, GTK_TYPE_NOTEBOOK), "notebook");
    for (const char *node : {"header", "tabs", "tab"})
        gtk_widget_path_iter_set_object_name(path, gtk_widget_path_append_type(path, G_TYPE_NONE), node);
    GtkStyleContext *context = gtk_style_context_new();
    gtk_style_context_set_path(context, path);
    GtkBorder padding {};
    gtk_style_context_get_padding(context, GTK_STATE_FLAG_NORMAL, &padding);
    g_object_unref(context);
    gtk_widget_path_free(path);
    TabPadding result;
    result.left = padding.left;
    result.right = padding.right;
    result.top = padding.top;
    result.bottom = padding.bottom;
    return result;
}

void HandKeyboardTo(wxWindow *topLevel)
{
    if (topLevel == nullptr || !GTK_IS_WINDOW(topLevel->GetHandle()))
        return;
    GtkWindow *window = GTK_WINDOW(topLevel->GetHandle());
    // Without a window manager the keyboard goes where the pointer is, and
    // stays so.
    GdkWindow *shown = gtk_widget_get_window(GTK_WIDGET(window));
    if (shown != nullptr && GDK_IS_X11_WINDOW(shown) && gdk_window_is_viewable(shown) &&
        gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(shown),
                                            gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
        // The program hands the keyboard over itself, as a program whose
        // window has it may: the window manager hears of the new focus
        // before it hears that the window that had it goes, and gives it to
        // no other window then. The time is the server's now: a focus given
        // with the time of the user's last key or click would lose to one
        // the window manager gave since.
        const guint32 time = gdk_x11_get_server_time(shown);
        GdkDisplay *display = gdk_window_get_display(shown);
        gdk_x11_display_error_trap_push(display);
        XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(shown), RevertToParent, time);
        gdk_x11_display_error_trap_pop_ignored(display);
        // Raised, and the window manager told.
        gtk_window_present_with_time(window, time);
        return;
    }
    gtk_window_present(window);
}
