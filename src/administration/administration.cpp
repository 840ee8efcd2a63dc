#include "administration.h"

#include "rules/number.h"
#include "state/app_state.h"
#include "store/settings_store.h"

#include <QUuid>

namespace zc {

StoredText StoredText::of(const QString& cleaned) {
    // A value that is not stored reads as the field's spaces.
    if (cleaned.size() == kFieldSize && cleaned.count(u' ') == kFieldSize)
        return {};
    return {cleaned, false};
}

QString StoredText::cleaned() const {
    return missing ? QString(kFieldSize, u' ') : text;
}

ChangeId new_change_id() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString change_result(bool) {
    return {};
}

QString change_result(qint64 number) {
    return QString::number(number);
}

QString change_result(const QString& text) {
    return text;
}

QString change_result(const Deleted& deleted) {
    return QString::number(deleted.count) + u'\n' + QString::number(deleted.leftoverNumber) +
           u'\n' + deleted.leftover;
}

QString change_result(const Added& added) {
    return QString::number(added.number) + u'\n' + QString::number(added.version);
}

template <> Added change_value<Added>(const QString& result) {
    const QStringList parts = result.split(u'\n');
    return {parts.value(0).toLongLong(), parts.value(1).toLongLong()};
}

template <> bool change_value<bool>(const QString&) {
    return true;
}

template <> qint64 change_value<qint64>(const QString& result) {
    return result.toLongLong();
}

template <> QString change_value<QString>(const QString& result) {
    return result;
}

template <> Deleted change_value<Deleted>(const QString& result) {
    const QStringList parts = result.split(u'\n');
    Deleted d;
    d.count = parts.value(0).toLongLong();
    d.leftoverNumber = parts.value(1).toInt();
    d.leftover = parts.mid(2).join(u'\n');
    return d;
}

void follow_deletion(SessionState& session, qint64 n) {
    const qint64 own = read_number(session.session_user);
    if (own == n)
        session.lease = 0;
    else if (own > n)
        session.session_user = QString::number(own - 1);
}

} // namespace zc
