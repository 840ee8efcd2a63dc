#include "xcb_window_list.h"

#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>
// Xlib last: its macros (None, Bool, Status...) clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// xcb hands out replies and errors allocated with malloc.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// The reply to a request, or null when the server answered with an error
// (typically BadWindow for a window destroyed since it was listed). The error
// comes back here, in the reply call, never through an error handler.
template <class Reply, class Cookie>
XcbPtr<Reply> take_reply(xcb_connection_t* c,
                         Reply* (*fetch)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                         Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbPtr<Reply> reply(fetch(c, cookie, &error));
    XcbPtr<xcb_generic_error_t> trapped(error);
    if (trapped)
        reply.reset();
    return reply;
}

// How far below a top-level window the client is looked for: a frame holds
// the client directly or through a wrapper or two.
constexpr int kClientSearchDepth = 4;
// Longest title read, in 32-bit units (256 KiB); a longer one is cut.
constexpr std::uint32_t kMaxTitleLength = 65536;

xcb_get_property_cookie_t ask_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                       xcb_atom_t type, std::uint32_t length) {
    return xcb_get_property(c, false, w, property, type, 0, length);
}

QByteArray property_bytes(const xcb_get_property_reply_t* r) {
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                      xcb_get_property_value_length(r));
}

// A COMPOUND_TEXT title (ISO 2022 escapes between character sets) in
// Unicode. The parts of a text list come back joined by NULs, as they are in
// the property. A text Xlib cannot convert is read as Latin-1, which is right
// for its plain ASCII and Latin-1 parts.
QString compound_text_to_string(Display* display, xcb_atom_t encoding, const QByteArray& bytes) {
    XTextProperty property;
    property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
    property.encoding = encoding;
    property.format = 8;
    property.nitems = static_cast<unsigned long>(bytes.size());
    char** list = nullptr;
    int count = 0;
    const int status = Xutf8TextPropertyToTextList(display, &property, &list, &count);
    if (status < Success || !list)
        return QString::fromLatin1(bytes);
    const std::unique_ptr<char*, decltype(&XFreeStringList)> guard(list, &XFreeStringList);
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(QString::fromUtf8(list[i]));
    return parts.join(QChar(0));
}

} // namespace

struct XcbWindowList::Atoms {
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
};

XcbWindowList::XcbWindowList(xcb_connection_t* connection, _XDisplay* display)
    : connection_(connection)
    , display_(display) {
    if (display_) {
        root_ = static_cast<std::uint32_t>(DefaultRootWindow(display_));
    } else {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        if (screens.rem > 0)
            root_ = screens.data->root;
    }
}

XcbWindowList::~XcbWindowList() = default;

QStringList XcbWindowList::titles() {
    xcb_connection_t* c = connection_;
    if (!c || xcb_connection_has_error(c) || root_ == 0)
        return {};

    if (!atoms_) {
        const char* names[] = {"WM_STATE", "_NET_WM_NAME", "UTF8_STRING", "COMPOUND_TEXT"};
        xcb_intern_atom_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_intern_atom(c, false, std::strlen(names[i]), names[i]);
        xcb_atom_t found[4] = {};
        for (int i = 0; i < 4; ++i)
            if (auto r = take_reply(c, xcb_intern_atom_reply, cookies[i]))
                found[i] = r->atom;
        atoms_ = std::make_unique<Atoms>(Atoms{found[0], found[1], found[2], found[3]});
    }
    const Atoms& atoms = *atoms_;

    // The root's children, bottom to top.
    std::vector<xcb_window_t> tops;
    if (auto tree = take_reply(c, xcb_query_tree_reply, xcb_query_tree(c, root_))) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        tops.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(tops.begin(), tops.end());
    const std::size_t n = tops.size();

    // The window whose title stands for each top-level window: the first
    // window carrying WM_STATE, searched level by level from the top-level
    // window down; the top-level window itself when none does.
    std::vector<xcb_window_t> named = tops;
    std::vector<bool> found(n, false);
    struct Probe {
        std::size_t top;
        xcb_window_t window;
    };
    std::vector<Probe> level;
    level.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        level.push_back({i, tops[i]});
    std::vector<xcb_get_property_cookie_t> stateCookies;
    std::vector<xcb_query_tree_cookie_t> treeCookies;
    for (int depth = 0; depth <= kClientSearchDepth && !level.empty(); ++depth) {
        stateCookies.clear();
        for (const Probe& p : level)
            stateCookies.push_back(ask_property(c, p.window, atoms.wmState, atoms.wmState, 0));
        std::vector<Probe> unresolved;
        for (std::size_t k = 0; k < level.size(); ++k) {
            auto state = take_reply(c, xcb_get_property_reply, stateCookies[k]);
            const Probe& p = level[k];
            if (found[p.top])
                continue;
            if (state && state->type != XCB_ATOM_NONE) {
                found[p.top] = true;
                named[p.top] = p.window;
            }
        }
        for (const Probe& p : level)
            if (!found[p.top])
                unresolved.push_back(p);
        if (depth == kClientSearchDepth || unresolved.empty())
            break;
        treeCookies.clear();
        for (const Probe& p : unresolved)
            treeCookies.push_back(xcb_query_tree(c, p.window));
        level.clear();
        for (std::size_t k = 0; k < unresolved.size(); ++k) {
            auto tree = take_reply(c, xcb_query_tree_reply, treeCookies[k]);
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            // Topmost child first, as for the root.
            for (int j = count - 1; j >= 0; --j)
                level.push_back({unresolved[k].top, children[j]});
        }
    }

    // Both names of every window in one go.
    std::vector<xcb_get_property_cookie_t> netNames(n), wmNames(n);
    for (std::size_t i = 0; i < n; ++i) {
        netNames[i] = ask_property(c, named[i], atoms.netWmName, atoms.utf8String, kMaxTitleLength);
        wmNames[i] =
            ask_property(c, named[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kMaxTitleLength);
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        auto net = take_reply(c, xcb_get_property_reply, netNames[i]);
        auto wm = take_reply(c, xcb_get_property_reply, wmNames[i]);
        if (!net && !wm)
            continue; // gone since it was listed
        if (net && net->type == atoms.utf8String && net->format == 8 &&
            xcb_get_property_value_length(net.get()) > 0) {
            out.append(QString::fromUtf8(property_bytes(net.get())));
            continue;
        }
        if (!wm || wm->format != 8 || xcb_get_property_value_length(wm.get()) == 0) {
            out.append(QString());
            continue;
        }
        const QByteArray bytes = property_bytes(wm.get());
        if (wm->type == atoms.utf8String) {
            out.append(QString::fromUtf8(bytes));
        } else if (wm->type == atoms.compoundText && display_) {
            out.append(compound_text_to_string(display_, atoms.compoundText, bytes));
        } else {
            out.append(QString::fromLatin1(bytes));
        }
    }
    return out;
}

std::unique_ptr<WindowList> make_window_list() {
    if (qGuiApp && QGuiApplication::platformName() == u"xcb"_s) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            x11 && x11->connection())
            return std::make_unique<XcbWindowList>(x11->connection(), x11->display());
    }
    return std::make_unique<NullWindowList>();
}

} // namespace zc
