#include "xcb_key_lock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

constexpr int kRetryMs = 50;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// An xcb reply, freed with the object.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto r = reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

XcbKeyLock::XcbKeyLock(QObject* parent)
    : QObject(parent) {
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &XcbKeyLock::grab);
}

XcbKeyLock::~XcbKeyLock() {
    unlock();
}

void XcbKeyLock::lock(quintptr window) {
    window_ = quint32(window);
    keyboard_ = pointer_ = false;
    if (qApp)
        qApp->installEventFilter(this);
    grab();
    retry_.start();
}

void XcbKeyLock::unlock() {
    retry_.stop();
    if (qApp)
        qApp->removeEventFilter(this);
    if (window_ != 0)
        ungrab();
    window_ = 0;
    keyboard_ = pointer_ = false;
}

bool XcbKeyLock::eventFilter(QObject* watched, QEvent* event) {
    // A pop-up of ours has closed and given the grab up with it: take it
    // back at once, before anyone can move the focus elsewhere.
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->windowType() == Qt::Popup) {
        grab();
        QTimer::singleShot(0, this, &XcbKeyLock::grab);
    }
    return false;
}

void XcbKeyLock::grab() {
    xcb_connection_t* c = connection();
    if (!c || window_ == 0)
        return;
    // A pop-up of our own holds the grab now; it gives it up when it closes,
    // and the next round takes it back.
    if (QApplication::activePopupWidget())
        return;
    auto kb =
        reply(xcb_grab_keyboard_reply(c,
                                      xcb_grab_keyboard(c, 1, window_, XCB_CURRENT_TIME,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                      nullptr));
    keyboard_ = kb && kb->status == XCB_GRAB_STATUS_SUCCESS;
    auto ptr = reply(xcb_grab_pointer_reply(c,
                                            xcb_grab_pointer(c, 1, window_, 0, XCB_GRAB_MODE_ASYNC,
                                                             XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                             XCB_NONE, XCB_CURRENT_TIME),
                                            nullptr));
    pointer_ = ptr && ptr->status == XCB_GRAB_STATUS_SUCCESS;
}

void XcbKeyLock::ungrab() {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
}

std::unique_ptr<KeyLock> make_key_lock() {
    if (connection())
        return std::make_unique<XcbKeyLock>();
    return std::make_unique<NullKeyLock>();
}

void hide_from_taskbar(QWidget& window) {
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const xcb_atom_t state = intern(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = intern(c, "_NET_WM_STATE_SKIP_TASKBAR");
    auto current = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (current && current->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        for (int i = 0, n = xcb_get_property_value_length(current.get()) / 4; i < n; ++i)
            if (atoms[i] == skipTaskbar)
                return;
    }
    // Qt keeps the states it finds on the window when it maps it.
    const xcb_atom_t skip[] = {skipTaskbar, intern(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, skip);
    xcb_flush(c);
}

} // namespace zc
