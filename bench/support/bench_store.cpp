#include "bench_store.h"

#include "rules/password.h"
#include "rules/periods.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QDate>
#include <QString>

namespace zc::bench {

bool write_bench_store(SettingsStore& store, int accounts) {
    const QString password = hash_password(QStringLiteral("secret"));
    StoreTransaction transaction(store);
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    for (const NamedText& v : first_run_values())
        store.put(key::ProductKey, v.name, v.value);
    store.put(key::ProductKey, val::Number, QString::number(accounts));
    for (int i = 1; i <= accounts; ++i) {
        const QString k = key::user(i);
        store.reg_make_key(k, HKEY_LOCAL_MACHINE);
        const QString name = QStringLiteral("user%1").arg(i);
        for (const QString& v : user_values())
            store.put(k, v, QString());
        store.put(k, val::Real_name, QStringLiteral("User number %1").arg(i));
        store.put(k, val::logid, name);
        store.put(k, val::rights, QStringLiteral("0"));
        store.put(k, val::password, password);
        store.put(k, val::timelimit, QStringLiteral("60"));
        store.put(k, val::timeleft, QStringLiteral("60"));
        store.put(k, val::used, QStringLiteral("0"));
        store.put(k, val::lastres, date_text(QDate::currentDate()));
        store.put(k, val::lonoff, QStringLiteral("0"));
        store.put(k, val::apps, QStringLiteral("1"));
        store.put(k, val::clogs, QStringLiteral("3"));
    }
    return transaction.commit();
}

} // namespace zc::bench
