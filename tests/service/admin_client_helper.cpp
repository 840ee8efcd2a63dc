// One call of the administration as the service's client makes it, for a
// test that runs it as another user in a session of its own:
//
//   admin_client_helper CALL [ARGUMENTS...]
//
// CALL is one of count, logonIds, accounts COLUMN..., account N, add LOGID
// PASSWORD, save N, remove N, resetTime N MINUTES, verify N PASSWORD,
// setPassword N PASSWORD, settings, apply NAME TEXT. Prints "ok" and what
// came back, or "failed" and the failure's sentence.

#include "remote/remote_administration.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

template <typename T> int say(const Reply<T>& r, const QString& what) {
    if (r)
        std::printf("ok %s\n", qPrintable(what));
    else
        std::printf("failed %s\n", qPrintable(r.error));
    return 0;
}

AccountRecord record(const QString& logid) {
    AccountRecord r;
    r.logid = logid;
    r.real_name = logid;
    r.timelimit = u"30"_s;
    r.timeleft = u"30"_s;
    r.used = u"0"_s;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments().mid(1);
    if (a.isEmpty())
        return 2;
    const QString call = a.takeFirst();
    const auto calls = make_bus_calls(QDBusConnection::systemBus());
    RemoteAdministration admin(*calls);
    const qint64 n = a.value(0).toLongLong();
    if (call == u"count") {
        const Reply<qint64> r = admin.count();
        return say(r, r ? QString::number(*r) : QString());
    }
    if (call == u"logonIds") {
        const Reply<QList<StoredText>> r = admin.logonIds();
        QStringList ids;
        if (r)
            for (const StoredText& id : *r)
                ids << (id.missing ? u"(missing)"_s : id.text);
        return say(r, ids.join(u','));
    }
    if (call == u"accounts") {
        const Reply<AccountTable> r = admin.accounts(a);
        return say(r, r ? QString::number(r->count) : QString());
    }
    if (call == u"account") {
        const Reply<AccountValues> r = admin.account(n);
        return say(r, r ? cleaned(r->values, u"Real_name"_s) : QString());
    }
    if (call == u"add")
        return say(admin.add(new_change_id(), record(a.value(0)), a.value(1)), {});
    if (call == u"save")
        return say(admin.save(new_change_id(), n, 0, record(u"saved"_s)), {});
    if (call == u"remove")
        return say(admin.remove(new_change_id(), n, 0), {});
    if (call == u"resetTime")
        return say(admin.resetTime(new_change_id(), n, 0, a.value(1).toLongLong()), {});
    if (call == u"verify") {
        const Reply<bool> r = admin.verifyPassword(n, a.value(1));
        return say(r, r && *r ? u"right"_s : u"wrong"_s);
    }
    if (call == u"setPassword")
        return say(admin.setPassword(new_change_id(), n, a.value(1)), {});
    if (call == u"settings")
        return say(admin.settings(), {});
    if (call == u"apply")
        return say(admin.applySettings(new_change_id(), {{a.value(0), a.value(1)}}), {});
    return 2;
}
