/*
 * Reports windows as they become viewable by pairing X events with a look at the window tree. The
 * constructor connects and selects events on the existing tree; next() then drains the event queue
 * and lets viewable() search from each created or mapped window, with matchingName() testing the
 * candidates. The names and pid of the current call are kept in members for that search, while the
 * set of reported windows lasts from call to call. Check ok() before calling next().
 */
#include "map_watch.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zc::bench {

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// XCB replies are malloc'ed and belong to the caller. A failed request gives null, which becomes
// an empty pointer that callers test.
template <typename T> Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

} // namespace

MapWatch::MapWatch() {
    int screen = 0;
    c_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c_)) {
        // xcb_connect returns an object even on failure, and it must still be released. The null
        // c_ then makes ok() false.
        xcb_disconnect(c_);
        c_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // The iterator starts at screen 0, so a display such as ":0.1" takes one step.
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    const char name[] = "_NET_WM_PID";
    auto atom =
        reply(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr));
    pidAtom_ = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    watchTree(root_);
    xcb_flush(c_);
}

MapWatch::~MapWatch() {
    if (c_)
        xcb_disconnect(c_);
}

void MapWatch::watch(xcb_window_t window) {
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
}

void MapWatch::watchTree(xcb_window_t window) {
    // Selected before the query, so a child created in between is either in the list or announced
    // by an event.
    watch(window);
    auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree)
        return;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i)
        watchTree(kids[i]);
}

std::optional<std::string> MapWatch::matchingName(xcb_window_t window) {
    // Both requests go out before either reply is awaited, which saves a round trip. The length
    // counts 4-byte units: 256 allows 1024 bytes of name, 1 a single pid.
    auto nameCookie = xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
    auto pidCookie = xcb_get_property(c_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
    auto name = reply(xcb_get_property_reply(c_, nameCookie, nullptr));
    auto pid = reply(xcb_get_property_reply(c_, pidCookie, nullptr));
    if (!name)
        return std::nullopt;
    std::string text(static_cast<const char*>(xcb_get_property_value(name.get())),
                     xcb_get_property_value_length(name.get()));
    if (std::find(names_->begin(), names_->end(), text) == names_->end())
        return std::nullopt;
    // A window without the property gives a length of 0 and is refused before its value is read.
    if (pid_ != 0 && (!pid || xcb_get_property_value_length(pid.get()) != 4 ||
                      *static_cast<uint32_t*>(xcb_get_property_value(pid.get())) != pid_))
        return std::nullopt;
    return text;
}

std::optional<MapWatch::Found> MapWatch::viewable(xcb_window_t window) {
    auto attr =
        reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    // Viewable means mapped with all ancestors mapped, so below a window that is not, nothing can
    // match.
    if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    if (!reported_.count(window))
        if (auto name = matchingName(window))
            return Found{window, *name, Clock::now()};
    auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i)
        if (auto found = viewable(kids[i]))
            return found;
    return std::nullopt;
}

std::optional<MapWatch::Found> MapWatch::next(const std::vector<std::string>& names, unsigned pid,
                                              Clock::time_point deadline,
                                              const std::function<bool()>& keepWaiting) {
    names_ = &names;
    pid_ = pid;
    const auto report = [this](std::optional<Found> found) {
        if (found)
            reported_.insert(found->window);
        return found;
    };
    for (;;) {
        // Waiting for replies can move events from the socket into XCB's own queue, where poll()
        // would not see them, so the queue is emptied before each wait.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c_)) {
            // Taken before the look, so its round trips do not count in the reported time.
            const auto arrived = Clock::now();
            auto event = reply(raw);
            std::optional<Found> found;
            // The top bit only marks events sent by another client.
            switch (event->response_type & ~0x80) {
            case XCB_CREATE_NOTIFY: {
                // Selected before the look, so a map after the look sends an
                // event, and a map before it is seen by the look.
                const xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(raw)->window;
                watch(w);
                found = viewable(w);
                break;
            }
            case XCB_MAP_NOTIFY:
                found = viewable(reinterpret_cast<xcb_map_notify_event_t*>(raw)->window);
                break;
            case XCB_DESTROY_NOTIFY:
                // The server may reuse the id for a new window, which must be reportable again.
                reported_.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(raw)->window);
                break;
            default:
                break;
            }
            if (found) {
                found->at = arrived;
                return report(found);
            }
        }
        if (xcb_connection_has_error(c_))
            return std::nullopt;
        const auto now = Clock::now();
        if (now >= deadline || (keepWaiting && !keepWaiting()))
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
        // The cast drops fractions, so 1 is added: 20.7 ms left waits 21, and 0.4 ms waits 1
        // instead of spinning.
        poll(&fd, 1, int(std::clamp<long long>(left.count() + 1, 1, 50)));
    }
}

} // namespace zc::bench
