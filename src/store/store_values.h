#pragma once

#include <QString>
#include <QStringList>

#include <span>

// Every key and value the program keeps, defined once. Readers and writers
// use these names; the comments say what each value holds.
namespace zc {

namespace key {
// Holds the global values and, below it, one numbered key per account.
inline const QString ProductKey = QStringLiteral("Software\\Zorbel Inc\\Zorbel Control");
// The key of account n (1 .. "Number").
inline QString user(qint64 n) {
    return ProductKey + u'\\' + QString::number(n);
}
} // namespace key

namespace val {
// Global values, in ProductKey.
inline const QString Number = QStringLiteral("Number");         // count of accounts
inline const QString autorun = QStringLiteral("autorun");       // "1" start with the desktop
inline const QString ltmessage = QStringLiteral("ltmessage");   // "1" warn before time runs out
inline const QString lttmessage = QStringLiteral("lttmessage"); // the warning's text
inline const QString ttout = QStringLiteral("ttout");           // warn this many minutes before
inline const QString Timeout = QStringLiteral("Timeout");       // time-out action 0..3, -1 none
inline const QString cmuser = QStringLiteral("cmuser");         // "1" message at time-out
inline const QString muser = QStringLiteral("muser");           // that message
inline const QString pwwav = QStringLiteral("pwwav");           // "1" sound at session end
inline const QString pwwavfile = QStringLiteral("pwwavfile");   // that sound
inline const QString llog = QStringLiteral("llog");             // "1" global log on
inline const QString lfile = QStringLiteral("lfile");           // global log file
inline const QString lio = QStringLiteral("lio");               // "1" log logons and logoffs
inline const QString ctimeout = QStringLiteral("ctimeout");     // "1" log time-outs
inline const QString item = QStringLiteral("item");             // date form of log lines 1..4
inline const QString autoValue = QStringLiteral("auto");        // written at first run, unused
// Seats sharing a store on a server (neither is in the settings window,
// nor written at a first run):
inline const QString leasetime = QStringLiteral("leasetime"); // seconds a lease lives unrenewed,
                                                              // 180 unless set
inline const QString grace = QStringLiteral("grace");         // ticks a session goes on without the
                                                              // server, 2 unless set

// Account values, in key::user(n).
inline const QString Real_name = QStringLiteral("Real_name");
inline const QString logid = QStringLiteral("logid");         // name offered at logon
inline const QString winid = QStringLiteral("winid");         // desktop account name
inline const QString rights = QStringLiteral("rights");       // "1" administrator
inline const QString password = QStringLiteral("password");   // password record
inline const QString timelimit = QStringLiteral("timelimit"); // minutes per period, "0" unlimited
inline const QString timeleft = QStringLiteral("timeleft");   // minutes left, "-1" used up
inline const QString used = QStringLiteral("used");           // reset period code 0..3
inline const QString lastres = QStringLiteral("lastres");     // date of the last reset
inline const QString Notes = QStringLiteral("Notes");
inline const QString lonoff = QStringLiteral("lonoff"); // "1" own log file on
inline const QString lname = QStringLiteral("lname");   // own log file
inline const QString apps = QStringLiteral("apps");     // "0" log application titles
inline const QString clogs = QStringLiteral("clogs");   // own log: 0 on, 1 off, 2 both, 3 none
inline const QString ckmessage = QStringLiteral("ckmessage");     // "1" personal message at logon
inline const QString dmessage = QStringLiteral("dmessage");       // the personal message
inline const QString wavof = QStringLiteral("wavof");             // "1" personal sound at logon
inline const QString wavfilename = QStringLiteral("wavfilename"); // the personal sound
} // namespace val

// The name is held as a copy: a reference member here was left null by the
// compiler for the entries whose text is empty.
struct NamedText {
    QString name;
    QString value;
};

// The global values with the values a first run writes, in the order written.
// "autorun" comes first: while it is missing the global values count as
// never written.
inline std::span<const NamedText> first_run_values() {
    static const NamedText values[] = {
        {val::autorun, QStringLiteral("0")},
        {val::ltmessage, QStringLiteral("0")},
        {val::lttmessage, QString()},
        {val::ttout, QStringLiteral("5")},
        {val::Timeout, QStringLiteral("3")},
        {val::cmuser, QStringLiteral("0")},
        {val::muser, QString()},
        {val::pwwav, QStringLiteral("0")},
        {val::pwwavfile, QString()},
        {val::llog, QStringLiteral("0")},
        {val::lfile, QStringLiteral("'")},
        {val::lio, QStringLiteral("0")},
        {val::ctimeout, QStringLiteral("0")},
        {val::item, QStringLiteral("1")},
        {val::autoValue, QStringLiteral("0")},
    };
    return values;
}

// Every value the product key holds: the count of accounts, the values of a
// first run, and the two of seats that share a store.
inline const QStringList& global_values() {
    static const QStringList names = [] {
        QStringList out{val::Number};
        for (const NamedText& v : first_run_values())
            out.append(v.name);
        out << val::leasetime << val::grace;
        return out;
    }();
    return names;
}

// The eighteen values of an account, in the order an account is copied
// field by field (the deletion's scratch file keeps this order).
inline const QStringList& user_values() {
    static const QStringList names{
        val::logid,  val::rights,      val::timelimit, val::timeleft, val::Real_name, val::Notes,
        val::lonoff, val::lname,       val::apps,      val::clogs,    val::ckmessage, val::dmessage,
        val::wavof,  val::wavfilename, val::winid,     val::password, val::used,      val::lastres,
    };
    return names;
}

} // namespace zc
