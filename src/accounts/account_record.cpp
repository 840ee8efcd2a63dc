#include "account_record.h"

#include "rules/periods.h"
#include "store/settings_store.h"
#include "store/store_values.h"

namespace zc {

bool write_account(SettingsStore& store, qint64 account, const AccountRecord& record,
                   const QString& passwordRecord, bool adding, QDate today) {
    StoreTransaction transaction(store);
    if (!transaction.active())
        return false;

    const QString path = key::user(account);
    bool ok = store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    if (adding)
        ok = ok && store.put(key::ProductKey, val::Number, QString::number(account));
    ok = ok && store.reg_make_key(path, HKEY_LOCAL_MACHINE);

    const std::pair<const QString&, const QString&> values[] = {
        {val::Real_name, record.real_name},
        {val::logid, record.logid},
        {val::winid, record.winid},
        {val::rights, record.rights},
        {val::timelimit, record.timelimit},
        {val::password, passwordRecord},
        {val::Notes, record.notes},
        {val::lonoff, record.lonoff},
        {val::lname, record.lname},
        {val::apps, record.apps},
        {val::clogs, record.clogs},
        {val::ckmessage, record.ckmessage},
        {val::dmessage, record.dmessage},
        {val::wavof, record.wavof},
        {val::wavfilename, record.wavfilename},
        {val::used, record.used},
    };
    for (const auto& [name, text] : values)
        ok = ok && store.put(path, name, text);
    if (record.timeleft)
        ok = ok && store.put(path, val::timeleft, *record.timeleft);
    if (adding)
        ok = ok && store.put(path, val::lastres, date_text(today));

    return ok && transaction.commit();
}

} // namespace zc
