// The log files in the service mode: the service writes every line of a
// session itself, as its own user, into its log folder, the same bytes the
// program writes on its own; the person in the timed session (the client's
// uid, in the client's logind session) can neither add, change nor remove a
// line; and a log path that leads out of the folder writes nothing there.

#include "service_fixture.h"

#include "store/store_values.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;

namespace {

// The attacker, and the client it shares its uid and session with.
const QString kUid = QString::number(OtherUser::kUid);

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString json(const QStringList& titles) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(titles)).toJson(QJsonDocument::Compact));
}

// Whether the file's lines are `heads`, each followed by the date stamp of
// the date pattern "d-m-yy" (the global "item" 2) and the time of a second
// between from and to, as the program writes them in the C locale (as the
// event-log tests expect them: "fred Logged On: 4-3-26 14:05:09"), then CR LF.
bool lines_are(const QByteArray& file, const QList<QByteArray>& heads, const QDateTime& from,
               const QDateTime& to, QString* why) {
    const QList<QByteArray> lines = file.split('\n');
    if (lines.size() != heads.size() + 1 || !lines.last().isEmpty()) {
        *why = u"%1 lines: %2"_s.arg(lines.size() - 1).arg(QString::fromUtf8(file));
        return false;
    }
    for (qsizetype i = 0; i < heads.size(); ++i) {
        bool found = false;
        for (QDateTime t = from.addSecs(-1); t <= to.addSecs(1) && !found; t = t.addSecs(1))
            found = lines[i] ==
                    heads[i] + QLocale::c().toString(t, u"d-M-yy HH:mm:ss"_s).toUtf8() + '\r';
        if (!found) {
            *why = u"line %1 is %2"_s.arg(i + 1).arg(
                QString::fromUtf8(lines[i].toPercentEncoding(" :-,\t")));
            return false;
        }
    }
    return true;
}

} // namespace

class tst_service_logs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void a_sessions_lines_are_the_services_and_out_of_the_users_reach();
    void titles_are_taken_only_as_the_service_allows_data();
    void titles_are_taken_only_as_the_service_allows();
    void a_log_path_out_of_the_folder_writes_nothing_there_data();
    void a_log_path_out_of_the_folder_writes_nothing_there();

private:
    // The attacker's command in session, waited for: its exit code and
    // what it printed.
    QPair<int, QString> attack(const QStringList& command, const QString& session);
    // An account logged on by a client that runs as the attacker's uid in
    // session, with args after the logon.
    std::unique_ptr<QProcess> client(const QString& session, const QStringList& args);

    ServiceFixture f_;
    int next_ = 1;
};

void tst_service_logs::initTestCase() {
    QString why;
    if (!f_.start(&why))
        QSKIP(qPrintable(why));
    QVERIFY2(f_.startService(), qPrintable(f_.journal()));
}

void tst_service_logs::init() {
    // Every switch of both logs on; the date pattern "d-m-yy".
    for (const auto& [name, text] : Values{{val::llog, u"1"_s},
                                           {val::lio, u"1"_s},
                                           {val::ctimeout, u"1"_s},
                                           {val::item, u"2"_s},
                                           {val::lfile, f_.logsDir() + u"/global.log"_s},
                                           {val::cmuser, u"1"_s},
                                           {val::muser, u"Time is up"_s},
                                           {val::Timeout, u"3"_s}})
        f_.data.setGlobal(name, text);
}

QPair<int, QString> tst_service_logs::attack(const QStringList& command, const QString& session) {
    auto p = f_.spawnAsNobody(command.first(), command.mid(1), session);
    p->waitForFinished(30000);
    return {p->exitCode(),
            QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError())};
}

std::unique_ptr<QProcess> tst_service_logs::client(const QString& session,
                                                   const QStringList& args) {
    return f_.clientAsNobody(args, session);
}

void tst_service_logs::a_sessions_lines_are_the_services_and_out_of_the_users_reach() {
    const QString own = f_.logsDir() + u"/fred.log"_s;
    const QString global = f_.logsDir() + u"/global.log"_s;
    const int n = f_.addAccount({{val::logid, u"fred"_s},
                                 {val::timeleft, u"30"_s},
                                 {val::timelimit, u"30"_s},
                                 {val::lonoff, u"1"_s},
                                 {val::clogs, u"2"_s},
                                 {val::apps, u"0"_s},
                                 {val::lname, own}});
    const QString session = u"g1"_s;
    f_.addSession(session, kUid.toUInt(), u"nobody"_s);
    const QDateTime from = QDateTime::currentDateTime();
    const QString forged = u"Calc at : 4-3-26 14:05:09\r\n\tUser root is running Nothing"_s;
    auto p = client(session, {u"--unlocked"_s, u"--logon"_s, QString::number(n), u"secret"_s,
                              u"--titles"_s, json({u"Editor"_s, forged, u"Grüße 漢字"_s})});
    QTRY_VERIFY2(output(*p).contains(u"titles ok"_s), qPrintable(output(*p) + f_.journal()));
    QTRY_VERIFY(output(*p).contains(u"Tick 29"_s));

    // The files and their folder are the service's: readable, never the
    // attacker's to write.
    for (const QString& path : {f_.logsDir(), own, global}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY2(st.st_uid == ::getuid(), qPrintable(path));
        QCOMPARE(int(st.st_mode & 07777), path == f_.logsDir() ? 0755 : 0644);
    }
    const QByteArray ownBefore = contents(own);
    const QByteArray globalBefore = contents(global);
    const QString script =
        u"for f in %1 %2; do echo 'fred Logged off: forged' >> $f; "
        u"truncate -s 0 $f; rm -f $f; mv $f $f.old; ln -sf /dev/null $f; "
        u"done; echo forged > %3/new.log; exit 0"_s.arg(own, global, f_.logsDir());
    attack({u"sh"_s, u"-c"_s, script}, session);
    // The bus takes the lines only from the attached client: a connection
    // of its own, of the same uid and session, is refused.
    const QString dest = u"--dest=org.zorbel.Control1"_s;
    const QString object = u"--object-path=/org/zorbel/Control1"_s;
    for (const QStringList& call :
         {QStringList{u"--method=org.zorbel.Control1.Session.LogApplications"_s,
                      u"['fred Logged off: forged']"_s},
          QStringList{u"--method=org.zorbel.Control1.Session.LogUnlockedSeat"_s}}) {
        const auto [code, text] =
            attack(QStringList{u"gdbus"_s, u"call"_s, u"--system"_s, dest, object} + call, session);
        QVERIFY2(code != 0 && text.contains(u"org.zorbel.Control1.Error.NotAttached"_s),
                 qPrintable(text));
    }
    QCOMPARE(contents(own), ownBefore);
    QCOMPARE(contents(global), globalBefore);
    QVERIFY(!QFile::exists(f_.logsDir() + u"/new.log"_s));

    // The time runs out: set to one minute, it times out two ticks later.
    f_.data.store().put(key::user(n), val::timeleft, u"1"_s);
    QTRY_VERIFY_WITH_TIMEOUT(output(*p).contains(u"TimedOut 3 Time is up"_s), 10000);
    const QDateTime to = QDateTime::currentDateTime();

    // The bytes the program writes on its own for the same events, and the
    // service's line after the logoff that says why the logon ended.
    const QByteArray bad = QString(QChar::ReplacementCharacter).toUtf8();
    QString why;
    QVERIFY2(lines_are(contents(own),
                       {"fred Logged On: ", "\tUser fred is running Editor at : ",
                        "\tUser fred is running Calc at : 4-3-26 14:05:09" + bad + bad + bad +
                            "User root is running Nothing at : ",
                        "\tUser fred is running Grüße 漢字 at : ", "fred Logged off: ",
                        "fred Session ended (the time was used up): "},
                       from, to, &why),
             qPrintable(why));
    QVERIFY2(lines_are(contents(global),
                       {"Zorbel Control: the seat could not be locked: another program has held "
                        "the keyboard or the pointer for 5 seconds; the desktop session is "
                        "ended: ",
                        "fred Logged On: ", "fred Ran out of time at: ", "fred Logged off: ",
                        "fred Session ended (the time was used up): "},
                       from, to, &why),
             qPrintable(why));
    QVERIFY(f_.journal().contains(u"session g1: its client could not lock the seat"_s));
    p->kill();
    p->waitForFinished();
    f_.removeSession(session);
}

void tst_service_logs::titles_are_taken_only_as_the_service_allows_data() {
    QTest::addColumn<Values>("account");
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("answer");
    const Values logged{{val::lonoff, u"1"_s}, {val::apps, u"0"_s}};
    QTest::newRow("as many titles as a call takes")
        << logged << true << QStringList(256, u"x"_s) << u"ok"_s;
    QTest::newRow("a title as long as it may be")
        << logged << true << QStringList{QString(4096, u'x')} << u"ok"_s;
    QTest::newRow("one title too many") << logged << true << QStringList(257, u"x"_s)
                                        << u"org.zorbel.Control1.Error.InvalidArgument"_s;
    QTest::newRow("a title too long") << logged << true << QStringList{QString(4097, u'x')}
                                      << u"org.zorbel.Control1.Error.InvalidArgument"_s;
    QTest::newRow("an empty title") << logged << true << QStringList{u"Editor"_s, QString()}
                                    << u"org.zorbel.Control1.Error.InvalidArgument"_s;
    QTest::newRow("an account whose applications are not logged")
        << Values{{val::lonoff, u"1"_s}, {val::apps, u"1"_s}} << true << QStringList{u"Editor"_s}
        << u"org.zorbel.Control1.Error.InvalidArgument"_s;
    QTest::newRow("an account without a log of its own")
        << Values{{val::lonoff, u"0"_s}, {val::apps, u"0"_s}} << true << QStringList{u"Editor"_s}
        << u"org.zorbel.Control1.Error.InvalidArgument"_s;
    QTest::newRow("nobody logged on") << logged << false << QStringList{u"Editor"_s}
                                      << u"org.zorbel.Control1.Error.InvalidArgument"_s;
}

void tst_service_logs::titles_are_taken_only_as_the_service_allows() {
    QFETCH(Values, account);
    QFETCH(bool, logon);
    QFETCH(QStringList, titles);
    QFETCH(QString, answer);
    const QString own = f_.logsDir() + u"/titles%1.log"_s.arg(next_);
    const int n = f_.addAccount(Values{{val::logid, u"tina"_s},
                                       {val::timeleft, u"30"_s},
                                       {val::clogs, u"3"_s},
                                       {val::lname, own}} +
                                account);
    const QString session = u"t%1"_s.arg(next_++);
    f_.addSession(session, kUid.toUInt(), u"nobody"_s);
    QStringList args{u"--titles"_s, json(titles)};
    if (logon)
        args = QStringList{u"--logon"_s, QString::number(n), u"secret"_s} + args;
    auto p = client(session, args);
    QTRY_VERIFY2(output(*p).contains(u"titles "_s), qPrintable(output(*p)));
    QCOMPARE(output(*p).section(u"titles "_s, 1).trimmed(), answer);
    const QByteArray written = contents(own);
    if (answer == u"ok")
        QCOMPARE(written.count('\n'), titles.size());
    else
        QVERIFY2(written.isEmpty(), written.constData());
    p->kill();
    p->waitForFinished();
    f_.removeSession(session);
}

void tst_service_logs::a_log_path_out_of_the_folder_writes_nothing_there_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file elsewhere") << u"elsewhere"_s;
    QTest::newRow("out of the folder with ..") << u"dots"_s;
    QTest::newRow("a link in the folder to a file outside") << u"link"_s;
    QTest::newRow("a linked folder in the folder") << u"folder-link"_s;
    QTest::newRow("the store") << u"store"_s;
    QTest::newRow("a hard link in the folder to the store") << u"hard-link"_s;
    QTest::newRow("a relative path") << u"relative"_s;
}

void tst_service_logs::a_log_path_out_of_the_folder_writes_nothing_there() {
    QFETCH(QString, kind);
    QTemporaryDir outside;
    const QString target = outside.filePath(u"fred.log"_s);
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept\n") == 5);
    kept.close();
    const QString logs = f_.logsDir();
    const QString name = u"out%1"_s.arg(next_++);
    QString path;
    QString made; // what the test put into the folder, removed again
    if (kind == u"elsewhere") {
        path = target;
    } else if (kind == u"dots") {
        path = logs + u"/../"_s + QFileInfo(outside.path()).fileName() + u"/fred.log"_s;
    } else if (kind == u"link") {
        made = path = logs + u'/' + name + u".log"_s;
        QVERIFY(QFile::link(target, path));
    } else if (kind == u"folder-link") {
        made = logs + u'/' + name;
        QVERIFY(QFile::link(outside.path(), made));
        path = made + u"/fred.log"_s;
    } else if (kind == u"store") {
        path = f_.storePath();
    } else if (kind == u"hard-link") {
        made = path = logs + u'/' + name + u".log"_s;
        QCOMPARE(::link(QFile::encodeName(f_.storePath()).constData(),
                        QFile::encodeName(path).constData()),
                 0);
    } else {
        path = name + u".log"_s;
    }
    const int n = f_.addAccount({{val::logid, name},
                                 {val::timeleft, u"30"_s},
                                 {val::lonoff, u"1"_s},
                                 {val::clogs, u"2"_s},
                                 {val::lname, path}});
    // An administrator (root here) could have stored the path: the logon
    // line is where the service would write it.
    // This process is the session's client for the logon, and lets go after.
    QCOMPARE(f_.callSession(u"Attach"_s).type(), QDBusMessage::ReplyMessage);
    const QDBusMessage r = f_.callSession(u"Logon"_s, {qlonglong(n), u"secret"_s});
    QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(r.arguments().value(0).toInt(), 0);
    QCOMPARE(f_.callSession(u"LogonAsAnotherUser"_s).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(f_.callSession(u"Detach"_s).type(), QDBusMessage::ReplyMessage);

    QTRY_VERIFY2(f_.journal().contains(u"cannot write to the log file \"%1\""_s.arg(path)),
                 qPrintable(f_.journal().right(800)));
    QVERIFY(f_.journal().contains(u"the line was: %1 Logged On: "_s.arg(name)));
    QCOMPARE(contents(target), QByteArray("kept\n"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{u"fred.log"_s});
    QVERIFY(!contents(f_.storePath()).contains(" Logged On: "));
    if (kind == u"relative")
        QVERIFY(!QFile::exists(QDir::current().filePath(path)));
    // The administrator reads which file lost lines.
    const QStringList failures =
        f_.callSession(u"LogFailures"_s).arguments().value(0).toStringList();
    // The logon's line, and the one that says why it ended.
    QVERIFY(f_.journal().contains(
        u"the line was: %1 Session ended (the user logged off): "_s.arg(name)));
    QVERIFY2(failures.join(u'\n').contains(u"\"%1\": 2 line(s) lost"_s.arg(path)),
             qPrintable(failures.join(u'\n')));
    if (!made.isEmpty())
        QFile::remove(made);
}

QTEST_GUILESS_MAIN(tst_service_logs)
#include "tst_service_logs.moc"
