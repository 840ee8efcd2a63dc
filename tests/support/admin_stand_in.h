#pragma once

#include "administration/administration.h"

#include <QStringList>

namespace zc::test {

// The administration of a test, in front of a real one (the engine of a
// FakeApp): every call goes through, unless the test makes it fail as the
// service's client would fail it. Counts the calls by name.
class StandInAdministration final : public Administration {
public:
    explicit StandInAdministration(Administration& inner)
        : inner_(inner) {
        QObject::connect(&inner.sessionWatch(), &SessionWatch::changed, &sessionWatch(),
                         [this](const SessionInUse& s) { tell_session(s); });
    }

    // While set, every call fails with this sentence, and nothing reaches the
    // administration behind.
    QString away;
    // While set, every change is made, yet answers that it is not known
    // whether it was kept, with this sentence.
    QString unknown;
    QStringList calls;

    QString location() const override { return inner_.location(); }
    void releaseMemory() override { inner_.releaseMemory(); }
    Reply<qint64> count() override {
        return read(u"count", [&] { return inner_.count(); });
    }
    Reply<QList<StoredText>> logonIds() override {
        return read(u"logonIds", [&] { return inner_.logonIds(); });
    }
    Reply<ChangeOutcome> changeKept(const ChangeId& id) override {
        return read(u"changeKept", [&] { return inner_.changeKept(id); });
    }
    Reply<AccountTable> accounts(const QStringList& columns) override {
        return read(u"accounts", [&] { return inner_.accounts(columns); });
    }
    Reply<AccountValues> account(qint64 n) override {
        return read(u"account", [&] { return inner_.account(n); });
    }
    Reply<Added> add(const ChangeId& id, const AccountRecord& record, const QString& password,
                     const Added& again) override {
        return change(u"add", [&] { return inner_.add(id, record, password, again); });
    }
    Reply<qint64> save(const ChangeId& id, qint64 n, qint64 version,
                       const AccountRecord& record) override {
        return change(u"save", [&] { return inner_.save(id, n, version, record); });
    }
    Reply<Deleted> remove(const ChangeId& id, qint64 n, qint64 version) override {
        return change(u"remove", [&] { return inner_.remove(id, n, version); });
    }
    Reply<qint64> resetDate(const ChangeId& id, qint64 n, qint64 version) override {
        return change(u"resetDate", [&] { return inner_.resetDate(id, n, version); });
    }
    Reply<qint64> resetTime(const ChangeId& id, qint64 n, qint64 version, qint64 minutes) override {
        return change(u"resetTime", [&] { return inner_.resetTime(id, n, version, minutes); });
    }
    Reply<bool> verifyPassword(qint64 n, const QString& password) override {
        return read(u"verifyPassword", [&] { return inner_.verifyPassword(n, password); });
    }
    Reply<bool> setPassword(const ChangeId& id, qint64 n, const QString& password) override {
        return change(u"setPassword", [&] { return inner_.setPassword(id, n, password); });
    }
    Reply<StoredValues> settings() override {
        return read(u"settings", [&] { return inner_.settings(); });
    }
    Reply<bool> writeFirstRunSettings(const ChangeId& id) override {
        return change(u"writeFirstRunSettings", [&] { return inner_.writeFirstRunSettings(id); });
    }
    Reply<bool> applySettings(const ChangeId& id, const QList<NamedText>& values) override {
        return change(u"applySettings", [&] { return inner_.applySettings(id, values); });
    }
    Reply<std::optional<Leases::Holder>> leaseElsewhere(qint64 n) override {
        return read(u"leaseElsewhere", [&] { return inner_.leaseElsewhere(n); });
    }
    Reply<bool> endLease(const ChangeId& id, qint64 n, qint64 number) override {
        return change(u"endLease", [&] { return inner_.endLease(id, n, number); });
    }
    Reply<QList<SessionInUse>> liveSessions() override {
        return read(u"liveSessions", [&] { return inner_.liveSessions(); });
    }
    Reply<Granted> addTime(qint64 n, qint64 minutes) override {
        return change(u"addTime", [&] { return inner_.addTime(n, minutes); });
    }
    Reply<QString> endSession(qint64 n) override {
        return change(u"endSession", [&] { return inner_.endSession(n); });
    }
    Reply<QString> sendMessage(qint64 n, const QString& text) override {
        return change(u"sendMessage", [&] { return inner_.sendMessage(n, text); });
    }
    Reply<bool> watchSessions() override {
        return read(u"watchSessions", [&] { return inner_.watchSessions(); });
    }

private:
    template <typename Call> auto read(const char16_t* name, Call call) -> decltype(call()) {
        calls << QString::fromUtf16(name);
        if (!away.isEmpty())
            return decltype(call())::failed(away);
        return call();
    }
    template <typename Call> auto change(const char16_t* name, Call call) -> decltype(call()) {
        auto r = read(name, call);
        if (r && !unknown.isEmpty()) {
            auto lost = decltype(call())::failed(unknown);
            lost.unknown = true;
            return lost;
        }
        return r;
    }
    Administration& inner_;
};

} // namespace zc::test
