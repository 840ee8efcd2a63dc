#pragma once

#include "platform/window_list.h"

#include <cstdint>
#include <memory>

struct xcb_connection_t;
struct xcb_get_property_reply_t;
struct _XDisplay;

namespace zc {

// The top-level windows of an X display's applications, read with xcb.
//
// Front to back is the reverse of the root's query-tree order. A window
// manager's frame stands for the client inside it: the first window below
// it that the manager lists in _NET_CLIENT_LIST or that carries WM_STATE.
// So a minimised application, whose frame is unmapped, still counts. A
// top-level window with no such window below it takes the first name found
// from it downwards, itself first (an unmanaged window, or a frame whose
// client has just been taken in and is not marked yet).
//
// Left out, as no application's: a top-level window that is not mapped and
// has no managed client (toolkits' hidden helper windows; a minimised
// application or one on another desktop keeps its managed client and
// stays), the window that the root's _NET_SUPPORTING_WM_CHECK names, a
// window whose _NET_WM_WINDOW_TYPE is first of all dock, desktop,
// notification, tooltip or one of the popped-up menus, drop-downs and drag
// icons, and every window made on this connection: on the program's own
// connection, the program's own windows, helper windows included. Those ids
// come from the connection's own id range, which no other client can use.
//
// The title is _NET_WM_NAME (UTF-8), else WM_NAME in its own encoding
// (STRING as Latin-1, UTF8_STRING, COMPOUND_TEXT through Xlib), whole: NULs
// inside stay for the caller to cut. A window that vanishes during the walk
// is left out; its X errors come back with the replies and go no further.
//
// All requests of one step go out before the first reply is read, so a
// sample costs a handful of round trips whatever the number of windows.
class XcbWindowList final : public WindowList {
public:
    // display may be null; COMPOUND_TEXT titles are then read as Latin-1.
    // The root is that of the display's default screen.
    XcbWindowList(xcb_connection_t* connection, _XDisplay* display);
    ~XcbWindowList() override;

    QStringList titles() override;

private:
    struct Atoms;
    void intern_atoms();
    // Whether a reply for _NET_WM_NAME holds a name.
    bool utf8_name(const xcb_get_property_reply_t* net) const;
    // The title from the replies for _NET_WM_NAME and WM_NAME (either null
    // when the window had none or is gone); empty when there is none.
    QString decode_name(const xcb_get_property_reply_t* net,
                        const xcb_get_property_reply_t* wm) const;

    xcb_connection_t* connection_;
    _XDisplay* display_;
    std::uint32_t root_ = 0;
    // The ids of the windows made on this connection: (id & ~mask) == base.
    std::uint32_t ownBase_ = 0, ownMask_ = 0;
    std::unique_ptr<Atoms> atoms_;
};

// Where there is no X server: no windows, no titles.
class NullWindowList final : public WindowList {
public:
    QStringList titles() override { return {}; }
};

// The window list of the running program: the X display's when the
// application runs on the xcb platform, otherwise the empty one. Needs a
// QGuiApplication.
std::unique_ptr<WindowList> make_window_list();

} // namespace zc
