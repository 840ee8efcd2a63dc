#include "account_engine.h"

#include "account_record.h"
#include "authority/seat_message.h"
#include "control/local_authority.h"
#include "platform/clock.h"
#include "rules/number.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "store/users_count.h"
#include "system/seat.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

template <typename T> Reply<T> ok(T value) {
    Reply<T> r;
    r.value = std::move(value);
    return r;
}

QString where(const SettingsStore& store) {
    return store.backend().location();
}

template <typename T> Reply<T> busy(const SettingsStore& store) {
    return Reply<T>::failed(u"the store %1 cannot start a transaction"_s.arg(where(store)),
                            error_number::StoreBusy);
}

template <typename T> Reply<T> not_saved(const SettingsStore& store) {
    return Reply<T>::failed(u"cannot save the changes to the store %1"_s.arg(where(store)),
                            error_number::StoreCommit);
}

template <typename T> Reply<T> unreadable(const SettingsStore& store) {
    return Reply<T>::failed(u"the store %1 cannot be read now"_s.arg(where(store)));
}

template <typename T> Reply<T> no_account(qint64 n) {
    return Reply<T>::failed(u"there is no account %1"_s.arg(n));
}

template <typename T> Reply<T> not_written(const SettingsStore& store, qint64 n) {
    return Reply<T>::failed(
        with_store_reason(
            store, u"cannot write the account %1 into the store %2"_s.arg(n).arg(where(store))),
        error_number::StoreWrite);
}

// Claims account n at the version its values were read under, inside the
// caller's transaction: the new version, or why not (stale when another
// change came first).
Reply<qint64> claim(SettingsStore& store, qint64 n, qint64 version, const QString& seat) {
    const Versions::Claim claimed = store.backend().versions().claim(n, version, seat);
    switch (claimed.outcome) {
    case Versions::Claim::Claimed:
        return ok(claimed.version.number);
    case Versions::Claim::Changed: {
        Reply<qint64> stale = Reply<qint64>::failed(
            u"The account was changed at %1 since you opened it"_s.arg(claimed.version.seat));
        stale.stale = true;
        return stale;
    }
    case Versions::Claim::Failed:
        break;
    }
    return not_written<qint64>(store, n);
}

// A value name as the store's table spells it, for a name of names given in
// any case; empty for another.
QString canonical(const QStringList& names, const QString& name) {
    for (const QString& known : names)
        if (fold_case(known) == fold_case(name))
            return known;
    return {};
}

const QStringList& global_setting_names() {
    static const QStringList names = [] {
        QStringList out;
        for (const NamedText& v : first_run_values())
            out << v.name;
        return out;
    }();
    return names;
}

} // namespace

AccountEngine::AccountEngine(AppState& app)
    : AccountEngine(app, Setup{}) {}

AccountEngine::AccountEngine(AppState& app, Setup setup)
    : app_(app)
    , setup_(std::move(setup)) {
    room_.setInterval(SessionEngine::kTickMs);
    QObject::connect(&room_, &QTimer::timeout, &sessionWatch(), [this] { room_tick(); });
}

SettingsStore& AccountEngine::store() const {
    return *app_.services.store;
}

QString AccountEngine::location() const {
    return where(store());
}

void AccountEngine::releaseMemory() {
    store().backend().releaseMemory();
}

QString AccountEngine::seat() const {
    // The service names no seat of its own: its host's.
    return app_.seat.isEmpty() ? seat_name({}) : app_.seat;
}

template <typename T, typename Work> Reply<T> AccountEngine::change(const ChangeId& id, Work work) {
    ChangeLedger& ledger = setup_.ledger ? *setup_.ledger : recent_;
    if (!id.isEmpty() && !ledger.begin(id))
        return Reply<T>::failed(
            u"the change cannot be recorded (so that a caller whose answer is lost could learn "
            u"of it), and was not made"_s);
    Reply<T> r = work();
    if (!id.isEmpty())
        ledger.end(id, bool(r), r ? change_result(*r.value) : QString());
    return r;
}

Reply<qint64> AccountEngine::count() {
    SettingsStore& s = store();
    StoreTransaction reading(s);
    const QString count = read_users_count(s);
    if (reading.outOfReach())
        return unreadable<qint64>(s);
    reading.commit();
    return ok(read_number(count));
}

Reply<QList<StoredText>> AccountEngine::logonIds() {
    SettingsStore& s = store();
    // One transaction for the whole list: the count and the names come from
    // one state of the store, and far faster than a lock for every read.
    StoreTransaction reading(s);
    // A count never written is started at "0": the list stays empty.
    const qint64 n = read_number(start_users_count(s));
    const ValuesBelow logids = s.values_below(key::ProductKey, {val::logid});
    QList<StoredText> ids;
    ids.reserve(qsizetype(qMax<qint64>(n, 0)));
    for (qint64 i = 1; i <= n; ++i)
        ids.append(StoredText::of(logids.value(QString::number(i), val::logid)));
    // A store on a server that could not give them.
    if (reading.outOfReach())
        return unreadable<QList<StoredText>>(s);
    reading.commit();
    return ok(std::move(ids));
}

Reply<ChangeOutcome> AccountEngine::changeKept(const ChangeId& id) {
    return ok((setup_.ledger ? *setup_.ledger : recent_).state(id));
}

Reply<AccountTable> AccountEngine::accounts(const QStringList& columns) {
    AccountTable table;
    for (const QString& name : columns) {
        const QString known = canonical(user_values(), name);
        if (known.isEmpty() || known == val::password)
            return Reply<AccountTable>::failed(
                u"\"%1\" is none of the values of an account that are listed"_s.arg(name));
        table.columns << known;
    }
    SettingsStore& s = store();
    // One transaction for the whole list: the count and the accounts come
    // from one state of the store, and the reads go several times faster.
    StoreTransaction reading(s);
    table.count = read_number(start_users_count(s));
    const ValuesBelow below = s.values_below(key::ProductKey, table.columns);
    table.values.reserve(qsizetype(qMax<qint64>(table.count, 0)) * table.columns.size());
    for (qint64 n = 1; n <= table.count; ++n) {
        const QString account = QString::number(n);
        for (const QString& name : std::as_const(table.columns))
            table.values.append(StoredText::of(below.value(account, name)));
    }
    if (reading.outOfReach())
        return unreadable<AccountTable>(s);
    reading.commit();
    return ok(std::move(table));
}

Reply<AccountValues> AccountEngine::account(qint64 n) {
    SettingsStore& s = store();
    StoreTransaction reading(s);
    AccountValues account;
    // The version before the values: a change that lands between the two
    // reads then makes a save from them refused, never taken for read.
    const std::optional<Versions::Version> version = s.backend().versions().version(n);
    if (!version)
        return unreadable<AccountValues>(s);
    account.version = version->number;
    account.count = read_number(read_users_count(s));
    const ValueSet stored = s.key_values(key::user(n));
    for (const QString& name : user_values()) {
        const QString value = stored.value(name);
        if (name == val::password)
            account.password = !is_missing(value) && !value.isEmpty();
        else
            account.values.insert(name, StoredText::of(value));
    }
    if (reading.outOfReach())
        return unreadable<AccountValues>(s);
    reading.commit();
    return ok(std::move(account));
}

Reply<Added> AccountEngine::add(const ChangeId& id, const AccountRecord& record,
                                const QString& password, const Added& again) {
    return change<Added>(id, [&]() -> Reply<Added> {
        if (!record.timeleft)
            return Reply<Added>::failed(u"a new account needs its time left"_s);
        // Made before the transaction: a fifth of a second that holds no lock.
        const QString hashed = hash_password(password);
        if (hashed.isEmpty()) {
            const QString failure = password_failure();
            return Reply<Added>::failed(
                failure.isEmpty()
                    ? u"the system's random source cannot supply a salt for the password"_s
                    : failure,
                error_number::NoRandom);
        }
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<Added>(s);
        // The number is taken in the transaction that writes the account,
        // once the list is this transaction's: another addition or a
        // deletion waits for its end, and this one for theirs.
        Versions& versions = s.backend().versions();
        if (!versions.advance(0, 0, seat()))
            return Reply<Added>::failed(
                with_store_reason(
                    s, u"cannot take the list of accounts in the store %1"_s.arg(where(s))),
                error_number::StoreWrite);
        const qint64 count = read_number(read_users_count(s));
        if (again.number > 0 && again.number != count)
            return Reply<Added>::failed(
                u"The account %1 cannot be written again: accounts were added or deleted since. "
                u"Close the editor and open the account from the list."_s.arg(again.number));
        const qint64 target = again.number > 0 ? again.number : count + 1;
        // A new number is counted up from where it stands: whoever had it
        // open (a key a deletion left) has another account there now.
        const std::optional<Versions::Version> standing =
            again.number > 0 ? Versions::Version{again.version, {}} : versions.version(target);
        if (!standing)
            return not_written<Added>(s, target);
        const Reply<qint64> claimed = claim(s, target, standing->number, seat());
        if (!claimed)
            return claimed.failure<Added>();
        const Added added{target, *claimed};
        if (!write_account(s, target, record, hashed, /*adding=*/true,
                           app_.services.clock->today()))
            return not_written<Added>(s, target);
        if (!transaction.commit())
            return not_saved<Added>(s);
        return ok(added);
    });
}

Reply<qint64> AccountEngine::save(const ChangeId& id, qint64 n, qint64 version,
                                  const AccountRecord& record) {
    return change<qint64>(id, [&]() -> Reply<qint64> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<qint64>(s);
        if (n < 1 || n > read_number(read_users_count(s)))
            return no_account<qint64>(n);
        const Reply<qint64> claimed = claim(s, n, version, seat());
        if (!claimed)
            return claimed;
        // Every value is written again, the password record as it is stored.
        const QString held = s.value(key::user(n), val::password);
        if (!write_account(s, n, record, held, /*adding=*/false, app_.services.clock->today()))
            return not_written<qint64>(s, n);
        if (!transaction.commit())
            return not_saved<qint64>(s);
        return claimed;
    });
}

Reply<Deleted> AccountEngine::remove(const ChangeId& id, qint64 n, qint64 version) {
    return change<Deleted>(id, [&]() -> Reply<Deleted> {
        SettingsStore& s = store();
        const QString folder =
            setup_.scratchFolder.isEmpty() ? s.backend().scratchFolder() : setup_.scratchFolder;
        QString users_count;
        DeletionFailure leftover;
        if (const std::optional<DeletionFailure> failed = delete_account(
                s, folder, {n, version, app_.seat, seat()}, setup_.inUse, users_count, leftover)) {
            if (failed->missing)
                return no_account<Deleted>(n);
            Reply<Deleted> refused = Reply<Deleted>::failed(failed->description, failed->number);
            refused.stale = failed->stale;
            return refused;
        }
        // This seat's own session moved with the accounts, its lease with it.
        follow_deletion(app_.session, n);
        return ok(Deleted{read_number(users_count), leftover.description, leftover.number});
    });
}

Reply<bool> AccountEngine::put_one(const ChangeId& id, qint64 n, const QString& name,
                                   const QString& text) {
    return change<bool>(id, [&]() -> Reply<bool> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<bool>(s);
        const QString keyPath = key::user(n);
        if (!s.put(keyPath, name, text))
            return Reply<bool>::failed(write_failure_text(s, keyPath, name),
                                       error_number::StoreWrite);
        if (!transaction.commit())
            return not_saved<bool>(s);
        return ok(true);
    });
}

Reply<qint64> AccountEngine::put_versioned(const ChangeId& id, qint64 n, qint64 version,
                                           const QString& name, const QString& text) {
    return change<qint64>(id, [&]() -> Reply<qint64> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<qint64>(s);
        const Reply<qint64> claimed = claim(s, n, version, seat());
        if (!claimed)
            return claimed;
        const QString keyPath = key::user(n);
        if (!s.put(keyPath, name, text))
            return Reply<qint64>::failed(write_failure_text(s, keyPath, name),
                                         error_number::StoreWrite);
        if (name == val::timeleft && !s.backend().news().tell_time(n))
            return not_written<qint64>(s, n);
        if (!transaction.commit())
            return not_saved<qint64>(s);
        return claimed;
    });
}

Reply<qint64> AccountEngine::resetDate(const ChangeId& id, qint64 n, qint64 version) {
    return put_versioned(id, n, version, val::lastres, date_text(app_.services.clock->today()));
}

Reply<qint64> AccountEngine::resetTime(const ChangeId& id, qint64 n, qint64 version,
                                       qint64 minutes) {
    return put_versioned(id, n, version, val::timeleft, QString::number(minutes));
}

Reply<qint64> AccountEngine::grant(const ChangeId& id, qint64 n, qint64 minutes) {
    return change<qint64>(id, [&]() -> Reply<qint64> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<qint64>(s);
        if (n < 1 || n > read_number(read_users_count(s)))
            return no_account<qint64>(n);
        const QString keyPath = key::user(n);
        const QString stored = s.value(keyPath, val::timeleft);
        if (transaction.outOfReach())
            return unreadable<qint64>(s);
        const std::optional<qint64> after = time_after_grant(stored, minutes);
        if (!after)
            return Reply<qint64>::failed(u"the account has unlimited time"_s);
        if (!s.put(keyPath, val::timeleft, QString::number(*after)))
            return Reply<qint64>::failed(write_failure_text(s, keyPath, val::timeleft),
                                         error_number::StoreWrite);
        // The seat that counts the account takes the new figure up at once.
        if (!s.backend().news().tell_time(n))
            return not_written<qint64>(s, n);
        if (!transaction.commit())
            return not_saved<qint64>(s);
        return ok(*after);
    });
}

Reply<bool> AccountEngine::verifyPassword(qint64 n, const QString& password) {
    SettingsStore& s = store();
    StoreTransaction reading(s);
    const QString record = s.value(key::user(n), val::password);
    if (reading.outOfReach())
        return unreadable<bool>(s);
    reading.commit();
    // No password verifies while the cryptography cannot be loaded: that is
    // said, not taken for a wrong password.
    if (const QString failure = password_failure(); !failure.isEmpty())
        return Reply<bool>::failed(u"The password cannot be checked: "_s + failure);
    return ok(verify_password(password, record));
}

Reply<bool> AccountEngine::setPassword(const ChangeId& id, qint64 n, const QString& password) {
    // When no record can be made the old password still holds.
    const QString record = hash_password(password);
    if (record.isEmpty()) {
        const QString failure = password_failure();
        return Reply<bool>::failed(
            failure.isEmpty()
                ? u"the system's random source cannot supply a salt for the new password"_s
                : failure,
            error_number::NoRandom);
    }
    return put_one(id, n, val::password, record);
}

Reply<StoredValues> AccountEngine::settings() {
    SettingsStore& s = store();
    StoreTransaction reading(s);
    const ValueSet stored = s.key_values(key::ProductKey);
    StoredValues values;
    for (const NamedText& v : first_run_values())
        values.insert(v.name, StoredText::of(stored.value(v.name)));
    if (reading.outOfReach())
        return unreadable<StoredValues>(s);
    reading.commit();
    return ok(std::move(values));
}

Reply<bool> AccountEngine::writeFirstRunSettings(const ChangeId& id) {
    return change<bool>(id, [&]() -> Reply<bool> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<bool>(s);
        // Only while the global values have never been written, as a read
        // that succeeded finds them.
        const QString autorun = s.value(key::ProductKey, val::autorun);
        if (transaction.outOfReach())
            return unreadable<bool>(s);
        if (!is_missing(autorun) && !autorun.isEmpty())
            return ok(false);
        bool written = s.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
        for (const NamedText& v : first_run_values())
            written = s.put(key::ProductKey, v.name, v.value) && written;
        if (!written)
            return Reply<bool>::failed(
                with_store_reason(
                    s, u"cannot write the first-run values into the store %1"_s.arg(where(s))),
                error_number::StoreWrite);
        if (!transaction.commit())
            return not_saved<bool>(s);
        return ok(true);
    });
}

Reply<bool> AccountEngine::applySettings(const ChangeId& id, const QList<NamedText>& values) {
    QList<NamedText> known;
    for (const NamedText& v : values) {
        const QString name = canonical(global_setting_names(), v.name);
        if (name.isEmpty())
            return Reply<bool>::failed(
                u"\"%1\" is none of the global settings the settings window applies"_s.arg(v.name));
        known.append({name, v.value});
    }
    return change<bool>(id, [&]() -> Reply<bool> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        if (!transaction.active())
            return busy<bool>(s);
        bool written = s.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
        for (const NamedText& v : std::as_const(known))
            written = s.put(key::ProductKey, v.name, v.value) && written;
        if (!written)
            return Reply<bool>::failed(
                with_store_reason(
                    s, u"cannot write the global settings into the store %1"_s.arg(where(s))),
                error_number::StoreWrite);
        if (!transaction.commit())
            return not_saved<bool>(s);
        return ok(true);
    });
}

Reply<std::optional<Leases::Holder>> AccountEngine::leaseElsewhere(qint64 n) {
    Leases& leases = store().backend().leases();
    if (!leases.shared() || n < 1)
        return ok(std::optional<Leases::Holder>());
    std::optional<Leases::Holder> holder = leases.holder(n);
    if (holder && holder->seat == app_.seat)
        holder.reset();
    return ok(std::move(holder));
}

Reply<bool> AccountEngine::endLease(const ChangeId& id, qint64 n, qint64 number) {
    return change<bool>(id, [&]() -> Reply<bool> {
        SettingsStore& s = store();
        StoreTransaction transaction(s);
        // The number asked about: a lease taken since then stays.
        const std::optional<Leases::Holder> holder = s.backend().leases().holder(n);
        if (!s.backend().leases().end(n, number))
            return Reply<bool>::failed(u"the store %1 cannot be reached"_s.arg(where(s)));
        // The seat that holds it ends its session at once, not at its next
        // tick or renewal.
        if (holder && holder->number == number) {
            const QString who = app_.session.logon_name.isEmpty()
                                    ? u"an administrator"_s
                                    : u"the administrator %1"_s.arg(app_.session.logon_name);
            if (!s.backend().news().post_order(
                    holder->seat, {SeatOrder::End, n, u"%1 ended it at %2"_s.arg(who, seat())}))
                return Reply<bool>::failed(u"the store %1 cannot be reached"_s.arg(where(s)));
        }
        if (transaction.active() && !transaction.commit())
            return not_saved<bool>(s);
        return ok(true);
    });
}

Reply<QString> AccountEngine::endElsewhere(qint64 n, const QString& why) {
    SettingsStore& s = store();
    Leases& leases = s.backend().leases();
    if (!leases.shared())
        return Reply<QString>::failed(u"account %1 is logged on at no seat"_s.arg(n));
    StoreTransaction transaction(s);
    if (!transaction.active())
        return busy<QString>(s);
    const std::optional<Leases::Holder> holder = leases.holder(n);
    if (transaction.outOfReach())
        return unreadable<QString>(s);
    if (!holder || holder->seat == seat())
        return Reply<QString>::failed(u"account %1 is logged on at no seat"_s.arg(n));
    // The lease ended too: a seat that is away cannot count on, and ends
    // its session at its next renewal if it has not taken the order by then.
    if (!leases.end(n, holder->number) ||
        !s.backend().news().post_order(holder->seat, {SeatOrder::End, n, why}))
        return not_written<QString>(s, n);
    if (!transaction.commit())
        return not_saved<QString>(s);
    return ok(holder->seat);
}

Reply<bool> AccountEngine::messageElsewhere(const QString& seat, qint64 n, const QString& text) {
    SettingsStore& s = store();
    StoreTransaction transaction(s);
    if (!transaction.active())
        return busy<bool>(s);
    if (!s.backend().news().post_order(seat, {SeatOrder::Message, n, text}))
        return Reply<bool>::failed(
            with_store_reason(
                s, u"cannot store the message for %1 in the store %2"_s.arg(seat, where(s))),
            error_number::StoreWrite);
    if (!transaction.commit())
        return not_saved<bool>(s);
    return ok(true);
}

void AccountEngine::follow(LocalSessionAuthority& own) {
    own_ = &own;
    SessionEngine& engine = own.engine();
    QObject::connect(&engine, &SessionEngine::ticked, &sessionWatch(), [this] {
        if (const std::optional<SessionInUse> session = own_session())
            tell_session(*session);
    });
    QObject::connect(&engine, &SessionEngine::timedOut, &sessionWatch(), [this] {
        const SessionState& s = app_.session;
        tell_session({read_number(s.session_user), s.logon_name, {}, false, 0});
    });
}

std::optional<SessionInUse> AccountEngine::own_session() const {
    if (!own_ || !own_->engine().loggedOn())
        return std::nullopt;
    const SessionState& s = app_.session;
    const bool counted = own_->engine().seat().counted();
    return SessionInUse{read_number(s.session_user), s.logon_name, seat(), counted,
                        counted ? read_number(s.countdown) : 0};
}

bool AccountEngine::own_holds(qint64 n) const {
    const std::optional<SessionInUse> own = own_session();
    return own && own->account == n;
}

SessionInUse AccountEngine::at_seat(qint64 n, const QString& seat) {
    SettingsStore& s = store();
    const QString user = key::user(n);
    // Counted as a seat counts it: a user's account with a time limit.
    const bool counted = read_number(s.value(user, val::rights)) != 1 &&
                         read_number(s.value(user, val::timelimit)) != 0;
    return {n, StoredText::of(s.value(user, val::logid)).text, seat, counted,
            counted ? read_number(s.value(user, val::timeleft)) : 0};
}

Reply<QList<SessionInUse>> AccountEngine::room_sessions() {
    SettingsStore& s = store();
    Leases& leases = s.backend().leases();
    QList<SessionInUse> out;
    if (!leases.shared())
        return ok(out);
    StoreTransaction reading(s);
    const std::optional<QList<Leases::Live>> live = leases.live();
    if (!live)
        return unreadable<QList<SessionInUse>>(s);
    for (const Leases::Live& lease : *live)
        if (lease.holder.seat != app_.seat)
            out.append(at_seat(lease.account, lease.holder.seat));
    if (reading.outOfReach())
        return unreadable<QList<SessionInUse>>(s);
    reading.commit();
    return ok(out);
}

Reply<QList<SessionInUse>> AccountEngine::liveSessions() {
    Reply<QList<SessionInUse>> room = room_sessions();
    if (!room)
        return room;
    QList<SessionInUse> out;
    if (const std::optional<SessionInUse> own = own_session())
        out.append(*own);
    out.append(*room);
    return ok(out);
}

Reply<Granted> AccountEngine::addTime(qint64 n, qint64 minutes) {
    const bool here = own_holds(n);
    // A minute this seat counted and could not store yet goes first.
    if (here)
        if (const QString why = own_->engine().store_before_grant(n); !why.isEmpty())
            return Reply<Granted>::failed(why, error_number::StoreWrite);
    const Reply<qint64> after = grant({}, n, minutes);
    if (!after)
        return after.failure<Granted>();
    Granted granted{*after, {}};
    if (here) {
        if (own_->engine().seat().counted()) {
            granted.seat = seat();
            // Ticked with the new figure, which the watch is told.
            own_->engine().adopt_now();
        }
        return ok(granted);
    }
    // Another seat takes up the stored figure at its next tick.
    if (const Reply<std::optional<Leases::Holder>> holder = leaseElsewhere(n); holder && *holder) {
        const SessionInUse session = at_seat(n, (*holder)->seat);
        if (session.counted) {
            granted.seat = session.seat;
            tell_session(session);
        }
    }
    return ok(granted);
}

namespace {

template <typename T> Reply<T> logged_on_nowhere(SettingsStore& s, qint64 n) {
    return Reply<T>::failed(u"account %1 (%2) is logged on at no seat"_s.arg(
        QString::number(n), s.value(key::user(n), val::logid)));
}

} // namespace

Reply<QString> AccountEngine::endSession(qint64 n) {
    if (own_holds(n)) {
        const QString here = seat();
        // The time-out, as at zero: the watch is told of it.
        own_->engine().end_now();
        return ok(here);
    }
    const Reply<std::optional<Leases::Holder>> holder = leaseElsewhere(n);
    if (!holder)
        return holder.failure<QString>();
    if (!*holder)
        return logged_on_nowhere<QString>(store(), n);
    const Reply<bool> ended = endLease({}, n, (*holder)->number);
    if (!ended)
        return ended.failure<QString>();
    tell_session({n, StoredText::of(store().value(key::user(n), val::logid)).text, {}, false, 0});
    return ok((*holder)->seat);
}

Reply<QString> AccountEngine::sendMessage(qint64 n, const QString& text) {
    if (const QString why = message_refusal(text); !why.isEmpty())
        return Reply<QString>::failed(why);
    if (own_holds(n)) {
        own_->show_message(text);
        return ok(seat());
    }
    const Reply<std::optional<Leases::Holder>> holder = leaseElsewhere(n);
    if (!holder)
        return holder.failure<QString>();
    if (!*holder)
        return logged_on_nowhere<QString>(store(), n);
    // The seat takes the message from the store when it is told.
    const Reply<bool> posted = messageElsewhere((*holder)->seat, n, text);
    if (!posted)
        return posted.failure<QString>();
    return ok((*holder)->seat);
}

Reply<bool> AccountEngine::watchSessions() {
    if (!store().backend().leases().shared() || room_.isActive())
        return ok(true);
    const Reply<QList<SessionInUse>> room = room_sessions();
    if (!room)
        return room.failure<bool>();
    room_seen_ = *room;
    room_.start();
    return ok(true);
}

void AccountEngine::room_tick() {
    // A store out of reach tells nothing: the rows stay as last told.
    const Reply<QList<SessionInUse>> room = room_sessions();
    if (!room)
        return;
    for (const SessionInUse& session : *room)
        if (!room_seen_.contains(session))
            tell_session(session);
    for (const SessionInUse& seen : std::as_const(room_seen_)) {
        const bool still = std::any_of(room->cbegin(), room->cend(), [&](const SessionInUse& s) {
            return s.account == seen.account;
        });
        if (!still)
            tell_session({seen.account, seen.logonId, {}, false, 0});
    }
    room_seen_ = *room;
}

} // namespace zc
