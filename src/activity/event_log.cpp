#include "event_log.h"

#include "activity/stamp.h"
#include "logging/logging.h"
#include "platform/clock.h"
#include "platform/key_lock.h"
#include "rules/number.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "system/append_file.h"

using namespace Qt::StringLiterals;

namespace zc {

const QString& event_text(EventKind kind) {
    switch (kind) {
    case EventKind::Logon:
        return kLoggedOnText;
    case EventKind::Logoff:
        return kLoggedOffText;
    case EventKind::Timeout:
        break;
    }
    return kRanOutText;
}

QList<LogLine> event_lines(const SettingsStore& store, const SessionState& s, const QString& text,
                           EventKind kind, const QDateTime& now) {
    const QString clogs = store.value(key::user(read_number(s.session_user)), val::clogs);
    const QString llog = store.value(key::ProductKey, val::llog);
    const QString lio = store.value(key::ProductKey, val::lio);

    const QString line = loggable_text(s.logon_name) + text + stamp_text(s.stamp_format, now);
    const bool globalOn = read_number(llog) != 0 && read_number(s.llog) != 0;
    QList<LogLine> lines;
    switch (kind) {
    case EventKind::Logon:
    case EventKind::Logoff: {
        const QString c = kind == EventKind::Logon ? u"0"_s : u"1"_s;
        if (read_number(s.lonoff) != 0 && (clogs == c || clogs == u"2"))
            lines.append({s.lname, line});
        if (globalOn && read_number(lio) == 1)
            lines.append({s.lfile, line});
        break;
    }
    case EventKind::Timeout:
        if (globalOn && s.ctimeout == u"1")
            lines.append({s.lfile, line});
        break;
    }
    return lines;
}

QString ended_text(const QString& why) {
    return u" Session ended ("_s + loggable_text(why) + u"): "_s;
}

QList<LogLine> note_lines(const SettingsStore& store, qint64 n, const QString& text,
                          const QDateTime& now) {
    const QString format = stamp_format_for_item(store.value(key::ProductKey, val::item));
    QString head = u"Zorbel Control:"_s;
    QList<LogLine> lines;
    if (n > 0) {
        const QString account = key::user(n);
        head = loggable_text(store.value(account, val::logid));
        if (read_number(store.value(account, val::lonoff)) != 0)
            lines.append({store.value(account, val::lname), {}});
    }
    if (read_number(store.value(key::ProductKey, val::llog)) != 0)
        lines.append({store.value(key::ProductKey, val::lfile), {}});
    const QString line = head + loggable_text(text) + stamp_text(format, now);
    for (LogLine& l : lines)
        l.text = line;
    return lines;
}

void log_event(const AppState& app, const QString& text, EventKind kind) {
    for (const LogLine& line :
         event_lines(*app.services.store, app.session, text, kind, app.services.clock->now()))
        append_line(line.file, line.text);
}

LogLine application_line(const SessionState& s, const QString& title, const QDateTime& now) {
    return {s.lname, u"\tUser "_s + loggable_text(s.logon_name) + u" is running "_s +
                         loggable_text(title) + u" at : "_s + stamp_text(s.stamp_format, now)};
}

QString unlocked_seat_text() {
    return u"the seat could not be locked: another program has held the keyboard or the pointer "
           u"for %1 seconds; the desktop session is ended"_s.arg(kLockGraceSeconds);
}

std::optional<LogLine> unlocked_seat_line(const SettingsStore& store, const QDateTime& now) {
    if (read_number(store.value(key::ProductKey, val::llog)) == 0)
        return std::nullopt;
    const QString format = stamp_format_for_item(store.value(key::ProductKey, val::item));
    return LogLine{store.value(key::ProductKey, val::lfile), u"Zorbel Control: "_s +
                                                                 unlocked_seat_text() + u": "_s +
                                                                 stamp_text(format, now)};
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

QByteArray line_bytes(const QString& text) {
    return text.toUtf8() + "\r\n";
}

bool append_line(const QString& path, const QString& text) {
    QString why = QStringLiteral("no file name");
    if (path.isEmpty() || !append_to_file(path, line_bytes(text), &why)) {
        qCWarning(zc::lcProgram, "cannot write to the log file \"%s\": %s", qUtf8Printable(path),
                  qUtf8Printable(why));
        return false;
    }
    return true;
}

QString date_stamp(const SessionState& session, const Clock& clock) {
    return stamp_text(session.stamp_format, clock.now());
}

} // namespace zc
