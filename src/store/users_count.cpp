#include "users_count.h"

#include "logging/logging.h"
#include "rules/number.h"
#include "settings_store.h"
#include "store_values.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace zc {

QString read_users_count(const SettingsStore& store) {
    const QString stored = store.value(key::ProductKey, val::Number).trimmed();
    if (stored.isEmpty())
        return stored;
    const qint64 number = read_number(stored);
    qint64 n = 0;
    // The highest account key, looked for at most once: the search walks
    // every key below the product key.
    std::optional<qint64> highest;
    auto highest_key = [&] {
        if (!highest)
            highest = store.highest_subkey(key::ProductKey);
        return *highest;
    };
    if (number < 0 || !stored.front().isDigit()) {
        // Not a count at all ("abc", "-5"): the account keys tell how many
        // accounts there are, as for a count that is too high. Taking it for
        // 0 would start the program as an administrator with no logon.
        n = std::min(highest_key(), kMaxAccounts);
    } else {
        n = std::min(number, kMaxAccounts);
        // The key of the last account settles it at once; only a store that
        // lacks it needs the search for the highest key.
        if (n > 0 && !store.key_exists(key::user(n)))
            n = std::min(n, highest_key());
    }
    const QString count = QString::number(n);
    if (count == stored) {
        store.new_note({});
        return count;
    }
    // What was found, without a search of its own: a count above the most
    // the program reads is said as such. Said once while the store stays so,
    // not at every read of the count (a start, each logon screen, each
    // logon in the service).
    QString note;
    if (highest)
        note = u"the store gives \"%1\" as its count of accounts, and its account keys go up to "
               u"%2: reading %3 accounts"_s.arg(stored, QString::number(*highest), count);
    else if (number > kMaxAccounts)
        note = u"the store gives \"%1\" as its count of accounts, more than the %2 the program "
               u"reads: reading %3 accounts"_s.arg(stored, QString::number(kMaxAccounts), count);
    else
        note = u"the store gives \"%1\" as its count of accounts: reading %2 accounts"_s.arg(stored,
                                                                                             count);
    if (store.new_note(note))
        qCWarning(lcProgram, "%s", qUtf8Printable(note));
    return count;
}

QString start_users_count(SettingsStore& store) {
    const QString count = read_users_count(store);
    if (!count.isEmpty())
        return count;
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    store.put(key::ProductKey, val::Number, u"0"_s);
    return u"0"_s;
}

} // namespace zc
