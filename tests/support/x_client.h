#pragma once

// Another X client for tests under a real X server: its own connection, so
// its windows are another program's windows, destroyed when it disconnects.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace zc::test {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

class OtherClient {
public:
    OtherClient()
        : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    xcb_atom_t atom(const char* name) {
        XcbPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, false, std::strlen(name), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A new window, unmapped, on the root or inside parent.
    xcb_window_t create(xcb_window_t parent = 0) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent ? parent : root_, 10, 10, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        return w;
    }
    // A new top-level window that no window manager takes in
    // (override-redirect), unmapped.
    xcb_window_t createUnmanaged() {
        const xcb_window_t w = xcb_generate_id(c_);
        const quint32 on = 1;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 10, 10, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, &on);
        return w;
    }
    // Sets a property that holds one atom, such as _NET_WM_WINDOW_TYPE.
    void setAtom(xcb_window_t w, const char* property, const char* value) {
        const xcb_atom_t a = atom(value);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_ATOM, 32, 1, &a);
    }
    // Sets a property that holds one window, such as _NET_SUPPORTING_WM_CHECK.
    void setWindow(xcb_window_t w, const char* property, xcb_window_t value) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_WINDOW, 32, 1,
                            &value);
    }
    // The window that a window property names; 0 when none.
    xcb_window_t window(xcb_window_t w, const char* property) {
        XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, false, w, atom(property), XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!r || r->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(r.get()) < 4)
            return 0;
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
    }
    xcb_window_t root() const { return root_; }
    // Waits until the server has carried out every request sent so far.
    void sync() {
        XcbPtr<xcb_get_input_focus_reply_t> r(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    // Marks the window as a client in normal state, as a window manager does.
    void markClient(xcb_window_t w) {
        const quint32 state[2] = {1, 0};
        const xcb_atom_t type = atom("WM_STATE");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, type, type, 32, 2, state);
    }
    void setProperty(xcb_window_t w, const char* property, const char* type,
                     const QByteArray& bytes) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), atom(type), 8,
                            bytes.size(), bytes.constData());
    }
    // Asks the window manager to keep the window where it was created
    // (user-given position and size), which spares it the search for room.
    void keepPlace(xcb_window_t w) {
        quint32 hints[18] = {};
        hints[0] = 1 | 2; // USPosition | USSize
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }
    void map(xcb_window_t w) { xcb_map_window(c_, w); }
    void destroy(xcb_window_t w) { xcb_destroy_window(c_, w); }
    void flush() { xcb_flush(c_); }

    // The window manager has taken the window in: it sits in a frame and
    // carries WM_STATE.
    bool framed(xcb_window_t w) {
        XcbPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
        const xcb_atom_t wmState = atom("WM_STATE");
        XcbPtr<xcb_get_property_reply_t> state(xcb_get_property_reply(
            c_, xcb_get_property(c_, false, w, wmState, wmState, 0, 2), nullptr));
        return tree && tree->parent != root_ && state && state->type == wmState;
    }
    // The ICCCM state: 1 normal, 3 iconic; 0 when not managed.
    quint32 wmState(xcb_window_t w) {
        const xcb_atom_t wmState = atom("WM_STATE");
        XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, false, w, wmState, wmState, 0, 2), nullptr));
        if (!r || r->type != wmState || xcb_get_property_value_length(r.get()) < 4)
            return 0;
        return *static_cast<const quint32*>(xcb_get_property_value(r.get()));
    }
    // Whether the window manager lists the window in _NET_CLIENT_LIST.
    bool listed(xcb_window_t w) {
        XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_,
            xcb_get_property(c_, false, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 65536),
            nullptr));
        if (!r || r->type != XCB_ATOM_WINDOW)
            return false;
        const auto* ws = static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / 4;
        return std::find(ws, ws + n, w) != ws + n;
    }
    // Whether the window is shown: mapped, and its frame too.
    bool viewable(xcb_window_t w) {
        XcbPtr<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    xcb_atom_t nameType(xcb_window_t w) {
        XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c_, xcb_get_property(c_, false, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        return r ? r->type : xcb_atom_t(XCB_ATOM_NONE);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

} // namespace zc::test
