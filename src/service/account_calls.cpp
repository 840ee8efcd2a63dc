// The Accounts interface: the administration's typed calls, each run by the
// administration's engine in one store transaction, with the caller's
// rights checked first.

#include "accounts/account_engine.h"
#include "bus/wire.h"
#include "control_service.h"
#include "journal.h"
#include "live_session.h"
#include "rules/number.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "system/memory_file.h"
#include "wrong_passwords.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// The calls open to any caller of a local session: what the logon screen
// and the start need, and the fate of a change.
bool open_to_all(const QString& member) {
    return member == u"Count" || member == u"LogonIds" || member == u"ChangeKept";
}

QString who(const Caller& caller) {
    return u"uid %1 (session %2)"_s.arg(QString::number(caller.uid),
                                        caller.session ? caller.session->id : u"none"_s);
}

template <typename T> T arg(const QDBusMessage& m, int i) {
    return qdbus_cast<T>(m.arguments().value(i));
}

} // namespace

Leases::LiveAbove ControlService::in_use_elsewhere(qint64 n) {
    // The lowest account from n up that another session of this service
    // counts: the deletion would move it under a session that counts it.
    Leases::LiveAbove lowest;
    for (const auto& [id, s] : sessions_) {
        if (deleting_ && deleting_->session && deleting_->session->id == id)
            continue;
        if (!s->loggedOn())
            continue;
        const qint64 account = read_number(s->app().session.session_user);
        if (account < n || (lowest.account != 0 && account >= lowest.account))
            continue;
        const std::optional<LogindSession> logind = logind_.session(id);
        lowest.account = account;
        lowest.holder.seat =
            u"%1 (session %2)"_s.arg(logind ? logind->seat : QString(), QString(id));
    }
    return lowest;
}

template <typename T>
QDBusMessage ControlService::failed(const QDBusMessage& m, const Caller& caller,
                                    const Reply<T>& reply) {
    // A failure the user can wait out is said as it is; one with a number
    // is reported as an error, its number at the end of the sentence.
    if (reply.stale)
        return refuse(m, caller, QString::fromLatin1(bus_error::Changed), reply.error);
    if (reply.number == 0)
        return refuse(m, caller, QString::fromLatin1(bus_error::Refused), reply.error);
    return refuse(m, caller, QString::fromLatin1(bus_error::StoreFailed),
                  wire::with_error_number(reply.error, reply.number));
}

QDBusMessage ControlService::accounts_call(const QDBusMessage& m, const Caller& caller) {
    const QString member = m.member();
    const QString sig = m.signature();
    if (member == u"LiftLock" && sig == u"x") {
        if (!administers(caller))
            return refuse(m, caller, QString::fromLatin1(bus_error::NotAdministrator),
                          u"only root or an administrator logged on in this session may lift "
                          u"the lock of an account"_s);
        const qint64 account = m.arguments().value(0).toLongLong();
        if (account <= 0)
            return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument),
                          u"there is no account %1"_s.arg(account));
        const bool lifted = wrong_->lift(account);
        if (lifted)
            journal(u"the lock of account %1 (%2) lifted by uid %3 (pid %4, session %5)"_s.arg(
                QString::number(account), settings_->value(key::user(account), val::logid),
                QString::number(caller.uid), QString::number(caller.pid),
                caller.session ? caller.session->id : u"none"_s));
        return m.createReply(lifted);
    }
    if (!caller.local() && caller.uid != 0)
        return refuse_outside_session(m, caller);
    if (!open_to_all(member) && !administers(caller))
        return refuse(m, caller, QString::fromLatin1(bus_error::NotAdministrator),
                      u"only root or an administrator logged on in this session may do that"_s);
    AccountEngine& engine = *engine_;
    // A change stored: the journal says what, and for whom.
    auto stored = [&](const QString& what) { journal(what + u" for "_s + who(caller)); };

    if (member == u"Count" && sig.isEmpty()) {
        const Reply<qint64> count = engine.count();
        return count ? m.createReply({QVariant::fromValue(*count), engine.location()})
                     : failed(m, caller, count);
    }
    if (member == u"LogonIds" && sig.isEmpty()) {
        const Reply<QList<StoredText>> ids = engine.logonIds();
        if (!ids)
            return failed(m, caller, ids);
        const wire::Ids out = wire::ids_of(*ids);
        return m.createReply({out.texts, QVariant::fromValue(out.missing)});
    }
    if (member == u"ChangeKept" && sig == u"s") {
        const ChangeOutcome outcome = *engine.changeKept(arg<QString>(m, 0));
        return m.createReply({int(outcome.kept), outcome.result});
    }
    if (member == u"ListAccounts" && sig == u"as") {
        const Reply<AccountTable> table = engine.accounts(arg<QStringList>(m, 0));
        if (!table)
            return failed(m, caller, table);
        // However many accounts: the rows go in a file, never the message.
        QString why;
        const int fd = memory_file(wire::table_bytes(*table), &why);
        if (fd < 0)
            return failed(m, caller, Reply<bool>::failed(why, error_number::StoreBusy));
        const QDBusUnixFileDescriptor rows(fd);
        ::close(fd);
        return m.createReply({QVariant::fromValue(table->count), QVariant::fromValue(rows)});
    }
    if (member == u"ReadAccount" && sig == u"x") {
        const Reply<AccountValues> account = engine.account(arg<qint64>(m, 0));
        if (!account)
            return failed(m, caller, account);
        const wire::Values values = wire::values_of(account->values);
        return m.createReply({QVariant::fromValue(account->count),
                              QVariant::fromValue(values.texts), values.missing, account->password,
                              QVariant::fromValue(account->version)});
    }
    if (member == u"VerifyPassword" && sig == u"xs") {
        const Reply<bool> good = engine.verifyPassword(arg<qint64>(m, 0), arg<QString>(m, 1));
        return good ? m.createReply(*good) : failed(m, caller, good);
    }
    if (member == u"Settings" && sig.isEmpty()) {
        const Reply<StoredValues> settings = engine.settings();
        if (!settings)
            return failed(m, caller, settings);
        const wire::Values values = wire::values_of(*settings);
        return m.createReply({QVariant::fromValue(values.texts), values.missing});
    }
    if (member == u"LeaseElsewhere" && sig == u"x") {
        const Reply<std::optional<Leases::Holder>> holder =
            engine.leaseElsewhere(arg<qint64>(m, 0));
        if (!holder)
            return failed(m, caller, holder);
        const Leases::Holder h = holder->value_or(Leases::Holder{});
        return m.createReply({holder->has_value(), h.seat, QVariant::fromValue(h.number)});
    }

    // The changes: each carries the caller's id for it.
    const ChangeId id = arg<QString>(m, 0);
    if (member == u"AddAccount" && sig == u"sa{ss}sxx") {
        const std::optional<AccountRecord> record = wire::record_of(arg<wire::Texts>(m, 1));
        if (!record)
            return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument),
                          u"the record names a value that is none of an account's"_s);
        const Reply<Added> added =
            engine.add(id, *record, arg<QString>(m, 2), {arg<qint64>(m, 3), arg<qint64>(m, 4)});
        if (!added)
            return failed(m, caller, added);
        stored(u"account %1 (%2) added"_s.arg(added->number).arg(record->logid));
        return m.createReply(
            {QVariant::fromValue(added->number), QVariant::fromValue(added->version)});
    }
    if (member == u"SaveAccount" && sig == u"sxxa{ss}") {
        const qint64 n = arg<qint64>(m, 1);
        const std::optional<AccountRecord> record = wire::record_of(arg<wire::Texts>(m, 3));
        if (!record)
            return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument),
                          u"the record names a value that is none of an account's"_s);
        const Reply<qint64> saved = engine.save(id, n, arg<qint64>(m, 2), *record);
        if (!saved)
            return failed(m, caller, saved);
        stored(u"account %1 (%2) saved"_s.arg(n).arg(record->logid));
        return m.createReply(QVariant::fromValue(*saved));
    }
    if (member == u"DeleteAccount" && sig == u"sxx") {
        const qint64 n = arg<qint64>(m, 1);
        deleting_ = &caller;
        const Reply<Deleted> deleted = engine.remove(id, n, arg<qint64>(m, 2));
        deleting_ = nullptr;
        if (!deleted)
            return failed(m, caller, deleted);
        // The sessions counted here move with the accounts, as a seat's own
        // session does.
        for (const auto& [sid, s] : sessions_)
            follow_deletion(s->app().session, n);
        save();
        stored(u"account %1 deleted, %2 accounts left"_s.arg(n).arg(deleted->count));
        if (!deleted->leftover.isEmpty())
            journal(u"the deletion's scratch file was not removed: "_s + deleted->leftover);
        return m.createReply(
            {QVariant::fromValue(deleted->count), deleted->leftover, deleted->leftoverNumber});
    }
    if (member == u"ResetDate" && sig == u"sxx") {
        const qint64 n = arg<qint64>(m, 1);
        const Reply<qint64> reset = engine.resetDate(id, n, arg<qint64>(m, 2));
        if (!reset)
            return failed(m, caller, reset);
        stored(u"the date of account %1 reset to today"_s.arg(n));
        return m.createReply(QVariant::fromValue(*reset));
    }
    if (member == u"ResetTime" && sig == u"sxxx") {
        const qint64 n = arg<qint64>(m, 1);
        const qint64 minutes = arg<qint64>(m, 3);
        const Reply<qint64> reset = engine.resetTime(id, n, arg<qint64>(m, 2), minutes);
        if (!reset)
            return failed(m, caller, reset);
        stored(u"the time of account %1 reset to %2 minutes"_s.arg(n).arg(minutes));
        return m.createReply(QVariant::fromValue(*reset));
    }
    if (member == u"SetPassword" && sig == u"sxs") {
        const qint64 n = arg<qint64>(m, 1);
        const Reply<bool> set = engine.setPassword(id, n, arg<QString>(m, 2));
        if (!set)
            return failed(m, caller, set);
        stored(u"a new password stored for account %1"_s.arg(n));
        return m.createReply();
    }
    if (member == u"WriteFirstRunSettings" && sig == u"s") {
        const Reply<bool> written = engine.writeFirstRunSettings(id);
        if (!written)
            return failed(m, caller, written);
        if (*written)
            stored(u"the first-run values of the global settings written"_s);
        return m.createReply(*written);
    }
    if (member == u"ApplySettings" && sig == u"sa{ss}") {
        QList<NamedText> values;
        const wire::Texts texts = arg<wire::Texts>(m, 1);
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            values.append({it.key(), *it});
        const Reply<bool> applied = engine.applySettings(id, values);
        if (!applied)
            return failed(m, caller, applied);
        stored(u"%1 global settings applied"_s.arg(values.size()));
        return m.createReply();
    }
    if (member == u"EndLease" && sig == u"sxx") {
        const qint64 n = arg<qint64>(m, 1);
        const Reply<bool> ended = engine.endLease(id, n, arg<qint64>(m, 2));
        if (!ended)
            return failed(m, caller, ended);
        stored(u"the lease of account %1 ended"_s.arg(n));
        return m.createReply();
    }
    return m.createErrorReply(QDBusError::UnknownMethod,
                              u"no method %1 (%2) in %3"_s.arg(member, sig, m.interface()));
}

} // namespace zc
