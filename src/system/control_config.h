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

} // namespace zc
