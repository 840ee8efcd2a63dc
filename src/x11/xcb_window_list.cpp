#include "xcb_window_list.h"

#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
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
// Longest list of managed windows read, in windows.
constexpr std::uint32_t kMaxListLength = 65536;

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

// The window types of the desktop's machinery, named first among the types
// we know: panels and docks, the desktop itself, notifications, tooltips, and
// the short-lived menus, drop-downs and drag icons an application pops up.
// Any other known type (normal, dialog, utility, toolbar, torn-off menu,
// splash screen) is an application's window.
constexpr const char* kMachineryTypes[] = {
    "_NET_WM_WINDOW_TYPE_DOCK",         "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",   "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_COMBO",        "_NET_WM_WINDOW_TYPE_DND",
};
constexpr const char* kApplicationTypes[] = {
    "_NET_WM_WINDOW_TYPE_NORMAL",  "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",   "_NET_WM_WINDOW_TYPE_SPLASH",
};
// Longest list of window types read.
constexpr std::uint32_t kMaxTypes = 32;

} // namespace

struct XcbWindowList::Atoms {
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t compoundText = XCB_ATOM_NONE;
    xcb_atom_t netClientList = XCB_ATOM_NONE;
    xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t netWmWindowType = XCB_ATOM_NONE;
    // Each known window type, and whether it is one of the machinery's.
    std::unordered_map<xcb_atom_t, bool> types;
};

XcbWindowList::XcbWindowList(xcb_connection_t* connection, _XDisplay* display)
    : connection_(connection)
    , display_(display) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    ownBase_ = setup->resource_id_base;
    ownMask_ = setup->resource_id_mask;
    if (display_) {
        root_ = static_cast<std::uint32_t>(DefaultRootWindow(display_));
    } else {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        if (screens.rem > 0)
            root_ = screens.data->root;
    }
}

XcbWindowList::~XcbWindowList() = default;

void XcbWindowList::intern_atoms() {
    xcb_connection_t* c = connection_;
    std::vector<const char*> names = {"WM_STATE",           "_NET_WM_NAME",
                                      "UTF8_STRING",        "COMPOUND_TEXT",
                                      "_NET_CLIENT_LIST",   "_NET_SUPPORTING_WM_CHECK",
                                      "_NET_WM_WINDOW_TYPE"};
    const std::size_t fixed = names.size();
    names.insert(names.end(), std::begin(kMachineryTypes), std::end(kMachineryTypes));
    names.insert(names.end(), std::begin(kApplicationTypes), std::end(kApplicationTypes));
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const char* name : names)
        cookies.push_back(xcb_intern_atom(c, false, std::strlen(name), name));
    std::vector<xcb_atom_t> found(names.size(), XCB_ATOM_NONE);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (auto r = take_reply(c, xcb_intern_atom_reply, cookies[i]))
            found[i] = r->atom;
    atoms_ = std::make_unique<Atoms>(
        Atoms{found[0], found[1], found[2], found[3], found[4], found[5], found[6], {}});
    for (std::size_t i = fixed; i < names.size(); ++i)
        if (found[i] != XCB_ATOM_NONE)
            atoms_->types.emplace(found[i], i < fixed + std::size(kMachineryTypes));
}

bool XcbWindowList::utf8_name(const xcb_get_property_reply_t* net) const {
    return net && net->type == atoms_->utf8String && net->format == 8 &&
           xcb_get_property_value_length(net) > 0;
}

QString XcbWindowList::decode_name(const xcb_get_property_reply_t* net,
                                   const xcb_get_property_reply_t* wm) const {
    const Atoms& atoms = *atoms_;
    if (utf8_name(net))
        return QString::fromUtf8(property_bytes(net));
    if (!wm || wm->format != 8 || xcb_get_property_value_length(wm) == 0)
        return {};
    const QByteArray bytes = property_bytes(wm);
    if (wm->type == atoms.utf8String)
        return QString::fromUtf8(bytes);
    if (wm->type == atoms.compoundText && display_)
        return compound_text_to_string(display_, atoms.compoundText, bytes);
    return QString::fromLatin1(bytes);
}

QStringList XcbWindowList::titles() {
    xcb_connection_t* c = connection_;
    if (!c || xcb_connection_has_error(c) || root_ == 0)
        return {};
    if (!atoms_)
        intern_atoms();
    const Atoms& atoms = *atoms_;

    // The root's children (bottom to top), and the manager's list of the
    // clients it manages, which tells at once which child of a frame to try.
    const auto treeCookie = xcb_query_tree(c, root_);
    const auto clientsCookie =
        ask_property(c, root_, atoms.netClientList, XCB_ATOM_WINDOW, kMaxListLength);
    const auto checkCookie = ask_property(c, root_, atoms.netSupportingWmCheck, XCB_ATOM_WINDOW, 1);
    std::vector<xcb_window_t> tops;
    if (auto tree = take_reply(c, xcb_query_tree_reply, treeCookie)) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        tops.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(tops.begin(), tops.end());
    // Whether each top-level window is mapped, read once the clients are known.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    attributeCookies.reserve(tops.size());
    for (xcb_window_t w : tops)
        attributeCookies.push_back(xcb_get_window_attributes(c, w));
    xcb_window_t wmCheck = XCB_WINDOW_NONE;
    if (auto check = take_reply(c, xcb_get_property_reply, checkCookie);
        check && check->type == XCB_ATOM_WINDOW && check->format == 32 &&
        xcb_get_property_value_length(check.get()) >= 4)
        wmCheck = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    std::unordered_set<xcb_window_t> managed;
    if (auto list = take_reply(c, xcb_get_property_reply, clientsCookie);
        list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
        const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        managed.insert(w, w + xcb_get_property_value_length(list.get()) / 4);
    }
    const std::size_t n = tops.size();

    // For each top-level window, the windows that may carry its title. The
    // client inside, when found: searched level by level from the top-level
    // window down, the first window that the manager lists as its client or
    // that carries WM_STATE. Otherwise every window visited, top-level window
    // first, and the first of them with a name gives the title. That covers
    // windows no manager handles, and a frame whose client the manager has
    // taken in but not marked yet.
    std::vector<std::vector<xcb_window_t>> candidates(n);
    std::vector<bool> found(n, false);
    struct Probe {
        std::size_t top;
        xcb_window_t window;
    };
    std::vector<Probe> level;
    level.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        level.push_back({i, tops[i]});
    std::vector<Probe> asked;
    std::vector<std::size_t> probed; // the asked windows whose WM_STATE is asked
    std::vector<std::vector<xcb_window_t>> below;
    std::vector<xcb_get_property_cookie_t> stateCookies;
    std::vector<xcb_query_tree_cookie_t> treeCookies;
    const auto take = [&](std::size_t top, xcb_window_t w) {
        found[top] = true;
        candidates[top] = {w};
    };
    for (int depth = 0; !level.empty(); ++depth) {
        for (const Probe& p : level)
            if (!found[p.top] && managed.contains(p.window))
                take(p.top, p.window);
        asked.clear();
        for (const Probe& p : level)
            if (!found[p.top])
                asked.push_back(p);

        // What lies below each window: a child the manager lists is the
        // client, and spares the question whether the window itself is.
        const bool last = depth == kClientSearchDepth;
        treeCookies.clear();
        below.assign(asked.size(), {});
        if (!last)
            for (const Probe& p : asked)
                treeCookies.push_back(xcb_query_tree(c, p.window));
        for (std::size_t k = 0; k < treeCookies.size(); ++k) {
            auto tree = take_reply(c, xcb_query_tree_reply, treeCookies[k]);
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            // Topmost child first, as for the root.
            for (int j = count - 1; j >= 0; --j)
                below[k].push_back(children[j]);
            if (found[asked[k].top])
                continue;
            for (xcb_window_t child : below[k])
                if (managed.contains(child)) {
                    take(asked[k].top, child);
                    break;
                }
        }

        // The others: marked with WM_STATE, or to be searched further down.
        probed.clear();
        stateCookies.clear();
        for (std::size_t k = 0; k < asked.size(); ++k)
            if (!found[asked[k].top]) {
                probed.push_back(k);
                stateCookies.push_back(
                    ask_property(c, asked[k].window, atoms.wmState, atoms.wmState, 0));
            }
        level.clear();
        for (std::size_t i = 0; i < probed.size(); ++i) {
            // Every reply is taken, also once a sibling turned out the client.
            auto state = take_reply(c, xcb_get_property_reply, stateCookies[i]);
            const Probe& p = asked[probed[i]];
            if (!state || found[p.top])
                continue;
            if (state->type != XCB_ATOM_NONE) {
                take(p.top, p.window);
                continue;
            }
            candidates[p.top].push_back(p.window);
            for (xcb_window_t child : below[probed[i]])
                level.push_back({p.top, child});
        }
    }

    // What belongs to no application is left out: a window that is not
    // mapped and that no manager manages (a toolkit's helper window; a
    // minimised application or one on another desktop is managed), the
    // manager's check window, and every window made on this connection,
    // which are this program's own. From here on, the first candidate of a
    // top-level window is its client, or the top-level window itself.
    const auto own = [this](xcb_window_t w) { return (w & ~ownMask_) == ownBase_; };
    for (std::size_t i = 0; i < n; ++i) {
        auto attributes = take_reply(c, xcb_get_window_attributes_reply, attributeCookies[i]);
        const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        if (candidates[i].empty())
            continue;
        const xcb_window_t main = candidates[i].front();
        if ((!found[i] && !mapped) || tops[i] == wmCheck || main == wmCheck || own(tops[i]) ||
            own(main))
            candidates[i].clear();
    }
    // Their window types, asked with the names.
    std::vector<xcb_get_property_cookie_t> typeCookies(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!candidates[i].empty())
            typeCookies[i] = ask_property(c, candidates[i].front(), atoms.netWmWindowType,
                                          XCB_ATOM_ATOM, kMaxTypes);
    // Whether a window's type list names one of the machinery's types before
    // any application type.
    const auto machinery = [&atoms](const xcb_get_property_reply_t* r) {
        if (!r || r->type != XCB_ATOM_ATOM || r->format != 32)
            return false;
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        const int count = xcb_get_property_value_length(r) / 4;
        for (int k = 0; k < count; ++k)
            if (const auto known = atoms.types.find(types[k]); known != atoms.types.end())
                return known->second;
        return false;
    };

    // The names: _NET_WM_NAME of every candidate in one go, then WM_NAME of
    // those without it.
    std::vector<xcb_get_property_cookie_t> nameCookies;
    for (const std::vector<xcb_window_t>& windows : candidates)
        for (xcb_window_t w : windows)
            nameCookies.push_back(
                ask_property(c, w, atoms.netWmName, atoms.utf8String, kMaxTitleLength));
    std::vector<XcbPtr<xcb_get_property_reply_t>> netNames;
    netNames.reserve(nameCookies.size());
    for (const xcb_get_property_cookie_t& cookie : nameCookies)
        netNames.push_back(take_reply(c, xcb_get_property_reply, cookie));
    nameCookies.clear();
    std::size_t next = 0;
    for (const std::vector<xcb_window_t>& windows : candidates)
        for (xcb_window_t w : windows) {
            if (!utf8_name(netNames[next++].get()))
                nameCookies.push_back(ask_property(c, w, XCB_ATOM_WM_NAME,
                                                   XCB_GET_PROPERTY_TYPE_ANY, kMaxTitleLength));
        }

    QStringList out;
    out.reserve(static_cast<qsizetype>(n));
    next = 0;
    std::size_t nextWm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<xcb_window_t>& windows = candidates[i];
        if (windows.empty())
            continue;
        const auto type = take_reply(c, xcb_get_property_reply, typeCookies[i]);
        bool present = false; // some candidate still exists
        QString title;
        for (std::size_t k = 0; k < windows.size(); ++k) {
            const xcb_get_property_reply_t* net = netNames[next++].get();
            XcbPtr<xcb_get_property_reply_t> wm;
            // Every reply is taken, also after the title is known.
            if (!utf8_name(net))
                wm = take_reply(c, xcb_get_property_reply, nameCookies[nextWm++]);
            present = present || net || wm;
            if (title.isEmpty())
                title = decode_name(net, wm.get());
        }
        if (present && !machinery(type.get()))
            out.append(title);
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
