// The monitor's bookkeeping for one tick (sample, then clean-up of closed
// titles) with 5,000 window titles from the fake list: no X server involved.
//
//   build/bench/activity/bench_app_monitor
// Target: at most 2 ms a tick.

#include "activity/activity_log.h"
#include "activity/app_monitor.h"
#include "state/app_state.h"
#include "support/fakes.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTitles = 5000;

QStringList many_titles() {
    QStringList out;
    for (int i = 0; i < kTitles; ++i) {
        if (i % 50 == 0)
            out.append(u"OleRpcNotify0x%1"_s.arg(i, 8, 16, QChar(u'0')));
        else if (i % 50 == 1)
            out.append(u"Program Manager"_s);
        else
            out.append(u"Application %1 - Document %2.txt"_s.arg(i).arg(i * 7));
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    zc::FakeWindowList windows;
    zc::FakeClock clock;
    zc::SessionState session;
    zc::FileActivityLog log{clock};
    zc::AppMonitor monitor{windows};

    Fixture() {
        session.logon_name = u"fred"_s;
        session.lname = dir.filePath(u"fred.log"_s);
        windows.current = many_titles();
        tick(); // every title is known from here on
    }
    void tick() {
        monitor.ShowRunningTasks(session, log);
        monitor.find_dead_apps();
    }
};

// Nothing opened or closed: the usual tick.
void BM_TickSteady5000Titles(benchmark::State& state) {
    Fixture f;
    for (auto _ : state)
        f.tick();
    benchmark::DoNotOptimize(f.monitor.known_titles());
}
BENCHMARK(BM_TickSteady5000Titles)->Unit(benchmark::kMillisecond);

// One application closed and another started at every tick: the known list
// is rebuilt and one line is written.
void BM_TickOneClosedOneStarted5000Titles(benchmark::State& state) {
    Fixture f;
    bool flip = false;
    for (auto _ : state) {
        f.windows.current.last() = flip ? u"Editor - a.txt"_s : u"Editor - b.txt"_s;
        flip = !flip;
        f.tick();
    }
    benchmark::DoNotOptimize(f.monitor.known_titles());
}
BENCHMARK(BM_TickOneClosedOneStarted5000Titles)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
