#include "support/other_user.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace zc::test {

namespace {
constexpr QFile::Permissions kEveryoneReads = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ReadUser | QFile::WriteUser |
                                              QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions kEveryoneRuns =
    kEveryoneReads | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
} // namespace

OtherUser::OtherUser() {
    QFile::setPermissions(dir_.path(), kEveryoneRuns);
}

QString OtherUser::copy(const QString& file) {
    const QFileInfo from(file);
    const QString to = dir_.filePath(from.fileName());
    QFile::remove(to);
    if (!QFile::copy(file, to) ||
        !QFile::setPermissions(to, from.isExecutable() ? kEveryoneRuns : kEveryoneReads))
        return {};
    return to;
}

void OtherUser::start(QProcess& p, const QString& program, const QStringList& args) {
    const QString id = QString::number(kUid);
    p.start(u"setpriv"_s,
            QStringList{u"--reuid="_s + id, u"--regid="_s + id, u"--clear-groups"_s, program} +
                args);
}

} // namespace zc::test
