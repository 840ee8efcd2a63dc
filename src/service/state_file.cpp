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

StateFile::StateFile(const QString& stateFolder)
    : path_(QDir(stateFolder).filePath(u"sessions.json"_s)) {}

bool StateFile::save(const std::vector<StoredSession>& sessions) const {
    QJsonObject all;
    for (const StoredSession& s : sessions) {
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
                         });
    }
    return save_state_json(path_, QJsonObject{{u"sessions"_s, all}});
}

std::vector<StoredSession> StateFile::load() const {
    std::vector<StoredSession> sessions;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return sessions;
    const QJsonObject all =
        QJsonDocument::fromJson(file.readAll()).object().value(u"sessions"_s).toObject();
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
        sessions.push_back(std::move(s));
    }
    return sessions;
}

} // namespace zc
