#include "stamp.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace zc {

QString stamp_format_for_item(const QString& item) {
    if (item == u"1")
        return u"d mmmm"_s;
    if (item == u"2")
        return u"d-m-yy"_s;
    if (item == u"3")
        return u"m-d-yy"_s;
    if (item == u"4")
        return u"dddd, mmmm d yyyy"_s;
    return {};
}

QString time_text(QTime time) {
    static const QString format = [] {
        // The locale's long form carries the time zone ("t"); drop it.
        QString f = QLocale::system().timeFormat(QLocale::LongFormat);
        f.remove(u't');
        f = f.trimmed();
        if (!f.contains(u's'))
            f = u"HH:mm:ss"_s;
        return f;
    }();
    return QLocale::system().toString(time, format);
}

QString stamp_text(const QString& pattern, const QDateTime& when) {
    QString qtPattern;
    if (pattern == u"d mmmm")
        qtPattern = u"d MMMM"_s;
    else if (pattern == u"d-m-yy")
        qtPattern = u"d-M-yy"_s;
    else if (pattern == u"m-d-yy")
        qtPattern = u"M-d-yy"_s;
    else if (pattern == u"dddd, mmmm d yyyy")
        qtPattern = u"dddd, MMMM d yyyy"_s;
    else
        return {};
    return QLocale::system().toString(when.date(), qtPattern) + u' ' + time_text(when.time());
}

} // namespace zc
