#include "xcb_key_lock.h"

#include "logging/logging.h"
#include <QApplication>
#include <QGuiApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <QtMath>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

constexpr int kRetryMs = 50;
// Restacking again sooner than this after a restack waits: another program
// that keeps raising itself must not set off a busy loop.
constexpr int kRestackPauseMs = 100;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// An xcb reply, freed with the object.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// The atoms of the names, asked for together: one wait for the X server,
// whatever their number.
template <std::size_t N>
std::array<xcb_atom_t, N> intern(xcb_connection_t* c, const char* const (&names)[N]) {
    std::array<xcb_intern_atom_cookie_t, N> asked;
    for (std::size_t i = 0; i < N; ++i)
        asked[i] = xcb_intern_atom(c, 0, uint16_t(strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (std::size_t i = 0; i < N; ++i) {
        auto r = reply(xcb_intern_atom_reply(c, asked[i], nullptr));
        atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

xcb_window_t parent_of(xcb_connection_t* c, xcb_window_t w, xcb_window_t* root = nullptr) {
    auto t = reply(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!t)
        return XCB_NONE;
    if (root)
        *root = t->root;
    return t->parent;
}

// The child of the root that holds w (w itself for a window that is one),
// or none.
xcb_window_t top_level(xcb_connection_t* c, xcb_window_t w) {
    for (int depth = 0; depth < 32 && w != XCB_NONE; ++depth) {
        xcb_window_t root = XCB_NONE;
        const xcb_window_t parent = parent_of(c, w, &root);
        if (parent == XCB_NONE)
            return XCB_NONE;
        if (parent == root)
            return w;
        w = parent;
    }
    return XCB_NONE;
}

Reply<xcb_get_window_attributes_reply_t> attributes(xcb_connection_t* c, xcb_window_t w) {
    return reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
    auto a = attributes(c, w);
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

QList<xcb_atom_t> atoms_of(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    QList<xcb_atom_t> atoms;
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (r && r->format == 32) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        for (int i = 0, n = xcb_get_property_value_length(r.get()) / 4; i < n; ++i)
            atoms << data[i];
    }
    return atoms;
}

// The window manager's WM_STATE of the window: none (or withdrawn) while it
// does not manage the window.
constexpr uint32_t kWithdrawnState = 0;
constexpr uint32_t kIconicState = 3;
std::optional<uint32_t> wm_state(xcb_connection_t* c, xcb_window_t w, xcb_atom_t wmState) {
    auto r = reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmState, wmState, 0, 2), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
        return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
}

bool has_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return r && r->type != XCB_NONE;
}

// The window of this process with that id, if Qt has made it.
QWindow* qt_window(xcb_window_t w) {
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow* window : windows)
        if (window->handle() && xcb_window_t(window->winId()) == w)
            return window;
    return nullptr;
}

void raise_window(xcb_connection_t* c, xcb_window_t w) {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

} // namespace

// The second connection: the events of the top-level windows reach it, so
// that Qt's own connection keeps its event masks as Qt set them.
struct XcbKeyLock::Watch {
    xcb_connection_t* connection = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Watch() {
        notifier.reset();
        xcb_disconnect(connection);
    }
};

XcbKeyLock::XcbKeyLock(QObject* parent)
    : QObject(parent) {
    retry_.setInterval(kRetryMs);
    connect(&retry_, &QTimer::timeout, this, &XcbKeyLock::grab);
    restore_.setSingleShot(true);
    connect(&restore_, &QTimer::timeout, this, &XcbKeyLock::restore);
}

XcbKeyLock::~XcbKeyLock() {
    unlock();
    backdrops_.clear();
    update_watch();
}

void XcbKeyLock::intern_atoms() {
    xcb_connection_t* c = connection();
    if (!c || root_ != XCB_NONE)
        return;
    const xcb_window_t root =
        DefaultRootWindow(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display());
    const auto atoms =
        intern(c, {"_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW", "WM_STATE"});
    root_ = root;
    netWmState_ = atoms[0];
    netWmStateHidden_ = atoms[1];
    netActiveWindow_ = atoms[2];
    wmState_ = atoms[3];
}

void XcbKeyLock::lock(quintptr logon) {
    window_ = quint32(logon);
    keyboard_ = pointer_ = false;
    states_.clear();
    intern_atoms();
    if (qApp)
        qApp->installEventFilter(this);
    update_watch();
    watch_logon();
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
    update_watch();
}

void XcbKeyLock::renew() {
    if (window_ != 0 || !backdrops_.isEmpty())
        restore();
}

void XcbKeyLock::add_backdrop(quintptr window, std::function<void()> screen_changed) {
    if (window == 0 || is_backdrop(quint32(window)))
        return;
    intern_atoms();
    backdrops_.append({quint32(window), std::move(screen_changed)});
    update_watch();
    restoreSoon();
}

void XcbKeyLock::remove_backdrop(quintptr window) {
    backdrops_.removeIf([window](const Backdrop& b) { return b.window == quint32(window); });
    states_.remove(quint32(window));
    update_watch();
}

bool XcbKeyLock::is_backdrop(quint32 window) const {
    return std::any_of(backdrops_.begin(), backdrops_.end(),
                       [window](const Backdrop& b) { return b.window == window; });
}

namespace {

// The rectangle in the program's coordinates (Qt's device-independent
// pixels), none of it lost to rounding.
QRect from_native(int x, int y, int width, int height) {
    const qreal ratio = qGuiApp->devicePixelRatio();
    if (ratio == 1.0)
        return {x, y, width, height};
    const QPoint topLeft(qFloor(x / ratio), qFloor(y / ratio));
    const QPoint end(qCeil((x + width) / ratio), qCeil((y + height) / ratio));
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

} // namespace

QRect XcbKeyLock::screen_area() const {
    xcb_connection_t* c = connection();
    if (!c)
        return {};
    const xcb_window_t root =
        DefaultRootWindow(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display());
    auto g = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    if (!g)
        return {};
    return from_native(0, 0, g->width, g->height);
}

QRect XcbKeyLock::window_area(quintptr window) const {
    xcb_connection_t* c = connection();
    if (!c || window == 0)
        return {};
    const xcb_window_t w = xcb_window_t(window);
    // Both questions go out before the first answer is waited for.
    const xcb_get_geometry_cookie_t size = xcb_get_geometry(c, w);
    const xcb_window_t root =
        DefaultRootWindow(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display());
    const xcb_translate_coordinates_cookie_t at = xcb_translate_coordinates(c, w, root, 0, 0);
    auto g = reply(xcb_get_geometry_reply(c, size, nullptr));
    auto t = reply(xcb_translate_coordinates_reply(c, at, nullptr));
    if (!g || !t)
        return {};
    return from_native(t->dst_x, t->dst_y, g->width, g->height);
}

void XcbKeyLock::update_watch() {
    const bool needed = window_ != 0 || !backdrops_.isEmpty();
    if (!needed) {
        restore_.stop();
        watch_.reset();
        return;
    }
    if (watch_)
        return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || root_ == XCB_NONE)
        return;
    // The same display as Qt's, whatever told Qt which one.
    const char* display = x11->display() ? DisplayString(x11->display()) : nullptr;
    auto watch = std::make_unique<Watch>();
    watch->connection = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(watch->connection)) {
        qCWarning(lcProgram, "cannot watch the windows of the display: no second connection to "
                             "the X server");
        return;
    }
    xcb_connection_t* c = watch->connection;
    // The root's own changes (its size) and those of its children.
    const uint32_t root = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root_, XCB_CW_EVENT_MASK, &root);
    auto g = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root_), nullptr));
    rootSize_ = g ? QSize(g->width, g->height) : QSize();
    watch->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, &XcbKeyLock::watchEvents);
    watch_ = std::move(watch);
    watch_logon();
}

void XcbKeyLock::watch_logon() {
    // The logon window sits inside the window manager's frame: its own
    // unmapping and states are seen on it.
    if (!watch_ || window_ == 0)
        return;
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watch_->connection, window_, XCB_CW_EVENT_MASK, &structure);
    xcb_flush(watch_->connection);
}

void XcbKeyLock::watchEvents() {
    if (!watch_)
        return;
    bool changed = false;
    bool resized = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(watch_->connection)) {
        if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
            const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            const QSize size(configure->width, configure->height);
            if (configure->window == root_ && size != rootSize_) {
                rootSize_ = size;
                resized = true;
            }
        }
        std::free(event);
        changed = true;
    }
    if (xcb_connection_has_error(watch_->connection))
        watch_->notifier->setEnabled(false); // the X server has gone
    if (resized) {
        // A call may add or remove backdrops.
        const QList<Backdrop> backdrops = backdrops_;
        for (const Backdrop& b : backdrops)
            if (b.screen_changed && is_backdrop(b.window))
                b.screen_changed();
    }
    if (changed)
        restoreSoon();
}

void XcbKeyLock::restoreSoon() {
    if (restore_.isActive())
        return;
    const bool recent = lastRestack_.isValid() && lastRestack_.elapsed() < kRestackPauseMs;
    restore_.start(recent ? kRestackPauseMs : 0);
}

void XcbKeyLock::restore() {
    xcb_connection_t* c = connection();
    if (!c || (window_ == 0 && backdrops_.isEmpty()))
        return;
    bool acted = false;
    bool uniconify = false;

    // Shown by us but not on the screen: an iconified window is brought
    // back, a window that another program unmapped is mapped again. The
    // window manager dropped the states of a window it gave up (above the
    // others, not in the taskbar); they go back before it takes the window
    // again. A window on its way between the two is left to the next round.
    bool onScreen = true;
    QList<xcb_window_t> kept;
    for (const Backdrop& b : std::as_const(backdrops_))
        kept << b.window;
    if (window_ != 0)
        kept << window_;
    for (xcb_window_t w : std::as_const(kept)) {
        QWindow* ours = qt_window(w);
        if (!ours || !ours->isVisible()) {
            onScreen = onScreen && w != window_;
            continue;
        }
        const QList<xcb_atom_t> states = atoms_of(c, w, netWmState_);
        if (!states.isEmpty()) {
            QList<xcb_atom_t> seen = states;
            seen.removeAll(netWmStateHidden_);
            states_[w] = seen;
        }
        if (viewable(c, w))
            continue;
        onScreen = false;
        const std::optional<uint32_t> managed = wm_state(c, w, wmState_);
        if (managed == kIconicState) {
            uniconify = true;
        } else if (!managed || managed == kWithdrawnState) {
            const QList<xcb_atom_t> before = states_.value(w);
            if (states.isEmpty() && !before.isEmpty())
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, netWmState_, XCB_ATOM_ATOM, 32,
                                    uint32_t(before.size()), before.constData());
        } else {
            continue;
        }
        xcb_map_window(c, w);
        acted = true;
    }
    // A window of another program that the window manager keeps above a
    // raised one (a full-screen one has the focus) gives way once ours is
    // the active window.
    bool activate = uniconify && window_ != 0;
    if (onScreen && root_ != XCB_NONE)
        acted = restack(c, &activate) || acted;
    if (activate && window_ != 0 && root_ != XCB_NONE) {
        // An iconified window can stay mapped inside its unmapped frame; the
        // window manager brings it back when it is made the active one.
        xcb_client_message_event_t active{};
        active.response_type = XCB_CLIENT_MESSAGE;
        active.format = 32;
        active.window = window_;
        active.type = netActiveWindow_;
        active.data.data32[0] = 2; // asked for by a pager: no focus stealing rules
        active.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&active));
    }

    if (acted) {
        xcb_flush(c);
        lastRestack_.start();
    }
    if (window_ != 0)
        grab();
}

bool XcbKeyLock::restack(xcb_connection_t* c, bool* activate) {
    // Our windows on the screen, by the top-level window that holds each: a
    // window that is one, or one the window manager has framed (a window
    // embedded in another program's, the tray icon, is not ours to raise).
    // Those that stand over the backdrops: the logon window, and the windows
    // kept on top or modal (a system-modal message), not our pop-ups.
    QHash<xcb_window_t, xcb_window_t> ours; // top-level window -> our window
    QSet<xcb_window_t> over;                // top-level windows
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow* window : windows) {
        if (!window->handle() || !window->isVisible())
            continue;
        const xcb_window_t w = xcb_window_t(window->winId());
        xcb_window_t root = XCB_NONE;
        const xcb_window_t parent = parent_of(c, w, &root);
        if (parent == XCB_NONE)
            continue;
        xcb_window_t top = XCB_NONE;
        if (parent == root)
            top = w;
        else if (has_property(c, w, wmState_))
            top = top_level(c, w);
        if (top == XCB_NONE)
            continue;
        ours.insert(top, w);
        const Qt::WindowType type = window->type();
        const bool standsOver = window->flags().testFlag(Qt::WindowStaysOnTopHint) ||
                                window->modality() != Qt::NonModal;
        if (w == window_ || (standsOver && !is_backdrop(w) && type != Qt::Popup &&
                             type != Qt::ToolTip && type != Qt::SplashScreen))
            over.insert(top);
    }
    const xcb_window_t logonTop = window_ != 0 ? top_level(c, window_) : XCB_NONE;

    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, root_), nullptr));
    if (!tree)
        return false;
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    const std::vector<xcb_window_t> stack(first,
                                          first + xcb_query_tree_children_length(tree.get()));
    const qsizetype n = qsizetype(stack.size());
    const auto at = [&](xcb_window_t w) {
        return qsizetype(std::find(stack.begin(), stack.end(), w) - stack.begin());
    };
    const bool locked = window_ != 0;
    const qsizetype logonAt = locked ? at(logonTop) : n;
    if (locked && logonAt >= n)
        return false;

    // The backdrops, bottom to top, and the lowest of our windows over them.
    std::vector<xcb_window_t> backdrops;
    for (qsizetype i = 0; i < n; ++i)
        if (is_backdrop(stack[i]))
            backdrops.push_back(stack[i]);
    qsizetype overAt = n;
    for (qsizetype i = 0; i < n && overAt == n; ++i)
        if (over.contains(stack[i]))
            overAt = i;
    // Without a window over it, a backdrop that is not locked stays where it
    // was put: over the windows that were there before it.
    if (!locked && (backdrops.empty() || overAt == n))
        return false;
    const qsizetype lowest = backdrops.empty() ? overAt : at(backdrops.front());

    // A backdrop above one of our windows over it, or any window of another
    // program between the backdrops and our windows, and the backdrops are
    // put right under ours. Above ours, while locked: through the window
    // manager ours go above the ones it manages; the ones that bypass it go
    // below the backdrops.
    bool place = !backdrops.empty() && at(backdrops.back()) > overAt;
    bool raise = false;
    std::vector<qsizetype> others;
    std::vector<xcb_get_window_attributes_cookie_t> asked;
    for (qsizetype i = lowest + 1; i < n; ++i) {
        if (ours.contains(stack[i]) || is_backdrop(stack[i]))
            continue;
        others.push_back(i);
        asked.push_back(xcb_get_window_attributes(c, stack[i]));
    }
    std::vector<xcb_window_t> bypassing;
    for (size_t k = 0; k < others.size(); ++k) {
        auto a = reply(xcb_get_window_attributes_reply(c, asked[k], nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE ||
            a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        if (others[k] < overAt) {
            place = true;
        } else if (!locked) {
            continue;
        } else if (a->override_redirect) {
            bypassing.push_back(stack[others[k]]);
        } else {
            raise = true;
            *activate = true;
        }
    }
    if (raise) {
        // The logon window, and our other windows over it (a message over
        // the logon window) over it, as they were.
        raise_window(c, window_);
        for (qsizetype i = logonAt + 1; i < n; ++i) {
            const xcb_window_t w = ours.value(stack[i], XCB_NONE);
            if (w != XCB_NONE && w != window_ && !is_backdrop(w))
                raise_window(c, w);
        }
    }
    if (place) {
        // In their order, right under the lowest of ours; on top with none.
        for (xcb_window_t b : backdrops) {
            if (overAt < n) {
                const uint32_t below[] = {stack[overAt], XCB_STACK_MODE_BELOW};
                xcb_configure_window(c, b, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                     below);
            } else {
                raise_window(c, b);
            }
        }
    }
    const xcb_window_t bottom = backdrops.empty() ? stack[overAt] : backdrops.front();
    for (xcb_window_t w : bypassing) {
        const uint32_t below[] = {bottom, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
    }
    return raise || place || !bypassing.empty();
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
    const auto [state, skipTaskbar, skipPager] =
        intern(c, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    auto current = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (current && current->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        for (int i = 0, n = xcb_get_property_value_length(current.get()) / 4; i < n; ++i)
            if (atoms[i] == skipTaskbar)
                return;
    }
    // Qt keeps the states it finds on the window when it maps it.
    const xcb_atom_t skip[] = {skipTaskbar, skipPager};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, skip);
    xcb_flush(c);
}

} // namespace zc
