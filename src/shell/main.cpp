#include "accounts/account_engine.h"
#include "accounts/dump_file.h"
#include "activity/activity_log.h"
#include "control/local_authority.h"
#include "desktop/real_services.h"
#include "logging/logging.h"
#include "platform/messages.h"
#include "remote/bus_calls.h"
#include "remote/remote_administration.h"
#include "remote/service_activity_log.h"
#include "remote/service_authority.h"
#include "session/session_control.h"
#include "session/store_wait.h"
#include "shell/frmmain.h"
#include "state/app_state.h"
#include "storage/sqlite_store.h"
#include "storage/store_open.h"
#include "store/settings_store.h"
#include "system/control_config.h"
#include "system/process_lock.h"
#include "system/quit_signals.h"
#include "system/seat.h"
#include "system/xdg_autostart.h"
#include "x11/xcb_key_lock.h"
#include "x11/xcb_window_list.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const char* const kUsage =
    "Usage: tarnvex [--store FILE|URI] [--seat NAME]\n"
    "       tarnvex --copy-store SOURCE TARGET\n"
    "\n"
    "Zorbel Control: logon screen, time allowances and activity log for a shared\n"
    "desktop computer. Without accounts in its store the program starts as an\n"
    "administrator with its icon in the notification area; with accounts it starts\n"
    "at the logon screen.\n"
    "\n"
    "Where the service zorbel-controld is installed (org.zorbel.Control1 on the\n"
    "system bus) and no store is named, the program is its client: the service\n"
    "keeps the store, decides the logons and counts the time. A desktop account\n"
    "that the service's configuration names cannot name a store of its own.\n"
    "\n"
    "  --store FILE  use the settings store FILE (also: the ZORBEL_STORE variable)\n"
    "  --store URI   use the store in a PostgreSQL database, named by a connection URI\n"
    "                postgresql://[user@]host[:port]/database[?sslmode=...] without a\n"
    "                password: libpq takes it from ~/.pgpass (or PGPASSFILE)\n"
    "  --seat NAME   this seat's name in a room of machines on one store (also: the\n"
    "                ZORBEL_SEAT variable; by default host name/logind seat)\n"
    "  --copy-store SOURCE TARGET\n"
    "                copy every key and value of the store SOURCE into the empty store\n"
    "                TARGET (each a file or a URI), then exit\n"
    "  --help        show this text, the mode, the store in use and the seat, then exit\n"
    "  --version     show the version, then exit\n";

enum Exit { Ok = 0, Failure = 1, Usage = 2, NoDisplay = 3 };

// The program needs an X11 display (under Wayland, XWayland's). Qt would
// abort without one; say plainly what is missing instead.
bool checkDisplay(bool quiet = false) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true; // a platform chosen on purpose (the tests' offscreen one)
    if (quiet && qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qCCritical(zc::lcProgram, "this Wayland session has no XWayland (DISPLAY is not set); "
                                      "the program needs an X11 display.");
        else
            qCCritical(zc::lcProgram, "no X display (DISPLAY is not set); start the program in an "
                                      "X11 desktop session, or see README.md to try it under "
                                      "Xvfb.");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (!ok) {
        if (!quiet)
            qCCritical(zc::lcProgram, "cannot connect to the X display \"%s\".",
                       qgetenv("DISPLAY").constData());
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Whether a message box would be seen by anyone: an X display that can be
// reached, not one of Qt's invisible platforms.
bool hasVisibleDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return checkDisplay(/*quiet=*/true);
}

// Everything the windows work from, made once the store is open (one
// process) or the service has taken this program as the client of its
// desktop session. The windows see the same services either way: with the
// service, it decides the logons, counts the time, performs the
// administration and writes the log lines; otherwise the program does all
// of it itself, with the same decisions.
struct Program {
    // One process: a store of its own and the administration's engine on
    // it; the program appends the log lines to the files itself.
    Program(zc::StoreBackend& backend, zc::KeyLock& keys, const QStringList& autorunArgs,
            const QString& seat)
        : Program(keys, autorunArgs, seat) {
        store = std::make_unique<zc::SettingsStore>(backend);
        state.services.store = store.get();
        engine = std::make_unique<zc::AccountEngine>(state);
        state.services.admin = engine.get();
        log = std::make_unique<zc::FileActivityLog>(*state.services.clock);
        state.services.log = log.get();
        auto local = std::make_unique<zc::LocalSessionAuthority>(state);
        // The live administration acts on this seat's session through its engine.
        engine->follow(*local);
        authority = std::move(local);
        state.services.authority = authority.get();
    }
    // The service's client: no store here. The administration is the
    // service's, and so are the log lines.
    Program(zc::KeyLock& keys, const QString& seat, zc::RemoteSession& service,
            zc::Administration& admin)
        : Program(keys, QStringList{}, seat) {
        state.services.admin = &admin;
        log = std::make_unique<zc::ServiceActivityLog>(service);
        state.services.log = log.get();
        authority = std::make_unique<zc::ServiceSessionAuthority>(service);
        state.services.authority = authority.get();
    }

    zc::RealServices real;
    std::unique_ptr<zc::WindowList> windows;
    zc::XdgAutostart autostart;
    std::unique_ptr<zc::SettingsStore> store;
    std::unique_ptr<zc::AccountEngine> engine;
    std::unique_ptr<zc::ActivityLog> log;
    zc::AppState state;
    std::unique_ptr<zc::SessionAuthority> authority;
    std::unique_ptr<zc::frmmain> window;

private:
    Program(zc::KeyLock& keys, const QStringList& autorunArgs, const QString& seat)
        : real(keys)
        , windows(zc::make_window_list())
        , autostart(autorunArgs) {
        state.services = real.services();
        state.services.windows = windows.get();
        state.services.autostart = &autostart;
        state.seat = seat;
    }
};

// The application of the program's windows.
void setUp(QApplication& app) {
    app.setDesktopFileName(u"zorbel-control"_s);
    // The program lives in the notification area: closing its windows never
    // ends it.
    app.setQuitOnLastWindowClosed(false);
    zc::quit_on_termination_signals();
}

// The program's start when nothing stands in its way (why is empty), then
// its event loop. Else the seat stays locked, with why on the screen, and
// attempt is tried again until it gives the empty text; start runs then.
// Said on stderr once the program can be ended cleanly, so that whoever
// reads the line may stop it at once.
int startOrWait(zc::KeyLock& keys, const QString& why, const std::function<QString()>& attempt,
                const std::function<void()>& start) {
    std::unique_ptr<zc::StoreWait> wait;
    if (why.isEmpty()) {
        start();
    } else {
        qCWarning(zc::lcProgram, "%s; the seat stays locked, trying again every %d s",
                  qUtf8Printable(why), zc::StoreWait::kRetryMs / 1000);
        wait = std::make_unique<zc::StoreWait>(keys, attempt, start);
        wait->lock(why);
    }
    if (zc::termination_requested())
        return Ok;
    return QApplication::exec();
}

// The client of the service: the service keeps the store, decides the
// logons and counts the time; this program shows the windows. It never
// opens a store of its own: while the service does not answer, the seat
// stays locked and the service is asked again.
int run_client(int argc, char** argv, const QString& seat) {
    if (!checkDisplay())
        return NoDisplay;
    QApplication app(argc, argv);
    setUp(app);
    auto keys = zc::make_key_lock();
    const QDBusConnection bus = QDBusConnection::systemBus();
    const std::unique_ptr<zc::ServiceCalls> calls = zc::make_bus_calls(bus);
    const std::unique_ptr<zc::RemoteSession> remote = zc::make_bus_session(bus);
    zc::RemoteAdministration admin(*calls);
    std::unique_ptr<Program> program;
    auto start = [&] {
        program = std::make_unique<Program>(*keys, seat, *remote, admin);
        program->window = std::make_unique<zc::frmmain>(program->state);
        program->window->Form_Load();
    };
    // The empty text once the service has taken this program as the client
    // of its desktop session, else why not.
    auto attempt = [&]() -> QString {
        const zc::Reply<int> attached = remote->attach();
        return attached ? QString()
                        : u"The Zorbel Control service does not answer: %1"_s.arg(attached.error);
    };
    return startOrWait(*keys, attempt(), attempt, start);
}

// The desktop account this program runs as, from the system's user table
// (not from $USER, which the user sets).
QString accountName() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

} // namespace

int main(int argc, char** argv) {
    zc::start_logging(zc::LogAs::Control);
    QString storePath = qEnvironmentVariable("ZORBEL_STORE");
    QString seatGiven = qEnvironmentVariable("ZORBEL_SEAT");
    QStringList copy; // --copy-store SOURCE TARGET
    bool help = false;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == u"--help" || a == u"-h") {
            help = true;
        } else if (a == u"--version") {
            std::printf("tarnvex %s\n", ZC_VERSION);
            return Ok;
        } else if (a == u"--store" && i + 1 < argc) {
            storePath = QString::fromLocal8Bit(argv[++i]);
        } else if (a.startsWith(u"--store=")) {
            storePath = a.mid(8);
        } else if (a == u"--seat" && i + 1 < argc) {
            seatGiven = QString::fromLocal8Bit(argv[++i]);
        } else if (a.startsWith(u"--seat=")) {
            seatGiven = a.mid(7);
        } else if (a == u"--copy-store" && i + 2 < argc) {
            copy = {QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2])};
            i += 2;
        } else {
            qCCritical(zc::lcProgram, "unknown argument %s", argv[i]);
            std::fprintf(stderr, "\n%s", kUsage);
            return Usage;
        }
    }
    // A store named by --store or ZORBEL_STORE goes into the autostart entry,
    // so that the program started at the next login runs on it too.
    const bool storeNamed = !storePath.isEmpty();
    // The accounts the service controls never choose their own store; nor
    // does any other once the service is installed and no store is named.
    const QString account = accountName();
    const QString config = zc::control_config_path();
    const bool controlled = !account.isEmpty() && zc::controlled_accounts(config).contains(account);
    if (controlled && storeNamed) {
        qCCritical(zc::lcProgram,
                   "the desktop account %s is controlled by the Zorbel Control service (%s names "
                   "it): it cannot use a store of its own (--store, ZORBEL_STORE)",
                   qUtf8Printable(account), qUtf8Printable(config));
        return Usage;
    }
    const bool client = !storeNamed && copy.isEmpty() && (controlled || zc::service_installed());
    // Without a display the program cannot run: it makes no store folder,
    // no store and no tables on a server for nothing.
    const bool runs = !help && copy.isEmpty() && !client;
    const bool display = runs && checkDisplay(/*quiet=*/true);
    if (!storeNamed && !client)
        storePath =
            zc::default_store_path(display ? zc::StoreFolder::Create : zc::StoreFolder::Look);
    const QString seat = zc::seat_name(seatGiven);
    if (help) {
        if (client) {
            std::printf("%s\nMode: client of the service org.zorbel.Control1 on the system bus, "
                        "which keeps the store\nSeat: %s\n",
                        kUsage, qPrintable(seat));
            return Ok;
        }
        // Never a password: a URI that carries one is refused, not shown.
        const QString refusal = zc::store_name_refusal(storePath);
        std::printf("%s\nMode: one process, with a store of its own\nStore in use: %s\nSeat: %s\n",
                    kUsage, qPrintable(refusal.isEmpty() ? storePath : u"none: "_s + refusal),
                    qPrintable(seat));
        return Ok;
    }
    if (!copy.isEmpty()) {
        const zc::CopyOutcome copied = zc::copy_store(copy[0], copy[1], seat);
        if (copied.ok)
            std::printf("tarnvex: %s\n", qPrintable(copied.summary));
        else
            qCCritical(zc::lcProgram, "%s", qUtf8Printable(copied.summary));
        return copied.ok ? Ok : Failure;
    }
    if (client)
        return run_client(argc, argv, seat);
    if (!display && (zc::is_server_store(storePath) || !QFileInfo::exists(storePath))) {
        checkDisplay();
        return NoDisplay;
    }
    // The store first: a store file that cannot be used is reported even
    // where there is no display to show a message on.
    auto opened = zc::open_store(storePath, seat);
    // One program a store (for a store on a server, one a seat): a second
    // one would put up a second logon screen and keep its own count of the
    // same account's minutes. The lock goes with the process, however it
    // ends.
    zc::ProcessLock running(zc::store_lock_path(storePath, seat));
    const QString runningAlready =
        u"Zorbel Control is running already with the store %1."_s.arg(storePath);
    // The empty text once the lock is held, else why not. The lock file is
    // one of the store's side files: as private.
    auto takeLock = [&]() -> QString {
        switch (running.tryLock()) {
        case zc::ProcessLock::Taken::Yes:
            return {};
        case zc::ProcessLock::Taken::HeldElsewhere:
            return runningAlready;
        case zc::ProcessLock::Taken::Failed:
            break;
        }
        return u"Cannot create the lock file %1"_s.arg(running.fileName());
    };
    const bool canPass = opened.canPass;
    QString unusable = opened.store ? takeLock() : opened.error;
    // A later try, while the seat waits: the store, then the lock.
    auto attempt = [&]() -> QString {
        if (!opened.store)
            opened = zc::open_store(storePath, seat);
        return opened.store ? takeLock() : opened.error;
    };
    // A file that is no store, a store that cannot be made, or another copy
    // of this program on the store: a set-up to correct, reported and left.
    // The other copy keeps the seat locked itself.
    if (!unusable.isEmpty() && (!canPass || unusable == runningAlready)) {
        qCCritical(zc::lcProgram, "%s", qUtf8Printable(unusable));
        if (hasVisibleDisplay()) {
            QApplication app(argc, argv);
            zc::QtMessageService().show(unusable, zc::mb::IconStop | zc::mb::SystemModal,
                                        u"Zorbel Control"_s);
        }
        return Failure;
    }
    if (!checkDisplay()) {
        if (!unusable.isEmpty())
            qCCritical(zc::lcProgram, "%s", qUtf8Printable(unusable));
        return NoDisplay;
    }

    QApplication app(argc, argv);
    setUp(app);
    auto keys = zc::make_key_lock();

    std::unique_ptr<Program> program;
    auto start = [&] {
        // No deletion of this program runs now: a scratch file left beside
        // the store is a killed deletion's, which the store has undone.
        zc::remove_leftover_dump(opened.store->scratchFolder());
        // The program started at the next login uses the same store (a URI
        // as given: one that carries a password never gets this far).
        const QString named =
            zc::is_server_store(storePath) ? storePath : QFileInfo(storePath).absoluteFilePath();
        const QStringList autorunArgs =
            storeNamed ? QStringList{u"--store"_s, named} : QStringList{};
        program = std::make_unique<Program>(*opened.store, *keys, autorunArgs, seat);
        program->window = std::make_unique<zc::frmmain>(program->state);
        program->window->Form_Load();
    };

    // A store that exists and cannot be used now, for a reason that can
    // pass: the seat stays locked, and the store is tried again.
    return startOrWait(*keys, unusable, attempt, start);
}
