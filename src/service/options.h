#pragma once

#include "system/control_config.h"

#include <QString>
#include <QStringList>

namespace zc {

// The command line of zorbel-controld.
struct ServiceOptions {
    QString store;  // the store file (or URI)
    QString seat;   // this seat's name among the seats that share a store
    QString config; // the configuration file
    QString state;  // the state folder
    QString logs;   // the folder of the log files, the only place they are written
    bool help = false;
    bool version = false;
    QString error; // why the command line cannot be used; empty when it can
};

inline constexpr const char* kServiceVersion = "zorbel-controld 1.0.0";
extern const char* const kServiceUsage;

// Reads the arguments (without the program's name), and the store and the
// seat from the configuration. Defaults: the state folder $STATE_DIRECTORY
// (its first entry) or /var/lib/zorbel-control, the configuration
// /etc/zorbel-control/controld.conf, the store its store= or else
// <state>/store.db, the seat its seat= or else the host name and seat0
// (never what a caller's environment says), the log folder $LOGS_DIRECTORY
// (its first entry) or /var/log/zorbel-control, as an absolute path without
// "." or "..".
ServiceOptions parse_service_options(const QStringList& args);

// The service's times, in ms. Tests shorten them with environment variables
// read only when set.
struct ServiceTiming {
    int tickMs = 65335;          // one minute of the countdown
    int clientGraceMs = 15000;   // a controlled session without a client is ended then
    int sessionStartMs = 30000;  // a new controlled session must attach a client by then
    int terminateWaitMs = 10000; // a session still there then is killed
    int actionWaitMs = 30000;    // the time-out action waits this long for its message
    int wrongDelayMs = 1000;     // the first wait after the free wrong passwords; it doubles
                                 // up to 30 times this
    int pingMs = 5000;           // the client is asked for a sign of life this often
    int pingTimeoutMs = 4000;    // and has this long to answer each time
};
ServiceTiming service_timing();

// The guard against guessed passwords ([control] wrong_tries_free,
// lock_after, lock_window_minutes, lock_minutes): wrong passwords for one
// account in a row answered at once, and so many within the window that lock
// the account for lock_minutes.
struct PasswordLimits {
    int freeTries = 5;
    int lockAfter = 10;
    int lockWindowMinutes = 15;
    int lockMinutes = 10;
};
// The figures of the configuration file; each one missing keeps its
// default, and each one that is not a whole number in its range too, with a
// sentence for it in problems.
PasswordLimits password_limits(const QString& configFile, QStringList* problems);

} // namespace zc
