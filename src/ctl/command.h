#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace zc::ctl {

// What the command line asks for.
struct Command {
    enum class Verb { None, Sessions, Accounts, Grant, End, Message, Requests, Answer };
    Verb verb = Verb::None;
    QString target;     // grant: the account; end, message: the seat or account
    qint64 minutes = 0; // grant; answer: the minutes given, 0 refuses
    qint64 request = 0; // answer: the request's number
    QString text;
    bool json = false;
    bool help = false;
    bool version = false;
    bool askPassword = true;
    // Why the command line is not one of the above (exit status 2), empty
    // when it is.
    QString usageError;
};

// The arguments after the program's name. A negative number is an
// argument, not an option ("grant alice -10"); "--" ends the options.
Command parse_command(const QStringList& args);

// The text of --help.
QString help_text();

// The rows of Live.Sessions and Live.Accounts as the command prints them:
// a table with a heading, or one JSON object a line.
QString sessions_text(const QList<QVariantMap>& rows, bool json);
QString accounts_text(const QList<QVariantMap>& rows, bool json);
QString requests_text(const QList<QVariantMap>& rows, bool json);

// The one line of a grant, an end and a message done (a JSON object with
// --json).
QString granted_text(qint64 account, const QString& logonId, qint64 left, const QString& seat,
                     bool json);
QString ended_text(const QString& seat, qint64 account, const QString& logonId,
                   const QString& action, bool json);
QString messaged_text(const QString& seat, bool json);
QString answered_text(qint64 request, const QString& seat, qint64 account, const QString& logonId,
                      qint64 given, qint64 left, bool json);

} // namespace zc::ctl
