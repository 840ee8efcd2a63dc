// Measures how long a program takes from its exec to a window with a given
// title being mapped and viewable on the X display, and its resident memory
// some seconds later.
//
//   startup_probe TITLE SETTLE_SECONDS -- PROGRAM [ARGS...]
//
// Prints "visible_ms=N rss_kb=N". The time is taken when the X server's map
// event for the window arrives (see bench/support/map_watch.h): the window of
// the program's _NET_WM_PID with WM_NAME TITLE, viewable in its frame.

#include "map_watch.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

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
    using zc::bench::MapWatch;
    if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
        std::fprintf(stderr, "usage: %s TITLE SETTLE_SECONDS -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> title{argv[1]};
    const int settle = std::atoi(argv[2]);
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 2;
    }

    const auto start = MapWatch::Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    bool ended = false;
    const auto found = watch.next(title, unsigned(pid), start + std::chrono::seconds(20), [&] {
        int status = 0;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        return !ended;
    });
    if (ended) {
        std::fprintf(stderr, "startup_probe: the program ended before its window showed\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const long rss = rssKb(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!found) {
        std::fprintf(stderr, "startup_probe: no window \"%s\" within 20 s\n", argv[1]);
        return 1;
    }
    std::printf("visible_ms=%.1f rss_kb=%ld\n",
                std::chrono::duration<double, std::milli>(found->at - start).count(), rss);
    return 0;
}
