#include "event_log.h"

#include "activity/stamp.h"
#include "platform/append_file.h"
#include "platform/clock.h"
#include "rules/number.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <cstdio>

namespace zc {

void log_event(const AppState& app, const QString& text, EventKind kind) {
    const SettingsStore& store = *app.services.store;
    const SessionState& s = app.session;
    const QString clogs = store.value(key::user(read_number(s.session_user)), val::clogs);
    const QString llog = store.value(key::ProductKey, val::llog);
    const QString lio = store.value(key::ProductKey, val::lio);

    const QString line = loggable_text(s.logon_name) + text + date_stamp(s, *app.services.clock);
    const bool globalOn = read_number(llog) != 0 && read_number(s.llog) != 0;
    switch (kind) {
    case EventKind::Logon:
    case EventKind::Logoff: {
        const QString c = kind == EventKind::Logon ? QStringLiteral("0") : QStringLiteral("1");
        if (read_number(s.lonoff) != 0 && (clogs == c || clogs == u"2"))
            append_line(s.lname, line);
        if (globalOn && read_number(lio) == 1)
            append_line(s.lfile, line);
        break;
    }
    case EventKind::Timeout:
        if (globalOn && s.ctimeout == u"1")
            append_line(s.lfile, line);
        break;
    }
}

bool breaks_log_line(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:       // C0 (tab, CR, LF...), DEL and C1 (NEL...)
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
        return true;
    default:
        return false;
    }
}

QString loggable_text(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (breaks_log_line(c))
            c = QChar::ReplacementCharacter;
    return out;
}

bool append_line(const QString& path, const QString& text) {
    const QByteArray bytes = text.toUtf8() + "\r\n";
    QString why = QStringLiteral("no file name");
    if (path.isEmpty() || !append_to_file(path, bytes, &why)) {
        std::fprintf(stderr, "tarnvex: cannot write to the log file \"%s\": %s\n", qPrintable(path),
                     qPrintable(why));
        return false;
    }
    return true;
}

QString date_stamp(const SessionState& session, const Clock& clock) {
    return stamp_text(session.stamp_format, clock.now());
}

} // namespace zc
