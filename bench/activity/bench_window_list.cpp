// One sample of the X window list with 500 application windows open, each
// framed by the window manager.
//
// Needs an X server with a window manager; the test wrapper provides both:
//   tests/support/run-with-x.sh build/bench/activity/bench_window_list
// Target: at most 10 ms a sample.

#include "support/x_client.h"
#include "x11/xcb_window_list.h"

#include <QGuiApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWindows = 500;

// Opens the windows as another program would, a third of them named by
// _NET_WM_NAME, a third by a Latin-1 WM_NAME and a third by a COMPOUND_TEXT
// WM_NAME, and waits until the manager has framed every one.
bool open_windows(zc::test::OtherClient& other) {
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < kWindows; ++i) {
        const xcb_window_t w = other.create();
        const QByteArray title = "Application " + QByteArray::number(i) + " - Document";
        switch (i % 3) {
        case 0:
            other.setProperty(w, "_NET_WM_NAME", "UTF8_STRING", title + " \xe2\x82\xac");
            other.setProperty(w, "WM_NAME", "STRING", title);
            break;
        case 1:
            other.setProperty(w, "WM_NAME", "STRING", title + " \xfc");
            break;
        default:
            other.setProperty(w, "WM_NAME", "COMPOUND_TEXT", title + " \x1b-F\xe1");
            break;
        }
        other.keepPlace(w);
        other.map(w);
        windows.push_back(w);
    }
    other.flush();
    for (int wait = 0; wait < 600; ++wait) {
        bool all = true;
        for (xcb_window_t w : windows)
            if (!other.framed(w)) {
                all = false;
                break;
            }
        if (all)
            return true;
        QThread::msleep(100);
    }
    return false;
}

std::unique_ptr<zc::WindowList> list;

void BM_XSample500Windows(benchmark::State& state) {
    qsizetype titles = 0;
    for (auto _ : state) {
        const QStringList sample = list->titles();
        titles = sample.size();
        benchmark::DoNotOptimize(sample);
    }
    state.counters["top-level windows"] = double(titles);
}
BENCHMARK(BM_XSample500Windows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_window_list needs an X server: run it through "
                             "tests/support/run-with-x.sh\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    list = zc::make_window_list();
    zc::test::OtherClient other;
    if (!other.ok() || !open_windows(other)) {
        std::fprintf(stderr, "could not open %d framed windows\n", kWindows);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    list.reset();
    return 0;
}
