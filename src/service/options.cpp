#include "options.h"

#include "system/seat.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace zc {

const char* const kServiceUsage =
    "Usage: zorbel-controld [--store FILE] [--config FILE] [--state DIR] [--logs DIR]\n"
    "The enforcement service of Zorbel Control on the system bus (org.zorbel.Control1):\n"
    "it owns the store, checks the passwords and counts the time of every controlled\n"
    "desktop session.\n"
    "  --store FILE   the store (default: store= of the configuration, or STATE/store.db)\n"
    "  --config FILE  the configuration (default: /etc/zorbel-control/controld.conf)\n"
    "  --state DIR    the state folder (default: $STATE_DIRECTORY or /var/lib/zorbel-control)\n"
    "  --logs DIR     the folder of the log files, the only place the service writes them\n"
    "                 (default: $LOGS_DIRECTORY or /var/log/zorbel-control)\n"
    "  --help         this text\n"
    "  --version      the version";

ServiceOptions parse_service_options(const QStringList& args) {
    ServiceOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--help" || a == u"-h") {
            o.help = true;
            continue;
        }
        if (a == u"--version") {
            o.version = true;
            continue;
        }
        QString* target = a == u"--store"    ? &o.store
                          : a == u"--config" ? &o.config
                          : a == u"--state"  ? &o.state
                          : a == u"--logs"   ? &o.logs
                                             : nullptr;
        if (!target) {
            o.error = u"unknown option %1"_s.arg(a);
            return o;
        }
        if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
            o.error = u"%1 needs a value"_s.arg(a);
            return o;
        }
        *target = args[++i];
    }
    if (o.state.isEmpty()) {
        // systemd gives every StateDirectory, separated by colons.
        const QString given = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
        o.state = given.isEmpty() ? u"/var/lib/zorbel-control"_s : given;
    }
    if (o.logs.isEmpty()) {
        const QString given = qEnvironmentVariable("LOGS_DIRECTORY").section(u':', 0, 0);
        o.logs = given.isEmpty() ? u"/var/log/zorbel-control"_s : given;
    }
    // Log paths are compared with it as text.
    o.logs = QDir::cleanPath(QDir(o.logs).absolutePath());
    if (o.config.isEmpty())
        o.config = QString::fromLatin1(kControlConfigPath);
    // Root's file decides, not the environment the service was started in.
    const ControlPlace place = control_place(o.config);
    if (o.store.isEmpty())
        o.store = place.store;
    if (o.store.isEmpty())
        o.store = QDir(o.state).filePath(u"store.db"_s);
    o.seat = seat_name(place.seat, u"seat0"_s);
    return o;
}

namespace {
// Unset, non-numeric, zero and negative values give the fallback: "250" gives 250, while "2s" and
// "-5" do not count.
int env_ms(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}
} // namespace

ServiceTiming service_timing() {
    ServiceTiming t;
    t.tickMs = env_ms("ZORBEL_CONTROLD_TICK_MS", t.tickMs);
    t.clientGraceMs = env_ms("ZORBEL_CONTROLD_CLIENT_GRACE_MS", t.clientGraceMs);
    t.sessionStartMs = env_ms("ZORBEL_CONTROLD_SESSION_START_MS", t.sessionStartMs);
    t.terminateWaitMs = env_ms("ZORBEL_CONTROLD_TERMINATE_WAIT_MS", t.terminateWaitMs);
    t.actionWaitMs = env_ms("ZORBEL_CONTROLD_ACTION_WAIT_MS", t.actionWaitMs);
    t.wrongDelayMs = env_ms("ZORBEL_CONTROLD_WRONG_DELAY_MS", t.wrongDelayMs);
    t.pingMs = env_ms("ZORBEL_CONTROLD_PING_MS", t.pingMs);
    t.pingTimeoutMs = env_ms("ZORBEL_CONTROLD_PING_TIMEOUT_MS", t.pingTimeoutMs);
    return t;
}

PasswordLimits password_limits(const QString& configFile, QStringList* problems) {
    QSettings settings(configFile, QSettings::IniFormat);
    PasswordLimits limits;
    struct Figure {
        const char* key;
        int* value;
        int least;
        int most;
    };
    constexpr int kWeek = 7 * 24 * 60;
    for (const Figure& f : {Figure{"wrong_tries_free", &limits.freeTries, 1, 1000},
                            Figure{"lock_after", &limits.lockAfter, 1, 1000},
                            Figure{"lock_window_minutes", &limits.lockWindowMinutes, 1, kWeek},
                            Figure{"lock_minutes", &limits.lockMinutes, 1, kWeek}}) {
        const QVariant v = settings.value(u"control/"_s + QLatin1StringView(f.key));
        if (!v.isValid())
            continue;
        // A list (a value with a comma) reads as no text, and is refused.
        const QString text = v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
        bool ok = false;
        const int n = text.toInt(&ok);
        if (ok && n >= f.least && n <= f.most) {
            *f.value = n;
            continue;
        }
        problems->append(u"%1: %2=%3 is not a whole number from %4 to %5; %2=%6 is used"_s.arg(
            configFile, QLatin1StringView(f.key),
            v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString(),
            QString::number(f.least), QString::number(f.most), QString::number(*f.value)));
    }
    return limits;
}

} // namespace zc
