#include "state_file.h"

#include "journal.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace zc {

QString current_boot_id() {
    QFile f(u"/proc/sys/kernel/random/boot_id"_s);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

bool save_state_json(const QString& path, const QJsonObject& content) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(QJsonDocument(content).toJson());
        if (file.commit())
            return true;
    }
    journal(u"cannot write %1: %2"_s.arg(path, file.errorString()));
    return false;
}

namespace {

QJsonArray kept_json(const std::vector<KeptTime>& kept) {
    QJsonArray out;
    for (const KeptTime& k : kept)
        out.append(QJsonObject{{u"account"_s, QString::number(k.account)},
                               {u"timeleft"_s, k.text},
                               {u"stored"_s, k.stored},
                               {u"lease"_s, QString::number(k.lease)}});
    return out;
}

std::vector<KeptTime> kept_of(const QJsonValue& json) {
    std::vector<KeptTime> out;
    for (const QJsonValue& v : json.toArray()) {
        const QJsonObject o = v.toObject();
        bool ok = false, leaseOk = false;
        const qint64 account = o.value(u"account"_s).toString().toLongLong(&ok);
        const qint64 lease = o.value(u"lease"_s).toString().toLongLong(&leaseOk);
        if (ok && leaseOk && account > 0)
            out.push_back({account, o.value(u"timeleft"_s).toString(),
                           o.value(u"stored"_s).toString(), lease});
    }
    return out;
}

} // namespace

StateFile::StateFile(const QString& stateFolder)
    : path_(QDir(stateFolder).filePath(u"sessions.json"_s)) {}

bool StateFile::save(const StoredSessions& state) const {
    QJsonObject all;
    for (const StoredSession& s : state.sessions) {
        QJsonObject values;
        for (auto it = s.values.cbegin(); it != s.values.cend(); ++it)
            values.insert(it.key(), it.value());
        all.insert(s.id, QJsonObject{
                             {u"boot_id"_s, s.bootId},
                             {u"account"_s, s.values.value(u"session_user"_s)},
                             {u"countdown"_s, s.values.value(u"countdown"_s)},
                             {u"rights"_s, s.values.value(u"rights"_s)},
                             {u"attached"_s, s.attached},
                             {u"logged_on"_s, s.loggedOn},
                             {u"pending_action"_s, s.pendingAction},
                             {u"values"_s, values},
                             {u"kept"_s, kept_json(s.kept)},
                         });
    }
    return save_state_json(path_,
                           QJsonObject{{u"sessions"_s, all}, {u"kept"_s, kept_json(state.kept)}});
}

StoredSessions StateFile::load() const {
    StoredSessions state;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    state.kept = kept_of(top.value(u"kept"_s));
    const QJsonObject all = top.value(u"sessions"_s).toObject();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        const QJsonObject o = it.value().toObject();
        StoredSession s;
        s.id = it.key();
        s.bootId = o.value(u"boot_id"_s).toString();
        s.loggedOn = o.value(u"logged_on"_s).toBool();
        s.attached = o.value(u"attached"_s).toBool();
        s.pendingAction = o.value(u"pending_action"_s).toString();
        const QJsonObject values = o.value(u"values"_s).toObject();
        for (auto v = values.constBegin(); v != values.constEnd(); ++v)
            s.values.insert(v.key(), v.value().toString());
        s.kept = kept_of(o.value(u"kept"_s));
        state.sessions.push_back(std::move(s));
    }
    return state;
}

} // namespace zc
