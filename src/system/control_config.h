#pragma once

#include <QString>
#include <QStringList>

namespace zc {

// The enforcement service's configuration file, owned by root: an INI file
// whose [control] accounts=shared,kiosk names the desktop accounts whose
// graphical sessions the service controls.
inline constexpr const char* kControlConfigPath = "/etc/zorbel-control/controld.conf";

// The configuration file the desktop program reads: the one the
// ZORBEL_CONTROLD_CONFIG variable names (the tests' own), else
// kControlConfigPath.
QString control_config_path();

// The desktop accounts the file names, each trimmed, empty entries left
// out; none when the file is missing or cannot be read.
QStringList controlled_accounts(const QString& configPath);

// Where the service keeps its accounts and what it calls its seat, as root
// set them in the file's [control] store= (a store file or a PostgreSQL
// connection URI) and seat= (the seat's name among the seats that share a
// store on a server); each trimmed, empty when not set. A URI's commas (a
// list of hosts) are kept.
struct ControlPlace {
    QString store;
    QString seat;
};
ControlPlace control_place(const QString& configPath);

} // namespace zc
