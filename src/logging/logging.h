#pragma once

// The programs' logging. Each program names itself first thing in its main;
// the code that both programs share logs through the category of the one it
// runs in:
//
//     qCWarning(zc::lcProgram, "cannot write the autostart entry %s: %s", ...);
//
// Every line goes to standard error (for the service, systemd's journal),
// beginning with the program's name, as "tarnvex: ..." or
// "zorbel-controld: ...". QT_LOGGING_RULES filters by category
// ("zorbel.controld.info=false" keeps only the service's warnings);
// QT_MESSAGE_PATTERN, when set, replaces the pattern.

#include <QLoggingCategory>

namespace zc {

// The program a process runs, as its lines name it.
enum class LogAs {
    Control,  // tarnvex, the desktop program: category "zorbel.control"
    Controld, // zorbel-controld, the service: category "zorbel.controld"
};

// Names the program this process runs (its application name too) and sends
// every line logged from now on to standard error in its form.
void start_logging(LogAs program);

// The category of the program this code runs in: the service's where the
// application is named zorbel-controld, else the desktop program's (so in
// the tests too). Decided by the application's name, which the modules the
// programs load share with them.
const QLoggingCategory& lcProgram();

} // namespace zc
