#pragma once

// Tells when a window of a given name becomes viewable on the X display,
// from the server's own map events rather than by walking the window tree.
//
// The watch selects SubstructureNotify on the root and on every window below
// it, each new one as its CreateNotify arrives. A window manager that frames
// a client reparents it into the frame, so the client's MapNotify is sent to
// the frame's listeners, and the client is viewable only once its frame is
// mapped too: at every MapNotify the watch looks at the mapped window and
// the windows below it for a viewable one of the name.

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zc::bench {

class MapWatch {
public:
    using Clock = std::chrono::steady_clock;
    struct Found {
        xcb_window_t window;
        std::string name;
        Clock::time_point at; // when its event arrived
    };

    // Connects to $DISPLAY and watches every window there already is.
    MapWatch();
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool ok() const { return c_ != nullptr; }

    // The next window named one of `names` to become viewable, and whose
    // _NET_WM_PID is `pid` unless `pid` is 0. A window is reported once.
    // Nothing once `deadline` has passed or `keepWaiting` (asked at least
    // every 50 ms) says no.
    std::optional<Found> next(const std::vector<std::string>& names, unsigned pid,
                              Clock::time_point deadline,
                              const std::function<bool()>& keepWaiting = {});

private:
    void watch(xcb_window_t window);
    void watchTree(xcb_window_t window);
    // `window` or a window below it that matches and is viewable.
    std::optional<Found> viewable(xcb_window_t window);
    std::optional<std::string> matchingName(xcb_window_t window);

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
    const std::vector<std::string>* names_ = nullptr;
    unsigned pid_ = 0;
    std::set<xcb_window_t> reported_;
};

} // namespace zc::bench
