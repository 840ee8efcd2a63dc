#include "activity/activity_log.h"
#include "activity/app_monitor.h"
#include "activity/stamp.h"
#include "state/app_state.h"
#include "support/fakes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Samples = QList<QStringList>;

class TestAppMonitor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void samples_log_each_running_title_once_data();
    void samples_log_each_running_title_once();

    void make_sure_looks_in_the_last_sample_data();
    void make_sure_looks_in_the_last_sample();

    void lines_carry_the_date_and_time_of_writing();
    void a_new_account_is_not_told_of_applications_already_running();
    void other_handlers_run_after_the_whole_sample();

    void title_with_control_characters_stays_on_one_line_data();
    void title_with_control_characters_stays_on_one_line();
    void logon_name_with_control_characters_stays_on_one_line();

    void unwritable_log_file_loses_the_line_only_data();
    void unwritable_log_file_loses_the_line_only();

private:
    QByteArray logBytes(const QString& path) const;
    // The exact bytes of the lines for these titles, with no date pattern.
    static QByteArray lines(const QString& name, const QStringList& titles);

    std::unique_ptr<QTemporaryDir> dir_;
    zc::FakeWindowList windows_;
    zc::FakeClock clock_;
    zc::FileActivityLog log_{clock_};
    zc::SessionState fred_;
};

void TestAppMonitor::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    windows_ = {};
    fred_ = {};
    fred_.session_user = u"1"_s;
    fred_.logon_name = u"fred"_s;
    fred_.lonoff = u"1"_s;
    fred_.apps = u"0"_s;
    fred_.lname = dir_->filePath(u"fred.log"_s);
}

QByteArray TestAppMonitor::logBytes(const QString& path) const {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray TestAppMonitor::lines(const QString& name, const QStringList& titles) {
    QByteArray out;
    for (const QString& t : titles)
        out += "\tUser " + name.toUtf8() + " is running " + t.toUtf8() + " at : \r\n";
    return out;
}

// Each row is a run of ticks: one window sample per tick, each followed by
// the clean-up of closed titles, as the countdown does it.
void TestAppMonitor::samples_log_each_running_title_once_data() {
    QTest::addColumn<Samples>("samples");
    QTest::addColumn<QStringList>("logged");      // titles in the log, in order
    QTest::addColumn<QStringList>("known");       // known_titles at the end
    QTest::addColumn<QStringList>("lastAll");     // all_titles of the last sample
    QTest::addColumn<QStringList>("lastCurrent"); // current_titles at the end

    const QString ed = u"Editor"_s;
    const QString calc = u"Calculator"_s;

    QTest::newRow("a new title is logged at the next tick")
        << Samples{{ed}} << QStringList{ed} << QStringList{ed} << QStringList{ed}
        << QStringList{ed};
    QTest::newRow("a title still open at later ticks is not logged again")
        << Samples{{ed}, {ed}, {ed}} << QStringList{ed} << QStringList{ed} << QStringList{ed}
        << QStringList{ed};
    QTest::newRow("several new titles in one sample are logged front to back")
        << Samples{{calc, ed, u"Terminal"_s}} << QStringList{calc, ed, u"Terminal"_s}
        << QStringList{calc, ed, u"Terminal"_s} << QStringList{calc, ed, u"Terminal"_s}
        << QStringList{calc, ed, u"Terminal"_s};
    QTest::newRow("a title closed while another stays is forgotten and logged on reopening")
        << Samples{{ed, calc}, {calc}, {ed, calc}} << QStringList{ed, calc, ed}
        << QStringList{calc, ed} << QStringList{ed, calc} << QStringList{ed, calc};
    QTest::newRow("a closed title is dropped at the very tick it is missing")
        << Samples{{ed, calc}, {calc}} << QStringList{ed, calc} << QStringList{calc}
        << QStringList{calc} << QStringList{calc};
    QTest::newRow("after a close the known titles become this sample's candidates")
        << Samples{{ed, calc}, {calc, u"Terminal"_s}} << QStringList{ed, calc, u"Terminal"_s}
        << QStringList{calc, u"Terminal"_s} << QStringList{calc, u"Terminal"_s}
        << QStringList{calc, u"Terminal"_s};
    QTest::newRow("all candidates closed at once leaves the known titles, reopening is silent")
        << Samples{{ed, calc}, {}, {ed}} << QStringList{ed, calc} << QStringList{ed}
        << QStringList{ed} << QStringList{ed};
    QTest::newRow("known titles outlive a sample without candidates")
        << Samples{{ed, calc}, {}} << QStringList{ed, calc} << QStringList{ed, calc}
        << QStringList{} << QStringList{};
    QTest::newRow("only left-out windows remaining counts as all closed")
        << Samples{{ed}, {u"Program Manager"_s}, {ed}} << QStringList{ed} << QStringList{ed}
        << QStringList{ed} << QStringList{ed};
    QTest::newRow("a title shown by two windows is logged once")
        << Samples{{ed, ed}} << QStringList{ed} << QStringList{ed} << QStringList{ed, ed}
        << QStringList{ed, ed};
    QTest::newRow("closing one of two windows with the same title is not a close")
        << Samples{{ed, ed, calc}, {ed, calc}, {ed, calc}} << QStringList{ed, calc}
        << QStringList{ed, calc} << QStringList{ed, calc} << QStringList{ed, calc};
    QTest::newRow("titles beginning with Ole are left out but listed")
        << Samples{{u"OleMainThreadWndName"_s, u"Ole"_s, u"OleAnything at all"_s, ed}}
        << QStringList{ed} << QStringList{ed}
        << QStringList{u"OleMainThreadWndName"_s, u"Ole"_s, u"OleAnything at all"_s, ed}
        << QStringList{ed};
    QTest::newRow("the Ole prefix is case-sensitive")
        << Samples{{u"OLE Viewer"_s, u"ole"_s, u"Olé"_s}}
        << QStringList{u"OLE Viewer"_s, u"ole"_s, u"Olé"_s}
        << QStringList{u"OLE Viewer"_s, u"ole"_s, u"Olé"_s}
        << QStringList{u"OLE Viewer"_s, u"ole"_s, u"Olé"_s}
        << QStringList{u"OLE Viewer"_s, u"ole"_s, u"Olé"_s};
    QTest::newRow("Program Manager and DDE Server Window are never logged")
        << Samples{{u"Program Manager"_s, u"DDE Server Window"_s},
                   {u"Program Manager"_s, u"DDE Server Window"_s}}
        << QStringList{} << QStringList{}
        << QStringList{u"Program Manager"_s, u"DDE Server Window"_s} << QStringList{};
    QTest::newRow("program manager in small letters is logged")
        << Samples{{u"program manager"_s}} << QStringList{u"program manager"_s}
        << QStringList{u"program manager"_s} << QStringList{u"program manager"_s}
        << QStringList{u"program manager"_s};
    QTest::newRow("a left-out text with anything added is logged")
        << Samples{{u"Settings "_s, u"Properties of Editor"_s}}
        << QStringList{u"Settings "_s, u"Properties of Editor"_s}
        << QStringList{u"Settings "_s, u"Properties of Editor"_s}
        << QStringList{u"Settings "_s, u"Properties of Editor"_s}
        << QStringList{u"Settings "_s, u"Properties of Editor"_s};
    const QStringList everyLeftOut{
        u"Dosprompt"_s,
        u"Netscape's Hidden Frame"_s,
        u"Properties"_s,
        u"CTL3DV2"_s,
        u"LIGHTS"_s,
        u"Lights"_s,
        u"VB Accomplice"_s,
        u"OleRpcNotify0xfffc74bb"_s,
        u"Settings"_s,
        u"File Open Message Window"_s,
        u"Taskbar Properties"_s,
        u"OleRpcNotify0xfffb1dcf"_s,
        u"OleMainThreadWndName"_s,
        u"DDE Server Window"_s,
        u"OleRpcNotify0xffffbfc3"_s,
        u"WIN95 RPC Wmsg Window"_s,
        u"OleRpcNotify0xfffc9083"_s,
        u"IOMEGA WATCH"_s,
        u"Find Fast"_s,
        u"EzDesk Control Panel"_s,
        u"QuickRes"_s,
        u"Battery Meter"_s,
        u"Remind Watch"_s,
        u"Reminder"_s,
        u"OleRpcNotify0xfffcaa83"_s,
        u"OleRpcNotify0xfffe8433"_s,
        u"Imp Virtual Window Manager"_s,
        u"Program Manager"_s,
        u"Internet Explorer"_s,
        u"Debug Window"_s,
        u"Administrator Settings"_s,
        u"Spooler Process"_s,
        u"Standard 28800 bps Modem"_s,
        u"Standard 14400 bps Modem"_s,
        u"Standard 115600 bps Modem"_s,
        u"Socket Notification Sink"_s,
        u"WinGate RasDial Callback Window"_s,
        u"WinGateWnd"_s,
        u"QuickLan"_s,
        u"QuickLan 4.0 Beta 2"_s,
        u"Please Enter Password"_s,
    };
    QTest::newRow("every listed system and helper window is left out")
        << Samples{everyLeftOut} << QStringList{} << QStringList{} << everyLeftOut << QStringList{};
    // The program's own windows never reach the monitor (the window list
    // leaves them out); a title alone excludes nothing beyond the list above.
    QTest::newRow("another program's window with the settings window's caption is logged once")
        << Samples{{u"Zorbel Control - Settings"_s}, {u"Zorbel Control - Settings"_s}}
        << QStringList{u"Zorbel Control - Settings"_s}
        << QStringList{u"Zorbel Control - Settings"_s}
        << QStringList{u"Zorbel Control - Settings"_s}
        << QStringList{u"Zorbel Control - Settings"_s};
    QTest::newRow("an empty title is neither logged nor listed")
        << Samples{{QString(), ed, QString()}} << QStringList{ed} << QStringList{ed}
        << QStringList{ed} << QStringList{ed};
    QTest::newRow("a title is cut at its first NUL")
        << Samples{{u"Editor\0scratch"_s, u"\0hidden"_s}} << QStringList{ed} << QStringList{ed}
        << QStringList{ed} << QStringList{ed};
    QTest::newRow("titles that differ only in capitals are two applications")
        << Samples{{ed, u"editor"_s}} << QStringList{ed, u"editor"_s}
        << QStringList{ed, u"editor"_s} << QStringList{ed, u"editor"_s}
        << QStringList{ed, u"editor"_s};
}

void TestAppMonitor::samples_log_each_running_title_once() {
    QFETCH(Samples, samples);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, known);
    QFETCH(QStringList, lastAll);
    QFETCH(QStringList, lastCurrent);

    zc::AppMonitor monitor(windows_);
    for (const QStringList& sample : samples) {
        windows_.current = sample;
        monitor.ShowRunningTasks(fred_, log_);
        monitor.find_dead_apps();
        clock_.advance(65);
    }
    QCOMPARE(windows_.samples, samples.size());
    QCOMPARE(logBytes(fred_.lname), lines(u"fred"_s, logged));
    QCOMPARE(monitor.known_titles(), known);
    QCOMPARE(monitor.all_titles(), lastAll);
    QCOMPARE(monitor.current_titles(), lastCurrent);
    for (const QString& t : known)
        QVERIFY2(monitor.check_programs(t), qPrintable(t));
}

void TestAppMonitor::make_sure_looks_in_the_last_sample_data() {
    QTest::addColumn<QStringList>("sample");
    QTest::addColumn<QString>("what_dead");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("current"); // current_titles afterwards

    QTest::newRow("a candidate of the sample is found and added again")
        << QStringList{u"Editor"_s} << u"Editor"_s << true << QStringList{u"Editor"_s, u"Editor"_s};
    QTest::newRow("a left-out title of the sample is found and added")
        << QStringList{u"Program Manager"_s, u"Editor"_s} << u"Program Manager"_s << true
        << QStringList{u"Editor"_s, u"Program Manager"_s};
    QTest::newRow("a title not in the sample is not found")
        << QStringList{u"Editor"_s} << u"Calculator"_s << false << QStringList{u"Editor"_s};
    QTest::newRow("nothing is found in an empty sample")
        << QStringList{} << u"Editor"_s << false << QStringList{};
}

void TestAppMonitor::make_sure_looks_in_the_last_sample() {
    QFETCH(QStringList, sample);
    QFETCH(QString, what_dead);
    QFETCH(bool, found);
    QFETCH(QStringList, current);

    zc::AppMonitor monitor(windows_);
    windows_.current = sample;
    monitor.ShowRunningTasks(fred_, log_);
    QCOMPARE(monitor.make_sure(what_dead), found);
    QCOMPARE(monitor.current_titles(), current);
}

void TestAppMonitor::lines_carry_the_date_and_time_of_writing() {
    fred_.stamp_format = u"d-m-yy"_s;
    clock_.set(QDateTime(QDate(1997, 3, 5), QTime(14, 5, 9)));
    zc::AppMonitor monitor(windows_);
    windows_.current = {u"Editor"_s};
    monitor.ShowRunningTasks(fred_, log_);
    monitor.find_dead_apps();
    clock_.advance(65);
    windows_.current = {u"Editor"_s, u"Calculator"_s};
    monitor.ShowRunningTasks(fred_, log_);
    monitor.find_dead_apps();

    const QByteArray expected = "\tUser fred is running Editor at : 5-3-97 " +
                                zc::time_text(QTime(14, 5, 9)).toUtf8() +
                                "\r\n\tUser fred is running Calculator at : 5-3-97 " +
                                zc::time_text(QTime(14, 6, 14)).toUtf8() + "\r\n";
    QCOMPARE(logBytes(fred_.lname), expected);
}

void TestAppMonitor::a_new_account_is_not_told_of_applications_already_running() {
    zc::AppMonitor monitor(windows_);
    windows_.current = {u"Editor"_s};
    monitor.ShowRunningTasks(fred_, log_);
    monitor.find_dead_apps();

    // Another logon overwrites the session; the monitor stays.
    zc::SessionState wilma = fred_;
    wilma.session_user = u"2"_s;
    wilma.logon_name = u"wilma"_s;
    wilma.lname = dir_->filePath(u"wilma.log"_s);
    windows_.current = {u"Editor"_s, u"Calculator"_s};
    monitor.ShowRunningTasks(wilma, log_);
    monitor.find_dead_apps();

    QCOMPARE(logBytes(fred_.lname), lines(u"fred"_s, {u"Editor"_s}));
    QCOMPARE(logBytes(wilma.lname), lines(u"wilma"_s, {u"Calculator"_s}));
}

void TestAppMonitor::other_handlers_run_after_the_whole_sample() {
    // A handler waiting to run (here one that stands for another logon)
    // gets its turn during the sample, but only once every line of the
    // sample is written for the session it began with.
    zc::AppMonitor monitor(windows_);
    bool ran = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            ran = true;
            fred_.logon_name = u"wilma"_s;
        },
        Qt::QueuedConnection);
    windows_.current = {u"Editor"_s, u"Calculator"_s};
    monitor.ShowRunningTasks(fred_, log_);
    QVERIFY(ran);
    QCOMPARE(logBytes(fred_.lname), lines(u"fred"_s, {u"Editor"_s, u"Calculator"_s}));
}

void TestAppMonitor::title_with_control_characters_stays_on_one_line_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("written");

    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("a line feed") << u"Editor\nscratch"_s << u"Editor"_s + bad + u"scratch"_s;
    QTest::newRow("a carriage return") << u"Editor\rscratch"_s << u"Editor"_s + bad + u"scratch"_s;
    QTest::newRow("a forged entry after CR LF")
        << u"Editor at : 5-3-97 14:05:09\r\n\tUser root is running Nothing"_s
        << u"Editor at : 5-3-97 14:05:09"_s + bad + bad + bad + u"User root is running Nothing"_s;
    QTest::newRow("a tab") << u"Editor\tscratch"_s << u"Editor"_s + bad + u"scratch"_s;
    QTest::newRow("a vertical tab and a form feed")
        << u"a\vb\fc"_s << u"a"_s + bad + u"b"_s + bad + u"c"_s;
    QTest::newRow("an escape sequence") << u"\x1b[2JEditor"_s << bad + u"[2JEditor"_s;
    QTest::newRow("a delete") << u"Edit\x7for"_s << u"Edit"_s + bad + u"or"_s;
    QTest::newRow("a next-line control") << u"Editor\u0085x"_s << u"Editor"_s + bad + u"x"_s;
    QTest::newRow("a Unicode line separator") << u"Editor\u2028x"_s << u"Editor"_s + bad + u"x"_s;
    QTest::newRow("a Unicode paragraph separator")
        << u"Editor\u2029x"_s << u"Editor"_s + bad + u"x"_s;
    QTest::newRow("letters of any script are kept")
        << u"Grüße € 漢字 Ωmega"_s << u"Grüße € 漢字 Ωmega"_s;
}

void TestAppMonitor::title_with_control_characters_stays_on_one_line() {
    QFETCH(QString, title);
    QFETCH(QString, written);

    zc::AppMonitor monitor(windows_);
    for (int tick = 0; tick < 2; ++tick) {
        windows_.current = {title};
        monitor.ShowRunningTasks(fred_, log_);
        monitor.find_dead_apps();
    }
    const QByteArray log = logBytes(fred_.lname);
    QCOMPARE(log, lines(u"fred"_s, {written}));
    QCOMPARE(log.count('\n'), 1);
    QCOMPARE(log.count('\r'), 1);
    // The lists keep the title as the window shows it.
    QCOMPARE(monitor.known_titles(), QStringList{title});
}

void TestAppMonitor::logon_name_with_control_characters_stays_on_one_line() {
    // A logon id stored by another program can hold anything.
    fred_.logon_name = u"fred at : 5-3-97 14:05:09\r\n\tUser root"_s;
    zc::AppMonitor monitor(windows_);
    windows_.current = {u"Editor"_s};
    monitor.ShowRunningTasks(fred_, log_);
    const QString bad(QChar::ReplacementCharacter);
    QCOMPARE(
        logBytes(fred_.lname),
        lines(u"fred at : 5-3-97 14:05:09"_s + bad + bad + bad + u"User root"_s, {u"Editor"_s}));
}

void TestAppMonitor::unwritable_log_file_loses_the_line_only_data() {
    QTest::addColumn<QString>("lname");
    QTest::addColumn<QString>("folder"); // created first, inside the temporary folder
    QTest::newRow("no file name") << QString() << QString();
    QTest::newRow("a path that is a folder") << u"logs"_s << u"logs"_s;
    QTest::newRow("a folder that does not exist") << u"missing/fred.log"_s << QString();
}

void TestAppMonitor::unwritable_log_file_loses_the_line_only() {
    QFETCH(QString, lname);
    QFETCH(QString, folder);
    if (!folder.isEmpty())
        QVERIFY(QDir(dir_->path()).mkdir(folder));
    zc::SessionState broken = fred_;
    broken.lname = lname.isEmpty() ? QString() : dir_->filePath(lname);

    zc::AppMonitor monitor(windows_);
    windows_.current = {u"Editor"_s};
    monitor.ShowRunningTasks(broken, log_);
    monitor.find_dead_apps();
    windows_.current = {u"Editor"_s, u"Calculator"_s};
    monitor.ShowRunningTasks(broken, log_);
    monitor.find_dead_apps();
    QCOMPARE(monitor.known_titles(), (QStringList{u"Editor"_s, u"Calculator"_s}));

    // The next session with a log that works gets its own new titles.
    windows_.current = {u"Editor"_s, u"Calculator"_s, u"Terminal"_s};
    monitor.ShowRunningTasks(fred_, log_);
    monitor.find_dead_apps();
    QCOMPARE(logBytes(fred_.lname), lines(u"fred"_s, {u"Terminal"_s}));
    QVERIFY(!QFile::exists(dir_->filePath(u"missing"_s)));
}

QTEST_GUILESS_MAIN(TestAppMonitor)
#include "tst_app_monitor.moc"
