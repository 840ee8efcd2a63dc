#include "bench_store.h"

#include "accounts/account_record.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QDate>
#include <QString>

namespace zc::bench {

bool write_bench_store(SettingsStore& store, int accounts) {
    // Hashed once, before the transaction begins: every account gets this same record, so the cost
    // of hashing does not grow with the number of accounts.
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
        // Every value is put as empty text first and the ones that matter are overwritten below;
        // run after them, this loop would blank them.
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

bool write_admin_store(SettingsStore& store, int accounts, const QDate& today) {
    static const QString kRecord =
        QStringLiteral("600000$c2FsdHNhbHRzYWx0c2FsdA$ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk");
    StoreTransaction transaction(store);
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    store.put(key::ProductKey, val::Number, QString::number(accounts));
    AccountRecord record{
        QStringLiteral("Person"), QStringLiteral("person"), QString(),
        QStringLiteral("0"),      QStringLiteral("90"),     QStringLiteral("45"),
        QStringLiteral("notes"),  QStringLiteral("1"),      QStringLiteral("/var/log/person.log"),
        QStringLiteral("0"),      QStringLiteral("2"),      QStringLiteral("1"),
        QStringLiteral("Hello"),  QStringLiteral("0"),      QString(),
        QStringLiteral("0")};
    for (int n = 1; n <= accounts; ++n) {
        record.real_name = QStringLiteral("Person %1").arg(n);
        record.logid = QStringLiteral("p%1").arg(n);
        record.used = QString::number(n % 4);
        if (!write_account(store, n, record, kRecord, /*adding=*/true, today))
            return false;
    }
    return transaction.commit();
}

} // namespace zc::bench
