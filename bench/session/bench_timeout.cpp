// The time-out that brings the logon screen back: from the countdown's tick
// at zero (time-out action "logon screen", a counted account of a store of
// 2,000 accounts) to the logon window mapped on the X server, beside its
// yardstick: a bare Qt timer handler that shows a black backdrop and a
// dialog with the same window flags.
//
// The time ends when the server's map event for the window arrives, read by
// a thread on its own X connection; it does not matter whether the tick
// shows the window itself or leaves that to a later event. The window is
// then closed the way the program closes it, outside the time.
//
// Needs an X server with a window manager; the test wrapper provides both:
//   tests/support/run-with-x.sh build/bench/session/bench_timeout
// The repetitions of the two run interleaved in random order.
// Target: at most 1.1 x the yardstick.

#include "accounts/account_engine.h"
#include "bare_windows.h"
#include "bench_store.h"
#include "map_watch.h"

#include "activity/activity_log.h"
#include "control/local_authority.h"
#include "platform/clock.h"
#include "session/session_control.h"
#include "state/app_state.h"
#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/fakes.h"
#include "x11/xcb_key_lock.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace zc;
using bench::MapWatch;

namespace {

constexpr int kAccounts = 2000;
const QString kLogonTitle = u"Zorbel Control Logon Screen"_s;
const QString kBareTitle = u"Bare Qt Dialog"_s;

// The program's session logic on a real store and the real X key lock; the
// services a time-out to the logon screen does not reach are fakes.
struct Program {
    QTemporaryDir dir;
    std::unique_ptr<SqliteStoreBackend> backend;
    std::unique_ptr<SettingsStore> store;
    SystemClock clock;
    FakeMessages messages;
    FakeFileDialog files;
    FakeSound sound;
    FakeTextEditor editor;
    FakePower power;
    FakeWindowList windows;
    std::unique_ptr<KeyLock> keyLock = make_key_lock();
    FileActivityLog log{clock};
    AppState app;
    AccountEngine admin{app};
    std::unique_ptr<LocalSessionAuthority> authority;
    std::unique_ptr<SessionControl> session;

    Program() {
        auto opened = SqliteStoreBackend::open(dir.filePath(u"store.db"_s));
        if (!opened.store)
            qFatal("cannot open the store: %s", qPrintable(opened.error));
        backend = std::move(opened.store);
        store = std::make_unique<SettingsStore>(*backend);
        if (!bench::write_bench_store(*store, kAccounts) ||
            !store->put(key::ProductKey, val::Timeout, u"3"_s) ||
            !store->put(key::ProductKey, val::lfile, dir.filePath(u"global.log"_s)))
            qFatal("cannot write the store");
        app.services.store = store.get();
        app.services.clock = &clock;
        app.services.messages = &messages;
        app.services.files = &files;
        app.services.sound = &sound;
        app.services.editor = &editor;
        app.services.power = &power;
        app.services.keyLock = keyLock.get();
        app.services.windows = &windows;
        app.services.log = &log;
        app.services.admin = &admin;
        authority = std::make_unique<LocalSessionAuthority>(app);
        app.services.authority = authority.get();
        session = std::make_unique<SessionControl>(app);
    }

    // The state a logon of account 1 leaves, its count at zero.
    void log_on_with_no_time_left() {
        SessionState& s = app.session;
        const QString account = key::user(1);
        const auto mine = [&](const QString& name) { return store->value(account, name); };
        const auto global = [&](const QString& name) {
            return store->value(key::ProductKey, name);
        };
        s.session_user = u"1"_s;
        s.logon_name = mine(val::logid);
        s.timeleft = u"1"_s;
        s.lname = dir.filePath(u"user1.log"_s);
        s.lonoff = mine(val::lonoff);
        s.apps = mine(val::apps);
        s.lastres = mine(val::lastres);
        s.used = mine(val::used);
        s.rights = mine(val::rights);
        s.wavof = mine(val::wavof);
        s.wavfilename = mine(val::wavfilename);
        s.lfile = global(val::lfile);
        s.llog = global(val::llog);
        s.ltmessage = global(val::ltmessage);
        s.lttmessage = global(val::lttmessage);
        s.ttout = global(val::ttout);
        s.cmuser = global(val::cmuser);
        s.muser = global(val::muser);
        s.ctimeout = global(val::ctimeout);
        s.pwwav = global(val::pwwav);
        s.pwwavfile = global(val::pwwavfile);
        s.countdown_started = true;
        s.countdown = u"0"_s;
        authority->engine().resume();
    }
};

Program* program = nullptr;

// The watch thread's findings, handed to the main thread's event loop.
struct Round {
    QString title;
    MapWatch::Clock::time_point start;
    std::optional<MapWatch::Clock::time_point> mapped;
    QEventLoop* waiting = nullptr;
};
Round current;

void on_mapped(const MapWatch::Found& found) {
    if (QString::fromStdString(found.name) != current.title || found.at < current.start ||
        current.mapped)
        return;
    current.mapped = found.at;
    if (current.waiting)
        current.waiting->quit();
    // Closed as the program closes it, which ends its modal loop.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == current.title)
            w->close();
}

// One round: the handler is called, and the time runs until the window
// titled `title` is mapped. Then every window of the round is let go.
std::optional<double> run_round(const QString& title, const std::function<void()>& handler) {
    current = Round{title, MapWatch::Clock::now(), std::nullopt, nullptr};
    handler();
    if (!current.mapped) {
        QEventLoop loop;
        current.waiting = &loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        current.waiting = nullptr;
    }
    for (int i = 0; i < 500; ++i) {
        bool open = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            open = open || w->isVisible();
        if (!open)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // The window manager lets the closed windows go before the next round.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    if (!current.mapped)
        return std::nullopt;
    return std::chrono::duration<double>(*current.mapped - current.start).count();
}

void timeout_tick() {
    program->log_on_with_no_time_left();
    program->authority->engine().tick_Timer();
}

void bare_timer_handler() {
    bench::BareBackdrop backdrop;
    backdrop.show();
    bench::BareDialog dialog(kBareTitle);
    dialog.exec();
}

void measure(benchmark::State& state, const QString& title, void (*handler)()) {
    for (auto _ : state) {
        const auto seconds = run_round(title, handler);
        if (!seconds) {
            state.SkipWithError("the window was not mapped within 10 s");
            break;
        }
        state.SetIterationTime(*seconds);
    }
}

void BM_timeout_to_logon_mapped(benchmark::State& state) {
    measure(state, kLogonTitle, timeout_tick);
}
BENCHMARK(BM_timeout_to_logon_mapped)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(10);

void BM_bare_timer_to_dialog_mapped(benchmark::State& state) {
    measure(state, kBareTitle, bare_timer_handler);
}
BENCHMARK(BM_bare_timer_to_dialog_mapped)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(10);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_timeout needs an X server: run it through "
                             "tests/support/run-with-x.sh\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "bench_timeout: no X display\n");
        return 1;
    }
    std::atomic<bool> stop = false;
    std::thread watcher([&] {
        const std::vector<std::string> names{kLogonTitle.toStdString(), kBareTitle.toStdString()};
        while (!stop) {
            const auto found =
                watch.next(names, unsigned(getpid()),
                           MapWatch::Clock::now() + std::chrono::seconds(1), [&] { return !stop; });
            if (found)
                QMetaObject::invokeMethod(
                    qApp, [f = *found] { on_mapped(f); }, Qt::QueuedConnection);
        }
    });

    Program p;
    program = &p;
    // One round of each first, out of the figures: the first windows of a
    // process load fonts, styles and the window manager's frames.
    run_round(kBareTitle, bare_timer_handler);
    run_round(kLogonTitle, timeout_tick);

    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::strstr(argv[i], "random_interleaving") != nullptr;
    if (!given)
        args.push_back(interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stop = true;
    watcher.join();
    program = nullptr;
    return 0;
}
