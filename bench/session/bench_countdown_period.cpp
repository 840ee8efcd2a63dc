// The period the countdown timer really delivers, on the real clock: the
// timer of the session's engine, as its constructor sets it up, over a few
// ticks. It
// runs for minutes, not seconds, so it is not one of the tests.
//
//   build/bench/session/bench_countdown_period
//
// Rows: the timer at 20335 ms (above 20 s, where a coarse timer is rounded
// to whole seconds, so the same fault shows in a third of the time) and at
// the real 65335 ms. period_ms is the mean delivered period; error_ms the
// mean difference from the interval (a coarse timer is early: -335 ms at
// 65335). Linux lets a wait end up to 0.1 % of its length late, so the
// target is a tick never early and at most 0.1 % late (65 ms at 65335).
// Measured here: +8.6 ms at 20335, +30.9 ms at 65335; a coarse timer gave
// -136 ms at 20335.

#include "activity/activity_log.h"
#include "control/session_engine.h"
#include "state/app_state.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTicks = 2;

void BM_CountdownPeriod(benchmark::State& state) {
    const int interval = int(state.range(0));
    zc::FakeClock clock;
    zc::FakeWindowList windows;
    zc::FakeKeyLock keys;
    zc::FileActivityLog log{clock};
    zc::AppState app;
    app.services.clock = &clock;
    app.services.log = &log;
    app.services.windows = &windows;
    app.services.keyLock = &keys;
    // A session far from its end, logging nothing: each tick only counts.
    app.session.countdown = u"1000000"_s;
    zc::SessionEngine engine(app);
    QTimer& timer = engine.tick_timer();
    timer.setInterval(interval);

    double periodMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer elapsed;
        int ticks = 0;
        const auto tick = QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            if (++ticks == kTicks)
                loop.quit();
        });
        elapsed.start();
        timer.start();
        loop.exec();
        const qint64 ns = elapsed.nsecsElapsed();
        timer.stop();
        QObject::disconnect(tick);
        periodMs = double(ns) / 1e6 / kTicks;
        state.SetIterationTime(double(ns) / 1e9);
    }
    state.counters["period_ms"] = periodMs;
    state.counters["error_ms"] = periodMs - interval;
    state.counters["timer_precise"] = timer.timerType() == Qt::PreciseTimer ? 1 : 0;
}
BENCHMARK(BM_CountdownPeriod)
    ->Arg(20335)
    ->Arg(zc::SessionEngine::kTickMs)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
