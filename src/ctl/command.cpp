#include "command.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

using namespace Qt::StringLiterals;

namespace zc::ctl {

namespace {

bool is_number(const QString& text) {
    bool ok = false;
    text.toLongLong(&ok);
    return ok && !text.isEmpty() && !text.startsWith(u'+') && !text.contains(u' ');
}

QString minutes_text(qint64 minutes) {
    return minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes);
}

// A table: the heading, then the rows, each column as wide as its widest
// cell, two spaces between columns.
QString table(const QStringList& heading, const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QString& h : heading)
        widths << h.size();
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[c] = qMax(widths[c], row[c].size());
    auto line = [&](const QStringList& cells) {
        QString out;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c + 1 == cells.size())
                out += cells[c];
            else
                out += cells[c].leftJustified(widths[c]) + u"  "_s;
        }
        while (out.endsWith(u' '))
            out.chop(1);
        return out + u'\n';
    };
    QString out = line(heading);
    for (const QStringList& row : rows)
        out += line(row);
    return out;
}

QString json_line(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

QJsonValue text_or_null(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString or_dash(const QString& text) {
    return text.isEmpty() ? u"-"_s : text;
}

QString since_text(const QString& iso) {
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toString(u"yyyy-MM-dd hh:mm"_s) : u"-"_s;
}

QString stored_minutes(qint64 minutes) {
    if (minutes == 0)
        return u"unlimited"_s;
    if (minutes < 0)
        return u"used up"_s;
    return QString::number(minutes);
}

} // namespace

Command parse_command(const QStringList& args) {
    Command c;
    QStringList words;
    bool options = true;
    for (const QString& a : args) {
        if (options && a == u"--") {
            options = false;
        } else if (options && (a == u"--help" || a == u"-h")) {
            c.help = true;
        } else if (options && a == u"--version") {
            c.version = true;
        } else if (options && a == u"--json") {
            c.json = true;
        } else if (options && a == u"--no-ask-password") {
            c.askPassword = false;
        } else if (options && a.startsWith(u'-') && a.size() > 1 && !is_number(a)) {
            c.usageError = u"unknown option %1"_s.arg(a);
            return c;
        } else {
            words << a;
        }
    }
    if (c.help || c.version)
        return c;
    if (words.isEmpty()) {
        c.usageError = u"no command given"_s;
        return c;
    }
    const QString verb = words.takeFirst();
    auto count = [&](qsizetype wanted, const QString& form) {
        if (words.size() == wanted)
            return true;
        c.usageError = u"%1 takes %2"_s.arg(verb, form);
        return false;
    };
    if (verb == u"sessions") {
        if (count(0, u"no arguments"_s))
            c.verb = Command::Verb::Sessions;
    } else if (verb == u"accounts") {
        if (count(0, u"no arguments"_s))
            c.verb = Command::Verb::Accounts;
    } else if (verb == u"grant") {
        if (!count(2, u"ACCOUNT MINUTES"_s))
            return c;
        if (!is_number(words[1])) {
            c.usageError = u"MINUTES must be a whole number, not \"%1\""_s.arg(words[1]);
            return c;
        }
        c.verb = Command::Verb::Grant;
        c.target = words[0];
        c.minutes = words[1].toLongLong();
    } else if (verb == u"end") {
        if (!count(1, u"ACCOUNT or SEAT"_s))
            return c;
        c.verb = Command::Verb::End;
        c.target = words[0];
    } else if (verb == u"requests") {
        if (count(0, u"no arguments"_s))
            c.verb = Command::Verb::Requests;
    } else if (verb == u"answer") {
        if (!count(2, u"REQUEST and MINUTES or no"_s))
            return c;
        if (!is_number(words[0]) || words[0].toLongLong() < 1) {
            c.usageError = u"REQUEST must be a request's number, not \"%1\""_s.arg(words[0]);
            return c;
        }
        const bool no = words[1] == u"no";
        if (!no && (!is_number(words[1]) || words[1].toLongLong() < 1)) {
            c.usageError =
                u"MINUTES must be a whole number of 1 or more, or no, not \"%1\""_s.arg(words[1]);
            return c;
        }
        c.verb = Command::Verb::Answer;
        c.request = words[0].toLongLong();
        c.minutes = no ? 0 : words[1].toLongLong();
    } else if (verb == u"message") {
        if (words.size() < 2) {
            c.usageError = u"message takes SEAT or ACCOUNT and TEXT"_s;
            return c;
        }
        c.verb = Command::Verb::Message;
        c.target = words.takeFirst();
        // The words of the text as the shell split them, with one space
        // between them.
        c.text = words.join(u' ');
    } else {
        c.usageError = u"unknown command \"%1\""_s.arg(verb);
    }
    if (c.verb == Command::Verb::None && c.usageError.isEmpty())
        c.usageError = u"no command given"_s;
    if (!c.usageError.isEmpty())
        c.verb = Command::Verb::None;
    return c;
}

QString help_text() {
    return u"Usage: zorbelctl [--json] [--no-ask-password] COMMAND [ARGUMENTS]\n"
           u"The live sessions and the accounts of the Zorbel Control service.\n"
           u"\n"
           u"  sessions                  every live session: seat, account, minutes left,\n"
           u"                            since when, whether its desktop client is attached\n"
           u"  accounts                  every account with its time and where it is in use\n"
           u"  grant ACCOUNT MINUTES     add minutes to the account's time left (take them\n"
           u"                            away with a negative number)\n"
           u"  end ACCOUNT|SEAT          end that session now, with the time-out action\n"
           u"  message SEAT|ACCOUNT TEXT show a message box at that seat\n"
           u"  requests                  the open requests for more time\n"
           u"  answer REQUEST MINUTES|no give the request some or all of the minutes it\n"
           u"                            asks for, or refuse it\n"
           u"\n"
           u"ACCOUNT is an account's number or its logon id, as the logon screen lists it.\n"
           u"SEAT is a seat of this machine, as logind names it (seat0).\n"
           u"\n"
           u"  --json             one JSON object a line\n"
           u"  --no-ask-password  do not ask for an administrator's password\n"
           u"  -h, --help         this text\n"
           u"  --version          the version\n"
           u"\n"
           u"Root, an administrator logged on in the caller's session, and whomever polkit\n"
           u"lets (org.zorbel.control.administer) may use it. Exit status: 0 done,\n"
           u"1 refused or failed, 2 a wrong command line.\n"_s;
}

QString sessions_text(const QList<QVariantMap>& rows, bool json) {
    QString out;
    QList<QStringList> cells;
    for (const QVariantMap& r : rows) {
        const bool loggedOn = r.value(u"logged_on"_s).toBool();
        const bool counted = r.value(u"counted"_s).toBool();
        const qint64 left = r.value(u"minutes_left"_s).toLongLong();
        // A session at another seat of the room: its client is that seat's
        // business.
        const bool here = r.value(u"here"_s, true).toBool();
        if (json) {
            QJsonObject o{
                {u"seat"_s, r.value(u"seat"_s).toString()},
                {u"session"_s, r.value(u"session"_s).toString()},
                {u"account"_s, loggedOn ? QJsonValue(r.value(u"account"_s).toLongLong())
                                        : QJsonValue(QJsonValue::Null)},
                {u"logon_id"_s, text_or_null(r.value(u"logon_id"_s).toString())},
                {u"real_name"_s, text_or_null(r.value(u"real_name"_s).toString())},
                {u"administrator"_s, r.value(u"administrator"_s).toBool()},
                {u"minutes_left"_s, counted ? QJsonValue(left) : QJsonValue(QJsonValue::Null)},
                {u"since"_s, text_or_null(r.value(u"since"_s).toString())},
                {u"client"_s,
                 here ? QJsonValue(r.value(u"client"_s).toBool()) : QJsonValue(QJsonValue::Null)},
            };
            out += json_line(o);
            continue;
        }
        cells << QStringList{
            or_dash(r.value(u"seat"_s).toString()),
            or_dash(r.value(u"session"_s).toString()),
            loggedOn ? QString::number(r.value(u"account"_s).toLongLong()) : u"-"_s,
            loggedOn ? or_dash(r.value(u"logon_id"_s).toString()) : u"-"_s,
            or_dash(r.value(u"real_name"_s).toString()),
            counted    ? QString::number(left)
            : loggedOn ? u"unlimited"_s
                       : u"-"_s,
            since_text(r.value(u"since"_s).toString()),
            !here                           ? u"-"_s
            : r.value(u"client"_s).toBool() ? u"yes"_s
                                            : u"no"_s,
        };
    }
    if (json)
        return out;
    return table({u"SEAT"_s, u"SESSION"_s, u"ACCOUNT"_s, u"LOGON ID"_s, u"REAL NAME"_s, u"LEFT"_s,
                  u"SINCE"_s, u"CLIENT"_s},
                 cells);
}

QString accounts_text(const QList<QVariantMap>& rows, bool json) {
    QString out;
    QList<QStringList> cells;
    for (const QVariantMap& r : rows) {
        const qint64 allowance = r.value(u"allowance"_s).toLongLong();
        const qint64 left = r.value(u"time_left"_s).toLongLong();
        if (json) {
            out += json_line(QJsonObject{
                {u"account"_s, r.value(u"account"_s).toLongLong()},
                {u"logon_id"_s, r.value(u"logon_id"_s).toString()},
                {u"real_name"_s, r.value(u"real_name"_s).toString()},
                {u"administrator"_s, r.value(u"administrator"_s).toBool()},
                {u"period"_s, r.value(u"period"_s).toString()},
                {u"allowance"_s, allowance},
                {u"time_left"_s, left},
                {u"last_reset"_s, text_or_null(r.value(u"last_reset"_s).toString())},
                {u"seat"_s, text_or_null(r.value(u"seat"_s).toString())},
            });
            continue;
        }
        cells << QStringList{
            QString::number(r.value(u"account"_s).toLongLong()),
            or_dash(r.value(u"logon_id"_s).toString()),
            or_dash(r.value(u"real_name"_s).toString()),
            r.value(u"administrator"_s).toBool() ? u"yes"_s : u"no"_s,
            or_dash(r.value(u"period"_s).toString()),
            allowance == 0 ? u"unlimited"_s : QString::number(allowance),
            stored_minutes(left),
            or_dash(r.value(u"last_reset"_s).toString()),
            or_dash(r.value(u"seat"_s).toString()),
        };
    }
    if (json)
        return out;
    return table({u"ACCOUNT"_s, u"LOGON ID"_s, u"REAL NAME"_s, u"ADMIN"_s, u"PERIOD"_s,
                  u"ALLOWANCE"_s, u"LEFT"_s, u"LAST RESET"_s, u"SEAT"_s},
                 cells);
}

QString granted_text(qint64 account, const QString& logonId, qint64 left, const QString& seat,
                     bool json) {
    if (json)
        return json_line(QJsonObject{{u"account"_s, account},
                                     {u"logon_id"_s, logonId},
                                     {u"time_left"_s, left},
                                     {u"seat"_s, text_or_null(seat)}});
    return u"%1 (account %2): %3; %4\n"_s.arg(
        logonId, QString::number(account),
        left < 0 ? u"used up"_s : minutes_text(left) + u" left"_s,
        seat.isEmpty() ? u"no session counts it"_s
                       : u"the session at %1 counts from that now"_s.arg(seat));
}

QString ended_text(const QString& seat, qint64 account, const QString& logonId,
                   const QString& action, bool json) {
    if (json)
        return json_line(QJsonObject{{u"seat"_s, seat},
                                     {u"account"_s, account},
                                     {u"logon_id"_s, logonId},
                                     {u"action"_s, action}});
    return u"the session of %1 (account %2) at %3 is ended: %4\n"_s.arg(
        logonId, QString::number(account), seat, action);
}

QString messaged_text(const QString& seat, bool json) {
    if (json)
        return json_line(QJsonObject{{u"seat"_s, seat}});
    return u"the message is shown at %1\n"_s.arg(seat);
}

QString requests_text(const QList<QVariantMap>& rows, bool json) {
    QString out;
    QList<QStringList> cells;
    for (const QVariantMap& r : rows) {
        if (json) {
            out += json_line(QJsonObject{
                {u"request"_s, r.value(u"request"_s).toLongLong()},
                {u"seat"_s, text_or_null(r.value(u"seat"_s).toString())},
                {u"session"_s, r.value(u"session"_s).toString()},
                {u"account"_s, r.value(u"account"_s).toLongLong()},
                {u"logon_id"_s, r.value(u"logon_id"_s).toString()},
                {u"minutes"_s, r.value(u"minutes"_s).toLongLong()},
                {u"reason"_s, text_or_null(r.value(u"reason"_s).toString())},
                {u"asked"_s, text_or_null(r.value(u"asked"_s).toString())},
            });
            continue;
        }
        cells << QStringList{
            QString::number(r.value(u"request"_s).toLongLong()),
            or_dash(r.value(u"seat"_s).toString()),
            QString::number(r.value(u"account"_s).toLongLong()),
            or_dash(r.value(u"logon_id"_s).toString()),
            QString::number(r.value(u"minutes"_s).toLongLong()),
            since_text(r.value(u"asked"_s).toString()),
            or_dash(r.value(u"reason"_s).toString()),
        };
    }
    if (json)
        return out;
    return table({u"REQUEST"_s, u"SEAT"_s, u"ACCOUNT"_s, u"LOGON ID"_s, u"MINUTES"_s, u"ASKED"_s,
                  u"REASON"_s},
                 cells);
}

QString answered_text(qint64 request, const QString& seat, qint64 account, const QString& logonId,
                      qint64 given, qint64 left, bool json) {
    if (json)
        return json_line(QJsonObject{{u"request"_s, request},
                                     {u"seat"_s, text_or_null(seat)},
                                     {u"account"_s, account},
                                     {u"logon_id"_s, logonId},
                                     {u"given"_s, given},
                                     {u"time_left"_s, left}});
    return u"request %1 of %2 (account %3) at %4: %5\n"_s.arg(
        QString::number(request), logonId, QString::number(account), or_dash(seat),
        given > 0 ? u"%1 given; %2"_s.arg(minutes_text(given),
                                          left < 0 ? u"used up"_s : minutes_text(left) + u" left"_s)
                  : u"refused"_s);
}

} // namespace zc::ctl
