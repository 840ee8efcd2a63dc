// The program against the files around it: log paths and sound paths that an
// administrator typed, and what may be left or planted where the deletion's
// scratch file goes. The program must go on without waiting, say what the
// windows always say (or why it cannot do what was asked), and change no
// account that the administrator did not change.

#include "accounts/dump_file.h"
#include "admin/account_commands.h"
#include "admin/user_list_page.h"
#include "outside_fixture.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "shell/frmmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

namespace {

// Puts something unsuitable at a path that the program will log to, open, play or use as scratch
// space, then runs the real forms and session code over it. Each test takes its place from a data
// row, gets the path from pathFor() and has make() build it before the program touches it. The
// results are judged by the messages shown, the lines on stderr and what is left on disk. Three of
// the tests also read all rows of the store before and after, through a second SQLite connection,
// to see that no account changed.
enum Place {
    PlainFile,      // a file that does not exist yet, in a folder that does
    Folder,         // an existing folder
    MissingFolder,  // a file in a folder that does not exist
    FileAsFolder,   // a file "in" a plain file
    NamedPipe,      // a named pipe that nobody reads
    RefusingDevice, // a device that refuses every write
    TextFile,       // a file of text
    EmptyFile,      // a file of no bytes
    StaleDump,      // a scratch file of ours, left by a deletion that crashed
    LinkToFile,     // a symbolic link to another file
    LinkToNowhere,  // a symbolic link to a file that does not exist
    SecondName,     // a second name (hard link) of another file
    OtherOwner,     // a file of another user
};

// A file that cannot be opened reads as empty, so a missing file fails a comparison with expected
// text. Opening a named pipe here would wait for a writer, so callers must keep pipes out.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. The file is closed on return, so the bytes can be read back at
// once.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Makes the place at path; "other" is a file beside it that links may name.
void make(Place place, const QString& path, const QString& other) {
    const QByteArray native = QFile::encodeName(path);
    // Written for every place, so that a test can check in each row that this neighbour was left
    // alone. The hard link also needs it, as link() fails without an existing file.
    writeFile(other, "precious\n");
    switch (place) {
    // Nothing to make: the first two must be absent, and the device is part of the system.
    case PlainFile:
    case MissingFolder:
    case RefusingDevice:
        break;
    case Folder:
        QVERIFY(QDir().mkpath(path));
        break;
    // The parent itself becomes a file, so any attempt to reach the path below it fails with "Not
    // a directory".
    case FileAsFolder:
        writeFile(QFileInfo(path).path(), "a plain file\n");
        break;
    // A plain open of a pipe for writing waits until somebody reads it, so code that does not look
    // first would hang here.
    case NamedPipe:
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        break;
    case TextFile:
        writeFile(path, "hello, this is not a wave file\n");
        break;
    case EmptyFile:
        writeFile(path, QByteArray());
        break;
    case StaleDump:
        // The last field has no closing quote, like a file cut off in the middle of a write.
        writeFile(path, "\"old\",\"lines\"\r\n\"of a\",\"deletion that crashed\r\n");
        // Set explicitly, since the mode of a new file depends on the umask of whoever runs the
        // tests.
        QCOMPARE(::chmod(native.constData(), 0644), 0);
        break;
    case LinkToFile:
        QCOMPARE(::symlink(QFile::encodeName(other).constData(), native.constData()), 0);
        break;
    // The target is never made. A write that followed the link would create it, and that is how
    // the test would notice.
    case LinkToNowhere:
        QCOMPARE(::symlink(QFile::encodeName(other + u".gone"_s).constData(), native.constData()),
                 0);
        break;
    // Both names share one file, so emptying the scratch file in place would empty the other one
    // too.
    case SecondName:
        QCOMPARE(::link(QFile::encodeName(other).constData(), native.constData()), 0);
        break;
    case OtherOwner:
        // Changing the owner of a file to another user is reserved to root.
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        writeFile(path, "someone else's\n");
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        break;
    }
}

// Where a place is made, inside the test's folder.
QString pathFor(Place place, const QTemporaryDir& dir, const QString& name) {
    switch (place) {
    case MissingFolder:
        return dir.filePath(u"missing/"_s + name);
    case FileAsFolder:
        return dir.filePath(u"plain/"_s + name);
    case RefusingDevice:
        return u"/dev/full"_s;
    default:
        return dir.filePath(name);
    }
}

// Puts caption, flags and text in one line, so that a single comparison covers the number of
// messages, their order and their content.
QStringList told(const FakeMessages& messages) {
    QStringList out;
    for (const auto& m : messages.shown)
        out << m.caption + u" | "_s + QString::number(m.flags) + u" | "_s + m.text;
    return out;
}

} // namespace

// Lets the enum travel through the columns of the test data. The macro specialises a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Place)

class TestOutsideFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void log_files_that_cannot_be_written_lose_only_their_lines_data();
    void log_files_that_cannot_be_written_lose_only_their_lines();
    void the_log_viewer_says_why_it_cannot_open_a_path_data();
    void the_log_viewer_says_why_it_cannot_open_a_path();
    void sounds_that_are_no_wave_files_data();
    void sounds_that_are_no_wave_files();
    void what_stands_where_the_scratch_file_goes_data();
    void what_stands_where_the_scratch_file_goes();
};

void TestOutsideFiles::log_files_that_cannot_be_written_lose_only_their_lines_data() {
    QTest::addColumn<Place>("place");
    QTest::newRow("a folder") << Folder;
    QTest::newRow("a file in a folder that does not exist") << MissingFolder;
    QTest::newRow("a file inside a plain file") << FileAsFolder;
    QTest::newRow("a named pipe that nobody reads") << NamedPipe;
    QTest::newRow("a device that refuses every write") << RefusingDevice;
}

void TestOutsideFiles::log_files_that_cannot_be_written_lose_only_their_lines() {
    QFETCH(Place, place);
    FakeApp fake;
    SessionControl session(fake.app);
    const QString bad = pathFor(place, fake.temp.dir, u"global.log"_s);
    make(place, bad, fake.temp.dir.filePath(u"other"_s));
    const QString own = fake.temp.dir.filePath(u"fred.log"_s);
    fake.writeFirstRunValues();
    for (const auto& [name, text] : {std::pair{val::llog, u"1"_s},
                                     {val::lio, u"1"_s},
                                     {val::ctimeout, u"1"_s},
                                     {val::lfile, bad},
                                     {val::cmuser, u"1"_s},
                                     {val::muser, u"Time is up"_s},
                                     {val::Timeout, u"7"_s}})
        fake.setGlobal(name, text);
    const int n = fake.addAccount(
        {{val::lonoff, u"1"_s}, {val::clogs, u"2"_s}, {val::lname, own}, {val::timeleft, u"1"_s}});

    StderrCapture err;
    {
        frmlogon form(session);
        form.cbo_Username->setCurrentIndex(n - 1);
        form.txt_password->setText(u"secret"_s);
        form.cmd_ok_Click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    fake.authority.engine().tick_Timer(); // 1 -> 0
    fake.authority.engine().tick_Timer(); // the time-out
    const QStringList lines = err.lines();

    QCOMPARE(told(fake.messages), QStringList{u"Zorbel Control - Time out | 4112 | Time is up"_s});
    QCOMPARE(readAll(own), QByteArray("fred Logged On: 4 March 14:05:09\r\n"
                                      "fred Logged off: 4 March 14:05:09\r\n"));
    QCOMPARE(fake.value(n, val::timeleft), u"-1"_s);
    QVERIFY(!fake.authority.engine().tick_timer().isActive());
    // One line for each line lost: the logon, the time-out and the logoff.
    QCOMPARE(lines.size(), 3);
    for (const QString& line : lines)
        QVERIFY2(line.contains(u"cannot write to the log file \""_s + bad), qPrintable(line));
    switch (place) {
    case Folder:
        QVERIFY(QDir(bad).isEmpty());
        break;
    case MissingFolder:
        QVERIFY(!QFileInfo::exists(QFileInfo(bad).path()));
        break;
    case NamedPipe: {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(bad).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        break;
    }
    default:
        break;
    }
}

void TestOutsideFiles::the_log_viewer_says_why_it_cannot_open_a_path_data() {
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("why"); // empty: opened, nothing said
    QTest::newRow("a file that does not exist yet is made and opened") << PlainFile << QString();
    QTest::newRow("a folder") << Folder << u"it is a folder"_s;
    QTest::newRow("a named pipe") << NamedPipe << u"it is not a file"_s;
    // The words in brackets are the system's own error text, here for a missing folder and in the
    // next row for a parent that is no folder.
    QTest::newRow("a file in a folder that does not exist")
        << MissingFolder << u"it cannot be created (No such file or directory)"_s;
    QTest::newRow("a file inside a plain file")
        << FileAsFolder << u"it cannot be created (Not a directory)"_s;
}

void TestOutsideFiles::the_log_viewer_says_why_it_cannot_open_a_path() {
    QFETCH(Place, place);
    QFETCH(QString, why);
    FakeApp fake;
    frmmain window(fake.app);
    // Replaced by an empty function, so that the window cannot end the test process through it.
    window.end_process = [] {};
    window.Form_Load();
    const QString path = pathFor(place, fake.temp.dir, u"global.log"_s);
    make(place, path, fake.temp.dir.filePath(u"other"_s));
    OtherProgram other(fake.temp.path);
    // Taken after the form has loaded, so that only the typing and the click are judged. Viewing a
    // log must not store the path or the tick as a side effect.
    const QStringList before = other.rows();

    window.findChild<QCheckBox*>(u"chk_glog"_s)->setChecked(true);
    window.findChild<QLineEdit*>(u"txt_Logfile"_s)->setText(path);
    window.findChild<QPushButton*>(u"cmd_viewlog"_s)->click();

    // The missing file is created with its heading first and then handed to the editor, once.
    if (why.isEmpty()) {
        QVERIFY(fake.messages.shown.isEmpty());
        QCOMPARE(fake.editor.opened, QStringList{path});
        QVERIFY(readAll(path).startsWith("New Log Created on "));
    } else {
        QCOMPARE(
            told(fake.messages),
            QStringList{u"Zorbel Control | 48 | The log file \"%1\" cannot be opened: %2."_s.arg(
                path, why)});
        QVERIFY(fake.editor.opened.isEmpty());
    }
    QCOMPARE(other.rows(), before);
}

void TestOutsideFiles::sounds_that_are_no_wave_files_data() {
    QTest::addColumn<Place>("place");
    QTest::addColumn<bool>("found"); // a file is there: the sound is started
    QTest::newRow("a folder is no sound file") << Folder << false;
    QTest::newRow("a file that does not exist") << PlainFile << false;
    QTest::newRow("a file of text is handed on, to play as silence") << TextFile << true;
    QTest::newRow("an empty file is handed on, to play as silence") << EmptyFile << true;
    QTest::newRow("a named pipe is no sound file") << NamedPipe << false;
}

void TestOutsideFiles::sounds_that_are_no_wave_files() {
    QFETCH(Place, place);
    QFETCH(bool, found);
    FakeApp fake;
    SessionControl session(fake.app);
    // The same path serves as the global sound and as the account's own, so both uses meet the
    // same place.
    const QString sound = pathFor(place, fake.temp.dir, u"hello.wav"_s);
    make(place, sound, fake.temp.dir.filePath(u"other"_s));
    fake.writeFirstRunValues();
    fake.setGlobal(val::pwwav, u"1"_s);
    fake.setGlobal(val::pwwavfile, sound);
    const int n = fake.addAccount({{val::wavof, u"1"_s}, {val::wavfilename, sound}});
    OtherProgram other(fake.temp.path);
    // Taken after the accounts and settings are written and before the logon, so a whole session
    // must leave each row as it was.
    const QStringList before = other.rows();

    {
        frmlogon form(session);
        form.cbo_Username->setCurrentIndex(n - 1);
        form.txt_password->setText(u"secret"_s);
        form.cmd_ok_Click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    // The end of the session plays its sound too, and stores the time left,
    // which no tick has lowered.
    session.closetime();
    // One start at the logon and one at the end of the session; a path that is no sound file
    // starts nothing and shows no message.
    const QStringList expected = found ? QStringList{sound, sound} : QStringList{};
    QCOMPARE(fake.sound.played, expected);
    QVERIFY(fake.messages.shown.isEmpty());
    QCOMPARE(other.rows(), before);
}

void TestOutsideFiles::what_stands_where_the_scratch_file_goes_data() {
    QTest::addColumn<Place>("place");
    // Only a leftover of our own may be replaced. For anything else the deletion must stop before
    // it changes an account.
    QTest::addColumn<bool>("deleted");
    QTest::newRow("a scratch file left by a deletion that crashed is replaced")
        << StaleDump << true;
    QTest::newRow("a symbolic link to another file is refused") << LinkToFile << false;
    QTest::newRow("a symbolic link to nowhere is refused") << LinkToNowhere << false;
    QTest::newRow("a second name of another file is refused") << SecondName << false;
    QTest::newRow("a named pipe is refused without waiting") << NamedPipe << false;
    QTest::newRow("a folder is refused") << Folder << false;
    QTest::newRow("a file of another user is refused") << OtherOwner << false;
}

void TestOutsideFiles::what_stands_where_the_scratch_file_goes() {
    QFETCH(Place, place);
    QFETCH(bool, deleted);
    FakeApp fake;
    // Three accounts, so that deleting the middle one leaves one above it that has to move down.
    for (int i = 1; i <= 3; ++i)
        fake.addAccount({{val::logid, u"user%1"_s.arg(i)}, {val::Real_name, u"User %1"_s.arg(i)}});
    const QString dump = dump_file_path(fake.temp.dir.path());
    const QString other = fake.temp.dir.filePath(u"other"_s);
    make(place, dump, other);
    // isFile() is false for a pipe and for a folder, which keeps readAll() from waiting on the
    // pipe.
    const QByteArray dumpBefore = QFileInfo(dump).isFile() ? readAll(dump) : QByteArray();
    OtherProgram program(fake.temp.path);
    const QStringList before = program.rows();

    UserListPage page(fake.app);
    // Fills the list before the selection; its rows are counted again at the end.
    page.readin_users();
    fake.app.selected_user = 2;
    // Yes to the question, so that the deletion goes on to the scratch file.
    fake.messages.answers = {answer::Yes};
    page.cmd_deleteuser_Click();

    const QStringList messages = fake.messages.texts();
    QCOMPARE(messages.value(0), u"Are you Sure you want to delete this user?: User 2"_s);
    // Checked for both outcomes: a write through either kind of link would have changed this file.
    QCOMPARE(readAll(other), QByteArray("precious\n"));
    // The count falls from 3 to 2 and user3 now stands under number 2. The scratch file is gone
    // again after its work.
    if (deleted) {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(fake.global(val::Number), u"2"_s);
        QCOMPARE(fake.value(2, val::logid), u"user3"_s);
        QCOMPARE(page.lv_users->topLevelItemCount(), 2);
        // exists() follows links and is false for one that leads nowhere, so the link itself is
        // asked for as well.
        QVERIFY(!QFileInfo(dump).exists() && !QFileInfo(dump).isSymLink());
        return;
    }
    // The question comes first, then the report of the error.
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[1].startsWith(u"An error has occurred. Please report it to "_s +
                                    kSupportAddress + u": "_s),
             qPrintable(messages[1]));
    QCOMPARE(fake.messages.shown[1].flags, int(mb::Ok));
    // The refusal comes before any change, so the store is the same row by row and the list still
    // shows three accounts.
    QCOMPARE(program.rows(), before);
    QCOMPARE(page.lv_users->topLevelItemCount(), 3);
    // What stood there is left as it was.
    QVERIFY(QFileInfo(dump).exists() || QFileInfo(dump).isSymLink());
    // Leaves the second name and the file of another user to compare; links, the pipe and the
    // folder have no bytes of their own to read here.
    if (QFileInfo(dump).isFile() && !QFileInfo(dump).isSymLink())
        QCOMPARE(readAll(dump), dumpBefore);
    // A write that followed the link to nowhere would have created this file.
    QVERIFY(!QFileInfo::exists(other + u".gone"_s));
}

QTEST_MAIN(TestOutsideFiles)
#include "tst_outside_files.moc"
