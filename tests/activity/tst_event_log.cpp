// Where session events are written, in which form, and what happens when a
// log file cannot be written.

#include "activity/event_log.h"
#include "activity/stamp.h"
#include "support/test_store.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A logged-on session of "fred" with an own and a global log file in the
// store's temporary folder.
struct Logging {
    FakeApp fake;
    QString own = fake.temp.dir.filePath(u"fred.log"_s);
    QString global = fake.temp.dir.filePath(u"global.log"_s);

    Logging() {
        fake.writeFirstRunValues();
        fake.addAccount({{val::logid, u"fred"_s}});
        SessionState& s = fake.app.session;
        s.session_user = u"1"_s;
        s.logon_name = u"fred"_s;
        s.lname = own;
        s.lfile = global;
        s.stamp_format = stamp_format_for_item(u"2"_s);
    }
};

} // namespace

class tst_event_log : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void routing_data();
    void routing();
    void lineForm_data();
    void lineForm();
    void timesAreThoseOfTheEvent();
    void logonNameStaysOnOneLine_data();
    void logonNameStaysOnOneLine();
    void unwritableLog_data();
    void unwritableLog();
};

void tst_event_log::routing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("lonoff");
    QTest::addColumn<QString>("clogs");
    QTest::addColumn<QString>("llogAtLogon");
    QTest::addColumn<QString>("llogNow");
    QTest::addColumn<QString>("lio");
    QTest::addColumn<QString>("ctimeout");
    QTest::addColumn<bool>("toOwn");
    QTest::addColumn<bool>("toGlobal");

    const int on = int(EventKind::Logon), off = int(EventKind::Logoff),
              out = int(EventKind::Timeout);
    QTest::newRow("a logon with everything on goes to both files")
        << on << u"1"_s << u"0"_s << u"1"_s << u"1"_s << u"1"_s << u"0"_s << true << true;
    QTest::newRow("a logoff with clogs 0 stays out of the account's file")
        << off << u"1"_s << u"0"_s << u"1"_s << u"1"_s << u"1"_s << u"0"_s << false << true;
    QTest::newRow("a logoff with clogs 1 goes to the account's file")
        << off << u"1"_s << u"1"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << true << false;
    QTest::newRow("a logon with clogs 1 stays out of the account's file")
        << on << u"1"_s << u"1"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << false << false;
    QTest::newRow("clogs 2 takes logons")
        << on << u"1"_s << u"2"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << true << false;
    QTest::newRow("clogs 2 takes logoffs")
        << off << u"1"_s << u"2"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << true << false;
    QTest::newRow("clogs 3 takes nothing")
        << on << u"1"_s << u"3"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << false << false;
    QTest::newRow("clogs 02 is none of the choices")
        << on << u"1"_s << u"02"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << false << false;
    QTest::newRow("the account's own logging off writes nothing there")
        << on << u"0"_s << u"2"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << false << false;
    QTest::newRow("own logging reads as a number")
        << on << u"2"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << u"0"_s << true << false;
    QTest::newRow("global logging switched on after the logon stays off until the next")
        << on << u"0"_s << u"3"_s << u"0"_s << u"1"_s << u"1"_s << u"0"_s << false << false;
    QTest::newRow("global logging switched off during the session stops at once")
        << off << u"0"_s << u"3"_s << u"1"_s << u"0"_s << u"1"_s << u"0"_s << false << false;
    QTest::newRow("lio off keeps logons out of the global file")
        << on << u"0"_s << u"3"_s << u"1"_s << u"1"_s << u"0"_s << u"1"_s << false << false;
    QTest::newRow("lio must be 1")
        << on << u"0"_s << u"3"_s << u"1"_s << u"1"_s << u"2"_s << u"0"_s << false << false;
    QTest::newRow("a time-out goes to the global file only")
        << out << u"1"_s << u"2"_s << u"1"_s << u"1"_s << u"0"_s << u"1"_s << false << true;
    QTest::newRow("a time-out needs ctimeout exactly 1")
        << out << u"1"_s << u"2"_s << u"1"_s << u"1"_s << u"1"_s << u"01"_s << false << false;
    QTest::newRow("a time-out needs global logging now")
        << out << u"0"_s << u"3"_s << u"1"_s << u"0"_s << u"1"_s << u"1"_s << false << false;
    QTest::newRow("a time-out needs global logging at the logon")
        << out << u"0"_s << u"3"_s << u"0"_s << u"1"_s << u"1"_s << u"1"_s << false << false;
    QTest::newRow("an unknown kind writes nothing")
        << 3 << u"1"_s << u"2"_s << u"1"_s << u"1"_s << u"1"_s << u"1"_s << false << false;
}

void tst_event_log::routing() {
    QFETCH(int, kind);
    QFETCH(QString, lonoff);
    QFETCH(QString, clogs);
    QFETCH(QString, llogAtLogon);
    QFETCH(QString, llogNow);
    QFETCH(QString, lio);
    QFETCH(QString, ctimeout);
    QFETCH(bool, toOwn);
    QFETCH(bool, toGlobal);

    Logging f;
    f.fake.store().put(key::user(1), val::clogs, clogs);
    f.fake.setGlobal(val::llog, llogNow);
    f.fake.setGlobal(val::lio, lio);
    SessionState& s = f.fake.app.session;
    s.lonoff = lonoff;
    s.llog = llogAtLogon;
    s.ctimeout = ctimeout;

    const QString text = u" Some event: "_s;
    log_event(f.fake.app, text, EventKind(kind));

    const QString line = u"fred Some event: 4-3-26 14:05:09\r\n"_s;
    QCOMPARE(readAll(f.own), toOwn ? line : QString());
    QCOMPARE(readAll(f.global), toGlobal ? line : QString());
    // A file is begun by its first line, nothing before it.
    QCOMPARE(QFile::exists(f.own), toOwn);
    QCOMPARE(QFile::exists(f.global), toGlobal);
}

void tst_event_log::lineForm_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("line");

    QTest::newRow("item 1 gives day and month name")
        << u"1"_s << u"fred Logged On: 4 March 14:05:09"_s;
    QTest::newRow("item 2 gives d-m-yy") << u"2"_s << u"fred Logged On: 4-3-26 14:05:09"_s;
    QTest::newRow("item 3 gives m-d-yy") << u"3"_s << u"fred Logged On: 3-4-26 14:05:09"_s;
    QTest::newRow("item 4 gives weekday, month, day and year")
        << u"4"_s << u"fred Logged On: Wednesday, March 4 2026 14:05:09"_s;
    QTest::newRow("item 9 ends the line after the text") << u"9"_s << u"fred Logged On: "_s;
    QTest::newRow("item never stored ends the line after the text")
        << QString(100, u' ') << u"fred Logged On: "_s;
}

void tst_event_log::lineForm() {
    QFETCH(QString, item);
    QFETCH(QString, line);

    Logging f;
    f.fake.app.session.stamp_format = stamp_format_for_item(item);
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lio, u"1"_s);
    f.fake.app.session.llog = u"1"_s;
    log_event(f.fake.app, kLoggedOnText, EventKind::Logon);
    log_event(f.fake.app, kLoggedOnText, EventKind::Logon);
    // Two events in the same second: two lines alike.
    QCOMPARE(readAll(f.global), line + u"\r\n"_s + line + u"\r\n"_s);
}

void tst_event_log::timesAreThoseOfTheEvent() {
    Logging f;
    f.fake.store().put(key::user(1), val::clogs, u"2"_s);
    f.fake.app.session.lonoff = u"1"_s;
    log_event(f.fake.app, kLoggedOnText, EventKind::Logon);
    f.fake.clock.advance(3600 + 60 + 1);
    log_event(f.fake.app, kLoggedOffText, EventKind::Logoff);
    QCOMPARE(readAll(f.own),
             u"fred Logged On: 4-3-26 14:05:09\r\nfred Logged off: 4-3-26 15:06:10\r\n"_s);
}

void tst_event_log::logonNameStaysOnOneLine_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");

    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("a forged line after CR LF")
        << u"fred Logged off: 4-3-26 14:05:09\r\nroot"_s
        << u"fred Logged off: 4-3-26 14:05:09"_s + bad + bad + u"root"_s;
    QTest::newRow("a line feed alone") << u"fred\nroot"_s << u"fred"_s + bad + u"root"_s;
    QTest::newRow("a tab and a next-line control")
        << u"fred\t\u0085root"_s << u"fred"_s + bad + bad + u"root"_s;
    QTest::newRow("a Unicode line separator") << u"fred\u2028root"_s << u"fred"_s + bad + u"root"_s;
    QTest::newRow("letters of any script are kept") << u"Jürgen 漢字"_s << u"Jürgen 漢字"_s;
}

void tst_event_log::logonNameStaysOnOneLine() {
    QFETCH(QString, name);
    QFETCH(QString, written);

    Logging f;
    f.fake.store().put(key::user(1), val::clogs, u"2"_s);
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lio, u"1"_s);
    SessionState& s = f.fake.app.session;
    s.logon_name = name;
    s.lonoff = u"1"_s;
    s.llog = u"1"_s;
    s.ctimeout = u"1"_s;
    log_event(f.fake.app, kLoggedOnText, EventKind::Logon);
    log_event(f.fake.app, kRanOutText, EventKind::Timeout);
    log_event(f.fake.app, kLoggedOffText, EventKind::Logoff);

    const QString on = written + u" Logged On: 4-3-26 14:05:09\r\n"_s;
    const QString off = written + u" Logged off: 4-3-26 14:05:09\r\n"_s;
    QCOMPARE(readAll(f.own), on + off);
    QCOMPARE(readAll(f.global), on + written + u" Ran out of time at: 4-3-26 14:05:09\r\n"_s + off);
}

void tst_event_log::unwritableLog_data() {
    QTest::addColumn<QString>("ownPath"); // relative to the temporary folder; "" stays empty
    QTest::newRow("a folder") << u"."_s;
    QTest::newRow("a file in a missing folder") << u"missing/fred.log"_s;
    QTest::newRow("no file name") << QString();
}

void tst_event_log::unwritableLog() {
    QFETCH(QString, ownPath);

    Logging f;
    const QString own = ownPath.isEmpty() ? QString() : f.fake.temp.dir.filePath(ownPath);
    f.fake.app.session.lname = own;
    f.fake.app.session.lonoff = u"1"_s;
    f.fake.app.session.llog = u"1"_s;
    f.fake.setGlobal(val::llog, u"1"_s);
    f.fake.setGlobal(val::lio, u"1"_s);

    QVERIFY(!append_line(own, u"a line"_s));
    // The event still reaches the file that can be written.
    log_event(f.fake.app, kLoggedOnText, EventKind::Logon);
    QCOMPARE(readAll(f.global), u"fred Logged On: 4-3-26 14:05:09\r\n"_s);
    QVERIFY(!QDir(f.fake.temp.dir.filePath(u"missing"_s)).exists());
}

QTEST_GUILESS_MAIN(tst_event_log)
#include "tst_event_log.moc"
