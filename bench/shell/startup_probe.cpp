// Measures how long a program takes from its exec to a window with a given
// title being mapped and viewable on the X display, and its resident memory
// some seconds later.
//
//   startup_probe TITLE SETTLE_SECONDS -- PROGRAM [ARGS...]
//
// Prints "visible_ms=N rss_kb=N". The display is polled every millisecond:
// the probe walks the root's children and, for frames, their children, and
// looks for a viewable window whose _NET_WM_PID is the program's and whose
// WM_NAME is TITLE.

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Probe {
    xcb_connection_t* c;
    xcb_window_t root;
    xcb_atom_t pidAtom;
    std::string title;
    pid_t pid;

    bool matches(xcb_window_t w) {
        auto attrCookie = xcb_get_window_attributes(c, w);
        auto pidCookie = xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
        auto nameCookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256);
        Reply<xcb_get_window_attributes_reply_t> attr(
            xcb_get_window_attributes_reply(c, attrCookie, nullptr), &std::free);
        Reply<xcb_get_property_reply_t> pidReply(xcb_get_property_reply(c, pidCookie, nullptr),
                                                 &std::free);
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(c, nameCookie, nullptr),
                                             &std::free);
        if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE || !pidReply || !name)
            return false;
        if (xcb_get_property_value_length(pidReply.get()) != 4 ||
            *static_cast<uint32_t*>(xcb_get_property_value(pidReply.get())) != uint32_t(pid))
            return false;
        const std::string text(static_cast<const char*>(xcb_get_property_value(name.get())),
                               xcb_get_property_value_length(name.get()));
        return text == title;
    }

    bool found(xcb_window_t parent, int depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr), &std::free);
        if (!tree)
            return false;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        const int n = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < n; ++i) {
            if (matches(kids[i]) || (depth < 2 && found(kids[i], depth + 1)))
                return true;
        }
        return false;
    }
};

long rssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: %s TITLE SETTLE_SECONDS -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const int settle = std::atoi(argv[2]);
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 2;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&it);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    Probe probe{c, it.data->root, atom(c, "_NET_WM_PID"), title, pid};
    double visibleMs = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        if (probe.found(probe.root, 0)) {
            visibleMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "startup_probe: the program ended before its window showed\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const long rss = rssKb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    if (visibleMs < 0) {
        std::fprintf(stderr, "startup_probe: no window \"%s\" within 20 s\n", title.c_str());
        return 1;
    }
    std::printf("visible_ms=%.1f rss_kb=%ld\n", visibleMs, rss);
    return 0;
}
