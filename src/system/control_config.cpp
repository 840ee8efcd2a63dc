#include "control_config.h"

#include <QFileInfo>
#include <QSettings>

namespace zc {

QString control_config_path() {
    const QString named = qEnvironmentVariable("ZORBEL_CONTROLD_CONFIG");
    return named.isEmpty() ? QString::fromLatin1(kControlConfigPath) : named;
}

QStringList controlled_accounts(const QString& configPath) {
    if (!QFileInfo(configPath).isReadable())
        return {};
    const QSettings config(configPath, QSettings::IniFormat);
    // QSettings splits "a,b" into a list; a single name comes as a string.
    QStringList out;
    for (const QString& name : config.value(QStringLiteral("control/accounts")).toStringList()) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

ControlPlace control_place(const QString& configPath) {
    if (!QFileInfo(configPath).isReadable())
        return {};
    const QSettings config(configPath, QSettings::IniFormat);
    // QSettings splits a text at its commas; a value is joined again.
    const auto text = [&config](const QString& key) {
        const QVariant v = config.value(key);
        return (v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString())
            .trimmed();
    };
    return {text(QStringLiteral("control/store")), text(QStringLiteral("control/seat"))};
}

} // namespace zc
