#pragma once

#include "administration/administration.h"
#include "administration/change_ledger.h"
#include "user_deletion.h"

#include <QTimer>

namespace zc {

struct AppState;
class LocalSessionAuthority;
class SettingsStore;

// The administration done on a store: the one-process mode uses it
// directly, and the service runs it for its callers. It works on the
// store, clock and seat of app as they stand at each call, so that its
// state is never a copy of theirs.
class AccountEngine final : public Administration {
public:
    struct Setup {
        // The folder of a deletion's scratch file; empty for the store's own
        // (the folder of a store file, or the seat's).
        QString scratchFolder;
        // Where the ids of changes are kept; null for a list in memory.
        ChangeLedger* ledger = nullptr;
        // Who else counts the accounts, for a deletion (inUse of
        // delete_account).
        InUseElsewhere inUse;
    };
    explicit AccountEngine(AppState& app);
    AccountEngine(AppState& app, Setup setup);

    QString location() const override;
    void releaseMemory() override;

    Reply<qint64> count() override;
    Reply<QList<StoredText>> logonIds() override;
    Reply<ChangeOutcome> changeKept(const ChangeId& id) override;

    Reply<AccountTable> accounts(const QStringList& columns) override;
    Reply<AccountValues> account(qint64 n) override;
    Reply<Added> add(const ChangeId& id, const AccountRecord& record, const QString& password,
                     const Added& again = {}) override;
    Reply<qint64> save(const ChangeId& id, qint64 n, qint64 version,
                       const AccountRecord& record) override;
    Reply<Deleted> remove(const ChangeId& id, qint64 n, qint64 version) override;
    Reply<qint64> resetDate(const ChangeId& id, qint64 n, qint64 version) override;
    Reply<qint64> resetTime(const ChangeId& id, qint64 n, qint64 version, qint64 minutes) override;
    Reply<bool> verifyPassword(qint64 n, const QString& password) override;
    Reply<bool> setPassword(const ChangeId& id, qint64 n, const QString& password) override;
    Reply<StoredValues> settings() override;
    Reply<bool> writeFirstRunSettings(const ChangeId& id) override;
    Reply<bool> applySettings(const ChangeId& id, const QList<NamedText>& values) override;
    Reply<std::optional<Leases::Holder>> leaseElsewhere(qint64 n) override;
    Reply<bool> endLease(const ChangeId& id, qint64 n, qint64 number) override;

    // The live calls act on the session that this program counts on its own
    // where it holds the account (follow), and on the store for the session
    // of another seat that shares it: a grant is stored, and an end ends
    // that seat's lease, which the seat learns at its next renewal. A
    // message reaches this seat alone.
    Reply<QList<SessionInUse>> liveSessions() override;
    Reply<Granted> addTime(qint64 n, qint64 minutes) override;
    Reply<QString> endSession(qint64 n) override;
    Reply<QString> sendMessage(qint64 n, const QString& text) override;
    // On a store that seats share, the other seats' sessions are read again
    // at every room tick from now on.
    Reply<bool> watchSessions() override;

    // The session of this seat, in the program on its own: the live calls
    // act on it, and its ticks and its end are told to sessionWatch().
    void follow(LocalSessionAuthority& own);
    // The room's tick, once a minute while watched on a store that seats
    // share: the sessions of other seats that changed since the last one
    // are told to sessionWatch().
    QTimer& room_timer() { return room_; }
    void room_tick();

    // More time for account n, or less for a negative number, read and
    // written in one transaction (time_after_grant): the time left stored
    // after it. Refused with "the account has unlimited time" for an account
    // whose time is unlimited; nothing is stored then.
    Reply<qint64> grant(const ChangeId& id, qint64 n, qint64 minutes);
    // On a store that seats share: ends the session of account n at another
    // seat now, its lease ended and an order for that seat stored in one
    // transaction (why: who ended it and from where, for that seat's log):
    // the seat. Refused when no other seat holds a live lease on it.
    Reply<QString> endElsewhere(qint64 n, const QString& why);
    // On a store that seats share: a message for the session at the seat
    // (for its session of account n; 0 for whoever is there), stored until
    // the seat takes it.
    Reply<bool> messageElsewhere(const QString& seat, qint64 n, const QString& text);

private:
    SettingsStore& store() const;
    // The change's store work with its id kept in the ledger.
    template <typename T, typename Work> Reply<T> change(const ChangeId& id, Work work);
    Reply<bool> put_one(const ChangeId& id, qint64 n, const QString& name, const QString& text);
    // One value of account n, made from its values at version; the new
    // version.
    Reply<qint64> put_versioned(const ChangeId& id, qint64 n, qint64 version, const QString& name,
                                const QString& text);
    // The seat that the versions of this engine's changes name.
    QString seat() const;
    // The session this seat's program counts, when it is logged on.
    std::optional<SessionInUse> own_session() const;
    // Whether that session is of account n.
    bool own_holds(qint64 n) const;
    // The sessions of the other seats that share the store, by account.
    Reply<QList<SessionInUse>> room_sessions();
    // Account n at another seat, from its stored values.
    SessionInUse at_seat(qint64 n, const QString& seat);

    AppState& app_;
    Setup setup_;
    RecentChanges recent_;
    LocalSessionAuthority* own_ = nullptr;
    QTimer room_;
    QList<SessionInUse> room_seen_; // the other seats' sessions last told
};

} // namespace zc
