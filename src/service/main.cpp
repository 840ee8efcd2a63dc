// zorbel-controld: the enforcement service on the system bus.

#include "accounts/dump_file.h"
#include "control_service.h"
#include "journal.h"
#include "options.h"
#include "storage/store_backend.h"
#include "storage/store_open.h"
#include "system/quit_signals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>

#include <systemd/sd-daemon.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
enum Exit { Ok = 0, Failure = 1, Usage = 2 };

// systemd's watchdog, when the unit has one: a sign of life every half of
// its time.
void start_watchdog(QCoreApplication& app) {
    uint64_t usec = 0;
    // A result of zero or less means that no watchdog is set for this process or that the query
    // failed; no timer is made then.
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return;
    auto* timer = new QTimer(&app);
    // Microseconds over 2000 is half the time in milliseconds: 30,000,000 gives 15000. It is at
    // least 1, as an interval of 0 would fire on every turn of the event loop.
    timer->setInterval(int(std::max<uint64_t>(usec / 2000, 1)));
    // Sent from the event loop, so a loop that hangs also stops the signs of life.
    QObject::connect(timer, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
    timer->start();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    zc::start_logging(zc::LogAs::Controld);
    QStringList args = app.arguments();
    args.removeFirst();
    const zc::ServiceOptions options = zc::parse_service_options(args);
    if (!options.error.isEmpty()) {
        qCCritical(zc::lcProgram, "%s", qUtf8Printable(options.error));
        std::fprintf(stderr, "%s\n", zc::kServiceUsage);
        return Usage;
    }
    if (options.help) {
        std::printf("%s\n", zc::kServiceUsage);
        return Ok;
    }
    if (options.version) {
        std::printf("%s\n", zc::kServiceVersion);
        return Ok;
    }
    // A terminating signal ends the event loop, so the store closes cleanly.
    zc::quit_on_termination_signals();

    // The state folder is the service's alone (systemd makes it 0700 too).
    const QByteArray state = QFile::encodeName(options.state);
    if (::mkdir(state.constData(), 0700) != 0 && errno != EEXIST) {
        qCCritical(zc::lcProgram, "cannot make the state folder %s: %s", state.constData(),
                   std::strerror(errno));
        return Failure;
    }
    // The log folder, which systemd makes (LogsDirectory=): readable by the
    // desktops' log viewers, written by the service alone.
    const QByteArray logs = QFile::encodeName(options.logs);
    if (::mkdir(logs.constData(), 0755) == 0)
        ::chmod(logs.constData(), 0755); // whatever the umask
    else if (errno != EEXIST)
        zc::journal(u"cannot make the log folder %1: %2; no log line can be written"_s.arg(
            options.logs, QString::fromLocal8Bit(std::strerror(errno))));
    zc::OpenedStore opened = zc::open_store(options.store, options.seat);
    if (!opened.store) {
        zc::journal(opened.error);
        return Failure;
    }
    // No deletion of the service's runs yet: a scratch file in its state
    // folder is a killed deletion's, which the store has undone.
    zc::remove_leftover_dump(options.state);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        zc::journal(u"cannot reach the system bus: %1"_s.arg(bus.lastError().message()));
        return Failure;
    }
    zc::ControlService service(bus, *opened.store, options, zc::service_timing());
    if (!service.start())
        return Failure;
    zc::journal(u"serving the store %1 as the seat %2; log files only in %3"_s.arg(
        opened.store->location(), options.seat, options.logs));
    start_watchdog(app);
    if (zc::termination_requested())
        return Ok;
    return app.exec();
}
