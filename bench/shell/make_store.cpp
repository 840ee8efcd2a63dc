// Writes a store with the first-run global values and N accounts with every
// value, for the start-up figures.
//
//   make_store FILE N

#include "platform/sqlite_store.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QDate>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace zc;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE N\n", argv[0]);
        return 2;
    }
    auto opened = SqliteStoreBackend::open(QString::fromLocal8Bit(argv[1]));
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 1;
    }
    SettingsStore store(*opened.store);
    const int n = std::atoi(argv[2]);
    const QString password = hash_password(QStringLiteral("secret"));
    StoreTransaction transaction(store);
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    for (const NamedText& v : first_run_values())
        store.put(key::ProductKey, v.name, v.value);
    store.put(key::ProductKey, val::Number, QString::number(n));
    for (int i = 1; i <= n; ++i) {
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
    return transaction.commit() ? 0 : 1;
}
