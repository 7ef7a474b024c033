#include "app/windows/ToolkitCalls.h"

#include <dlfcn.h>
#include <glib-object.h>  // GLib's types; the calls themselves are looked up below

#include <cstdint>
#include <utility>

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <X11/Xlib.h>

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
using ConnectFn = unsigned long (*)(void *instance, const char *signal, void (*handler)(), void *data,
                                    void (*destroy)(void *data, void *closure), int flags);
using GetWindowFn = void *(*)(void *widget);
using RaiseFn = void (*)(void *gdkWindow);
using SetKeepAboveFn = void (*)(void *gtkWindow, int setting);
using GetTransientForFn = void *(*)(void *gtkWindow);
using SetTransientForFn = void (*)(void *gdkWindow, void *parentGdkWindow);
struct Rectangle {
    int x, y, width, height;
};
using FrameExtentsFn = void (*)(void *gdkWindow, Rectangle *frame);
using GetDisplayFn = void *(*)(void *gdkWindow);
using XidFn = unsigned long (*)(void *gdkWindow);
using TrapFn = void (*)(void *gdkDisplay);
using SetTypeHintFn = void (*)(void *gtkWindow, int hint);
using SetTransientForWidgetFn = void (*)(void *gtkWindow, void *parentGtkWindow);

using DefaultDisplayFn = void *(*)();
using DefaultSeatFn = void *(*)(void *gdkDisplay);
using SeatCapabilitiesFn = unsigned (*)(void *seat);
using SeatDeviceFn = void *(*)(void *seat);
using EventNewFn = void *(*)(int type);
using EventSetDeviceFn = void (*)(void *event, void *device);
using EventFreeFn = void (*)(void *event);
using PopupAtRectFn = void (*)(void *menu, void *gdkWindow, const Rectangle *rect, int rectAnchor, int menuAnchor,
                               const void *triggerEvent);
using PopupAtPointerFn = void (*)(void *menu, const void *triggerEvent);
using GetVisibleFn = int (*)(void *widget);
using MainIterationFn = int (*)();

// The toolkit's constants used here.
constexpr int kTypeHintNormal = 0;            // GDK_WINDOW_TYPE_HINT_NORMAL
constexpr unsigned kSeatHasPointer = 1u << 0;  // GDK_SEAT_CAPABILITY_POINTER
constexpr int kKeyPressEvent = 8;             // GDK_KEY_PRESS
constexpr int kGravityNorthWest = 1;          // GDK_GRAVITY_NORTH_WEST

using NewFn = void *(*)();
using TypeFn = GType (*)();
using AppendTypeFn = int (*)(void *path, GType type);
using SetNameFn = void (*)(void *path, int position, const char *name);
using SetPathFn = void (*)(void *context, const void *path);
using FreeFn = void (*)(void *object);
struct Border {
    std::int16_t left, right, top, bottom;
};
using GetPaddingFn = void (*)(void *context, int state, Border *padding);

using MappingHandler = std::function<void(bool)>;

// The signal handlers of "map-event" and "unmap-event": the event is let
// through to the toolkit (false).
int OnMapEvent(void *, void *, void *data)
{
    (*static_cast<MappingHandler *>(data))(true);
    return 0;
}

int OnUnmapEvent(void *, void *, void *data)
{
    (*static_cast<MappingHandler *>(data))(false);
    return 0;
}

void FreeHandler(void *data, void *)
{
    delete static_cast<MappingHandler *>(data);
}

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

void WatchMapping(wxWindow *topLevel, std::function<void(bool mapped)> changed)
{
    static const auto connect = Lookup<ConnectFn>("g_signal_connect_data");
    if (topLevel == nullptr || connect == nullptr || topLevel->GetHandle() == nullptr)
        return;
    // Each signal owns a copy of the handler; the toolkit frees it with the
    // window.
    connect(topLevel->GetHandle(), "map-event", reinterpret_cast<void (*)()>(&OnMapEvent),
            new MappingHandler(changed), &FreeHandler, 0);
    connect(topLevel->GetHandle(), "unmap-event", reinterpret_cast<void (*)()>(&OnUnmapEvent),
            new MappingHandler(std::move(changed)), &FreeHandler, 0);
}

void RaiseWithoutFocus(wxWindow *topLevel)
{
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto raise = Lookup<RaiseFn>("gdk_window_raise");
    if (topLevel == nullptr || getWindow == nullptr || raise == nullptr || topLevel->GetHandle() == nullptr)
        return;
    if (void *window = getWindow(topLevel->GetHandle()))
        raise(window);
}

void KeepAbove(wxWindow *topLevel, bool above)
{
    static const auto setKeepAbove = Lookup<SetKeepAboveFn>("gtk_window_set_keep_above");
    if (topLevel == nullptr || setKeepAbove == nullptr || topLevel->GetHandle() == nullptr)
        return;
    setKeepAbove(topLevel->GetHandle(), above ? 1 : 0);
}

void ReattachChildWindows(wxWindow *topLevel)
{
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto getTransientFor = Lookup<GetTransientForFn>("gtk_window_get_transient_for");
    static const auto setTransientFor = Lookup<SetTransientForFn>("gdk_window_set_transient_for");
    if (topLevel == nullptr || getWindow == nullptr || getTransientFor == nullptr || setTransientFor == nullptr ||
        topLevel->GetHandle() == nullptr)
        return;
    void *parent = getWindow(topLevel->GetHandle());
    if (parent == nullptr)
        return;
    // The toolkit still knows each window's parent; setting it again on the
    // screen's window is what the window manager hears.
    for (wxWindow *window : wxTopLevelWindows) {
        if (window == topLevel || window->GetHandle() == nullptr ||
            getTransientFor(window->GetHandle()) != topLevel->GetHandle())
            continue;
        if (void *child = getWindow(window->GetHandle()))
            setTransientFor(child, parent);
    }
}

namespace {

// The X server's connection when the program's windows are on one, else null.
Display *X11Display()
{
    const wxDisplayInfo info = wxGetDisplayInfo();
    return info.type == wxDisplayX11 ? static_cast<Display *>(info.dpy) : nullptr;
}

// The display's seat (its input devices), or null.
void *DefaultSeat()
{
    static const auto defaultDisplay = Lookup<DefaultDisplayFn>("gdk_display_get_default");
    static const auto defaultSeat = Lookup<DefaultSeatFn>("gdk_display_get_default_seat");
    if (defaultDisplay == nullptr || defaultSeat == nullptr)
        return nullptr;
    void *display = defaultDisplay();
    return display != nullptr ? defaultSeat(display) : nullptr;
}

} // namespace

bool OnX11Display()
{
    return wxGetDisplayInfo().type == wxDisplayX11;
}

bool SeatHasPointer()
{
    static const auto capabilities = Lookup<SeatCapabilitiesFn>("gdk_seat_get_capabilities");
    void *seat = DefaultSeat();
    return seat != nullptr && capabilities != nullptr && (capabilities(seat) & kSeatHasPointer) != 0;
}

void ShowInTaskbar(wxWindow *topLevel)
{
    static const auto setTypeHint = Lookup<SetTypeHintFn>("gtk_window_set_type_hint");
    if (topLevel == nullptr || !OnX11Display() || setTypeHint == nullptr || topLevel->GetHandle() == nullptr)
        return;
    // Window managers give a dialog that belongs to another window no
    // taskbar entry, and some (mutter) do not minimise it; an ordinary
    // window that belongs to another keeps both.
    setTypeHint(topLevel->GetHandle(), kTypeHintNormal);
}

void KeepInWindowSwitching(wxWindow *topLevel)
{
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto xid = Lookup<XidFn>("gdk_x11_window_get_xid");
    // Only a window on an X server has a window manager to ask.
    Display *display = X11Display();
    if (display == nullptr || topLevel == nullptr || topLevel->GetHandle() == nullptr || getWindow == nullptr ||
        xid == nullptr)
        return;
    void *window = getWindow(topLevel->GetHandle());
    if (window == nullptr)
        return;
    // The request to the window manager to take the state off the window
    // (from an application), sent as the window has just been shown: the
    // window manager takes the window on first, as the X server passes on
    // the requests in the order they were made. It changes nothing where
    // the state was never set.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = xid(window);
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 0;  // remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

bool FramePosition(wxWindow *topLevel, int &x, int &y)
{
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto frameExtents = Lookup<FrameExtentsFn>("gdk_window_get_frame_extents");
    // A client of a Wayland compositor is not told where its windows are.
    if (topLevel == nullptr || !OnX11Display() || getWindow == nullptr || frameExtents == nullptr)
        return false;
    void *window = topLevel->GetHandle() != nullptr ? getWindow(topLevel->GetHandle()) : nullptr;
    if (window == nullptr)
        return false;
    // Asked of the X server each time: the window's place and its frame's
    // borders as the window manager last announced them for this window.
    Rectangle frame {};
    frameExtents(window, &frame);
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
    static const auto getWindow = Lookup<GetWindowFn>("gtk_widget_get_window");
    static const auto getDisplay = Lookup<GetDisplayFn>("gdk_window_get_display");
    // The toolkit's X11 calls, for its X11 windows alone.
    static const auto xid = Lookup<XidFn>("gdk_x11_window_get_xid");
    static const auto trapPush = Lookup<TrapFn>("gdk_x11_display_error_trap_push");
    static const auto trapPop = Lookup<TrapFn>("gdk_x11_display_error_trap_pop_ignored");
    // A Wayland compositor draws no frames around a client's windows.
    Display *display = X11Display();
    if (display == nullptr)
        return true;
    if (topLevel == nullptr || topLevel->GetHandle() == nullptr || getWindow == nullptr || getDisplay == nullptr ||
        xid == nullptr || trapPush == nullptr || trapPop == nullptr)
        return true;
    void *window = getWindow(topLevel->GetHandle());
    if (window == nullptr)
        return true;
    void *gdkDisplay = getDisplay(window);
    const Window client = xid(window);
    if (client == 0)
        return true;
    // The window manager's windows may go at any moment: an error about one
    // of them only means it is gone.
    int offsetX = 0, offsetY = 0;
    unsigned width = 0, height = 0;
    trapPush(gdkDisplay);
    const bool framed = FrameAround(display, client, offsetX, offsetY, width, height);
    trapPop(gdkDisplay);
    if (!framed)
        return true;
    // A frame being resized with its window may lag a few pixels behind it;
    // one drawn on its way to or from minimised ends above the window.
    return static_cast<int>(width) > offsetX && static_cast<int>(height) > offsetY;
}

void ShowApartFromParent(wxWindow *topLevel)
{
    static const auto setTransientFor = Lookup<SetTransientForWidgetFn>("gtk_window_set_transient_for");
    if (topLevel == nullptr || OnX11Display() || setTransientFor == nullptr || topLevel->GetHandle() == nullptr)
        return;
    setTransientFor(topLevel->GetHandle(), nullptr);
}

bool PopupMenuOnWayland(wxWindow *window, wxMenu *menu, int x, int y, bool &shown)
{
    static const auto keyboardOf = Lookup<SeatDeviceFn>("gdk_seat_get_keyboard");
    static const auto pointerOf = Lookup<SeatDeviceFn>("gdk_seat_get_pointer");
    static const auto eventNew = Lookup<EventNewFn>("gdk_event_new");
    static const auto eventSetDevice = Lookup<EventSetDeviceFn>("gdk_event_set_device");
    static const auto eventFree = Lookup<EventFreeFn>("gdk_event_free");
    static const auto popupAtRect = Lookup<PopupAtRectFn>("gtk_menu_popup_at_rect");
    static const auto popupAtPointer = Lookup<PopupAtPointerFn>("gtk_menu_popup_at_pointer");
    static const auto getVisible = Lookup<GetVisibleFn>("gtk_widget_get_visible");
    static const auto mainIteration = Lookup<MainIterationFn>("gtk_main_iteration");
    if (OnX11Display() || window == nullptr || menu == nullptr || keyboardOf == nullptr || pointerOf == nullptr || eventNew == nullptr ||
        eventSetDevice == nullptr || eventFree == nullptr || popupAtRect == nullptr || popupAtPointer == nullptr ||
        getVisible == nullptr || mainIteration == nullptr)
        return false;
    shown = false;
    void *gdkWindow = window->GTKGetDrawingWindow();
    void *seat = DefaultSeat();
    // Without a seat nothing could choose from the menu, and the toolkit has
    // no device to hold it with.
    if (gdkWindow == nullptr || seat == nullptr)
        return true;
    void *device = keyboardOf(seat);
    if (device == nullptr)
        device = pointerOf(seat);
    if (device == nullptr)
        return true;
    // The menu opens just after the press that asked for it, when the
    // toolkit has no event in hand: it is given one as if a key had asked,
    // on the seat's keyboard, now.
    void *cause = eventNew(kKeyPressEvent);
    if (cause == nullptr)
        return true;
    eventSetDevice(cause, device);
    menu->SetupBitmaps(window);
    menu->m_popupShown = true;
    if (x == -1 && y == -1) {
        popupAtPointer(menu->m_menu, cause);
    } else {
        const Rectangle at {x, y, 1, 1};
        popupAtRect(menu->m_menu, gdkWindow, &at, kGravityNorthWest, kGravityNorthWest, cause);
    }
    eventFree(cause);
    if (!getVisible(menu->m_menu)) {
        menu->m_popupShown = false;
        return true;
    }
    // As the window library waits for its popup menus: until it closes.
    while (menu->m_popupShown)
        mainIteration();
    shown = true;
    return true;
}

TabPadding ThemeTabPadding()
{
    static const auto newPath = Lookup<NewFn>("gtk_widget_path_new");
    static const auto notebookType = Lookup<TypeFn>("gtk_notebook_get_type");
    static const auto appendType = Lookup<AppendTypeFn>("gtk_widget_path_append_type");
    static const auto setName = Lookup<SetNameFn>("gtk_widget_path_iter_set_object_name");
    static const auto freePath = Lookup<FreeFn>("gtk_widget_path_free");
    static const auto newContext = Lookup<NewFn>("gtk_style_context_new");
    static const auto setPath = Lookup<SetPathFn>("gtk_style_context_set_path");
    static const auto getPadding = Lookup<GetPaddingFn>("gtk_style_context_get_padding");
    static const auto unref = Lookup<FreeFn>("g_object_unref");
    TabPadding result;
    if (newPath == nullptr || notebookType == nullptr || appendType == nullptr || setName == nullptr ||
        freePath == nullptr || newContext == nullptr || setPath == nullptr || getPadding == nullptr ||
        unref == nullptr)
        return result;
    // A tab as the theme styles it: notebook > header > tabs > tab.
    void *path = newPath();
    setName(path, appendType(path, notebookType()), "notebook");
    for (const char *node : {"header", "tabs", "tab"})
        setName(path, appendType(path, G_TYPE_NONE), node);
    void *context = newContext();
    setPath(context, path);
    Border padding {};
    getPadding(context, 0, &padding);
    unref(context);
    freePath(path);
    result.left = padding.left;
    result.right = padding.right;
    result.top = padding.top;
    result.bottom = padding.bottom;
    return result;
}

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

void HandKeyboardTo(wxWindow *topLevel)
{
    if (topLevel == nullptr || !GTK_IS_WINDOW(topLevel->GetHandle()))
        return;
    GtkWindow *window = GTK_WINDOW(topLevel->GetHandle());
#ifdef GDK_WINDOWING_X11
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
#endif
    gtk_window_present(window);
}
