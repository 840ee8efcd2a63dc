// The program on a store that other programs wrote: counts of accounts that
// do not match the accounts, account values that are not what this program
// writes, and values of other types and lengths. It must go on, show what it
// always shows for such values, and change no account by reading them.

#include "admin/frmadduser.h"
#include "admin/settings_pages.h"
#include "admin/user_list_page.h"
#include "outside_fixture.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "shell/frmmain.h"
#include "shell/tray.h"
#include "store/users_count.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

using Values = QList<QPair<QString, QString>>;
// The alias keeps the comma inside QPair<QString, QString> away from the macro, which would
// otherwise take it for a second argument. The declarations let addColumn and QFETCH carry these
// types in the data tables.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(OtherProgram::Storage)

namespace {

// Written in the form that Program::logOn builds for a message: caption, flags and text with " | "
// between them.
const QString kWrongPassword = u"Zorbel Control | 16 | You enter the wrong password"_s;

// The logon ids user1 .. userN, for N accounts.
QStringList logids(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << u"user%1"_s.arg(i);
    return out;
}

// One program on its own temporary store, together with a second writer on the same store. The
// order of the members matters: they are built from top to bottom, and both other and session take
// something from fake, so fake must come first and is destroyed last.
struct Program {
    FakeApp fake;
    OtherProgram other{fake.temp.path};
    SessionControl session{fake.app};

    // N plain accounts user1 .. userN; "Number" is then N.
    void addAccounts(int count) {
        for (int i = 1; i <= count; ++i)
            fake.addAccount(
                {{val::logid, u"user%1"_s.arg(i)}, {val::Real_name, u"User %1"_s.arg(i)}});
    }
    // "Number" as another program left it.
    void storeCount(OtherProgram::Storage storage, const QByteArray& data) {
        // With 0 accounts no addAccount call has run before this, so the product key is made here
        // before the value is put below it.
        fake.store().reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
        // A failing QVERIFY returns from this helper and not from the test that called it. The
        // failure is recorded, but the test goes on with whatever the store then holds.
        QVERIFY(other.putValue(key::ProductKey, val::Number, storage, data));
    }
    QStringList logonList() {
        // The form fills its list of names while it is built: nothing else is called on it before
        // the entries are read. A new form for each call means the store is read again each time.
        frmlogon form(session);
        QStringList out;
        for (int i = 0; i < form.cbo_Username->count(); ++i)
            out << form.cbo_Username->itemText(i);
        return out;
    }
    QStringList userList() {
        // A new page for each call, so the result shows what the store holds now and not what an
        // earlier page still displays. Unlike the logon form, the page needs readin_users before
        // it has rows. Column 1 is the logon id.
        UserListPage page(fake.app);
        page.readin_users();
        QStringList out;
        for (int i = 0; i < page.lv_users->topLevelItemCount(); ++i)
            out << page.lv_users->topLevelItem(i)->text(1);
        return out;
    }
    // The row of the user list for account n, column by column.
    QStringList userRow(int n, bool* canLogOn) {
        // Finds the row by the account number it carries, not by its position. If no row has that
        // number the result is an empty list and *canLogOn keeps the value the caller gave it, so
        // callers set it to false first. QIcon has no comparison of its own, so the cache keys are
        // compared to see whether the row shows image 1.
        UserListPage page(fake.app);
        page.readin_users();
        for (int i = 0; i < page.lv_users->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = page.lv_users->topLevelItem(i);
            if (UserListPage::account_of(row) != n)
                continue;
            *canLogOn = row->icon(0).cacheKey() == page.image(1).cacheKey();
            QStringList texts;
            for (int c = 0; c < row->columnCount(); ++c)
                texts << row->text(c);
            return texts;
        }
        return {};
    }
    // Logs account n on with the password "secret"; what the user was told.
    QStringList logOn(int n, bool* accepted) {
        // The form is not opened with exec, so the click handler runs straight through and
        // result() can be read at once. A form that did not accept still has the default result,
        // Rejected.
        frmlogon form(session);
        // Accounts count from 1 and the entries of the list from 0: account 1 is entry 0. This
        // needs the list to hold the accounts in order with none left out.
        form.cbo_Username->setCurrentIndex(n - 1);
        form.txt_password->setText(u"secret"_s);
        form.cmd_ok_Click();
        *accepted = form.result() == QDialog::Accepted;
        // Takes what fake.messages has gathered since it was last cleared, so messages shown
        // before this call would be in the result too.
        QStringList told;
        for (const auto& m : fake.messages.shown)
            told << m.caption + u" | "_s + QString::number(m.flags) + u" | "_s + m.text;
        return told;
    }
};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name plus "_data" builds, or
// once if there is no such slot. Each run makes its own Program, so no row sees the store another
// row left behind.
class TestOutsideStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void highest_account_key_counts_plain_numbers_only_data();
    void highest_account_key_counts_plain_numbers_only();
    void readers_of_the_count_stop_at_the_accounts_that_exist_data();
    void readers_of_the_count_stop_at_the_accounts_that_exist();
    void a_key_planted_to_match_a_huge_count_reads_no_more_than_the_most_accounts();
    void start_up_with_a_count_that_does_not_match_data();
    void start_up_with_a_count_that_does_not_match();
    void deletion_with_a_count_that_does_not_match_data();
    void deletion_with_a_count_that_does_not_match();
    void a_new_account_goes_right_after_the_accounts_that_exist_data();
    void a_new_account_goes_right_after_the_accounts_that_exist();
    void odd_global_values_load_as_the_window_shows_them_data();
    void odd_global_values_load_as_the_window_shows_them();
    void odd_account_values_change_nothing_data();
    void odd_account_values_change_nothing();
    void the_countdown_stays_within_64_bits_data();
    void the_countdown_stays_within_64_bits();
    void values_of_other_types_and_lengths_data();
    void values_of_other_types_and_lengths();
};

void TestOutsideStore::highest_account_key_counts_plain_numbers_only_data() {
    QTest::addColumn<QList<QByteArray>>("names"); // keys below the product key
    // The column is qint64, so the rows must write qint64(3) and not 3: Qt Test stops on a value
    // whose type differs from its column's.
    QTest::addColumn<qint64>("highest");
    const QList<QByteArray> none;
    QTest::newRow("no account keys") << none << qint64(0);
    QTest::newRow("keys 1 to 3") << QList<QByteArray>{"1", "2", "3"} << qint64(3);
    QTest::newRow("a gap below the highest key") << QList<QByteArray>{"1", "5"} << qint64(5);
    // Compared as text, "9" would come after "10" and the result would be 9.
    QTest::newRow("keys compare as numbers, not as text")
        << QList<QByteArray>{"9", "10"} << qint64(10);
    QTest::newRow("a leading zero names no account") << QList<QByteArray>{"1", "07"} << qint64(1);
    QTest::newRow("letters after the digits name no account")
        << QList<QByteArray>{"2", "9x"} << qint64(2);
    // The length 6 is given because a QByteArray made from the bare literal would end at the NUL
    // and be the plain key "9", which does name an account.
    QTest::newRow("a NUL after the digits names no account")
        << QList<QByteArray>{"2", QByteArray("9\0junk", 6)} << qint64(2);
    // The key "9" itself is not put into the store here, just a key below it. The first part of
    // the path looks like an account number, but the whole remainder "9\sub" is not one.
    QTest::newRow("a key below an account's key is not an account")
        << QList<QByteArray>{"2", "9\\sub"} << qint64(2);
    QTest::newRow("a sign or a space before the digits names no account")
        << QList<QByteArray>{"1", "-5", "+6", " 7"} << qint64(1);
    QTest::newRow("zero names no account") << QList<QByteArray>{"0"} << qint64(0);
    // Twenty nines exceed the highest 64-bit number, 9223372036854775807. Such a key is passed
    // over; it is not cut down to the highest number, so key 1 remains the highest.
    QTest::newRow("a number beyond 64 bits names no account")
        << QList<QByteArray>{"1", "99999999999999999999"} << qint64(1);
}

void TestOutsideStore::highest_account_key_counts_plain_numbers_only() {
    QFETCH(QList<QByteArray>, names);
    QFETCH(qint64, highest);
    Program p;
    p.fake.store().reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    for (const QByteArray& name : names)
        QVERIFY(p.other.putKey(OtherProgram::full(key::ProductKey) + '\\' + name));
    // Keys of products named alike lie outside, in any capitals.
    QVERIFY(p.other.putKey(OtherProgram::full(key::ProductKey) + "2\\50"));
    QVERIFY(p.other.putKey(OtherProgram::full(key::ProductKey) + "x\\60"));
    // The numbers 50 and 60 under the neighbouring keys are larger than each result the table
    // expects. If a key that merely begins with the product key's name were counted, this
    // comparison would fail.
    QCOMPARE(p.fake.store().highest_subkey(key::ProductKey), highest);
    // The key path compares without regard to case, as every path does.
    QCOMPARE(p.fake.store().highest_subkey(key::ProductKey.toUpper()), highest);
}

// The rule behind the rows: the count read is the smaller of the stored number and the highest
// account key, and with no usable number it is the highest key. With 3 accounts a stored "5" gives
// 3 and a stored "2" gives 2; with 2 accounts "abc" gives 2.
void TestOutsideStore::readers_of_the_count_stop_at_the_accounts_that_exist_data() {
    QTest::addColumn<int>("accounts");
    QTest::addColumn<OtherProgram::Storage>("storage");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("noted"); // a line on stderr says what was found

    // Pads a text with NULs to the 100 bytes of a stored field: field("3") is "3" and 99 NULs. The
    // text must not be longer than 100 bytes.
    const auto field = [](const QByteArray& text) {
        return text + QByteArray(100 - text.size(), '\0');
    };
    QTest::newRow("the count this program writes")
        << 3 << OtherProgram::Blob << field("3") << 3 << false;
    // The stored count wins here although key 3 exists, and nothing is noted, because a deletion
    // leaves the store in this state in normal use.
    QTest::newRow("a count below the accounts' keys, as a deletion leaves it")
        << 3 << OtherProgram::Blob << field("2") << 2 << false;
    QTest::newRow("a count above the accounts that exist")
        << 3 << OtherProgram::Blob << field("5") << 3 << true;
    QTest::newRow("a count of a hundred million")
        << 2 << OtherProgram::Blob << field("99999999") << 2 << true;
    QTest::newRow("a count beyond 64 bits")
        << 2 << OtherProgram::Blob << field("99999999999999999999999") << 2 << true;
    QTest::newRow("a huge count with no account at all")
        << 0 << OtherProgram::Blob << field("99999999") << 0 << true;
    QTest::newRow("a negative count is taken from the account keys")
        << 2 << OtherProgram::Blob << field("-5") << 2 << true;
    QTest::newRow("a count that is not a number is taken from the account keys")
        << 2 << OtherProgram::Blob << field("abc") << 2 << true;
    QTest::newRow("a count that is not a number with no account at all")
        << 0 << OtherProgram::Blob << field("abc") << 0 << true;
    // The digits at the front are used, so 2 of the 3 accounts are listed. The count is still
    // noted, as it is not a plain number, although its value is below the highest key.
    QTest::newRow("a count with letters after its digits")
        << 3 << OtherProgram::Blob << field("2abc") << 2 << true;
    // The bytes are passed without field(), so no NUL marks the end of the number and the spaces
    // that fill the field must be trimmed before it counts as a plain number.
    QTest::newRow("a count stored as text without NULs, trimmed of the field's spaces")
        << 2 << OtherProgram::Text << QByteArray("2") << 2 << false;
    QTest::newRow("a count stored as an integer")
        << 3 << OtherProgram::Integer << QByteArray("3") << 3 << false;
}

void TestOutsideStore::readers_of_the_count_stop_at_the_accounts_that_exist() {
    QFETCH(int, accounts);
    QFETCH(OtherProgram::Storage, storage);
    QFETCH(QByteArray, stored);
    QFETCH(int, listed);
    QFETCH(bool, noted);

    Program p;
    p.addAccounts(accounts);
    // This must follow addAccounts, which leaves "Number" at the count of accounts it added and
    // would overwrite the value under test.
    p.storeCount(storage, stored);
    // Taken once the store is set up and before the first reader runs, so the comparison at the
    // end covers the logon list, the user list and the main window together.
    const QStringList before = p.other.rows();

    StderrCapture err;
    QCOMPARE(p.logonList(), logids(listed));
    // The lines are taken before userList reads the count again, so the check for one line covers
    // the logon form's reading alone.
    const QStringList lines = err.lines();
    QCOMPARE(p.fake.app.users_count, QString::number(listed));
    QCOMPARE(lines.size(), noted ? 1 : 0);
    // The size check before this leaves the test when it fails, so lines[0] exists whenever noted
    // is true.
    if (noted)
        QVERIFY2(lines[0].contains(u"reading %1 accounts"_s.arg(listed)), qPrintable(lines[0]));

    QCOMPARE(p.userList(), logids(listed));
    QCOMPARE(p.fake.app.users_count, QString::number(listed));
    frmmain window(p.fake.app);
    QCOMPARE(window.check_first(), listed > 0);
    // Reading changed nothing.
    QCOMPARE(p.other.rows(), before);
}

void TestOutsideStore::a_key_planted_to_match_a_huge_count_reads_no_more_than_the_most_accounts() {
    Program p;
    p.addAccounts(2);
    p.fake.setGlobal(val::Number, u"99999999"_s);
    // With this key in place the highest account key equals the stored count, so the comparison of
    // the two no longer limits anything. What remains is the fixed limit kMaxAccounts, and the cut
    // is still noted with one line.
    QVERIFY(p.other.putKey(OtherProgram::full(key::user(99999999))));
    StderrCapture err;
    QCOMPARE(read_users_count(p.fake.store()), QString::number(kMaxAccounts));
    QCOMPARE(err.lines().size(), 1);
}

void TestOutsideStore::start_up_with_a_count_that_does_not_match_data() {
    QTest::addColumn<int>("accounts");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("planted"); // an account key another program made, 0 for none
    QTest::addColumn<bool>("logon");
    QTest::addColumn<QString>("said"); // the one line of the start
    QTest::newRow("a negative count with accounts shows the logon for those accounts")
        << 2 << QByteArray("-5") << 0 << true << u"account keys go up to 2: reading 2 accounts"_s;
    QTest::newRow("a count that is not a number with accounts shows the logon for those accounts")
        << 2 << QByteArray("abc") << 0 << true << u"account keys go up to 2: reading 2 accounts"_s;
    QTest::newRow("a huge count with no account starts as administrator, with no logon")
        << 0 << QByteArray("99999999") << 0 << false
        << u"account keys go up to 0: reading 0 accounts"_s;
    QTest::newRow("a huge count with accounts shows the logon for those accounts")
        << 2 << QByteArray("99999999") << 0 << true
        << u"account keys go up to 2: reading 2 accounts"_s;
    // The key of the last account read is there: no search of the keys.
    QTest::newRow("a count above the most accounts read, with their keys: said without a search")
        << 2 << QByteArray("200000") << int(kMaxAccounts) << true
        << u"more than the 32767 the program reads: reading 32767 accounts"_s;
}

void TestOutsideStore::start_up_with_a_count_that_does_not_match() {
    QFETCH(int, accounts);
    QFETCH(QByteArray, stored);
    QFETCH(int, planted);
    QFETCH(bool, logon);
    QFETCH(QString, said);

    Program p;
    p.addAccounts(accounts);
    p.fake.setGlobal(val::Number, QString::fromLatin1(stored));
    if (planted > 0)
        QVERIFY(p.other.putKey(OtherProgram::full(key::user(planted))));
    frmmain window(p.fake.app);
    window.end_process = [] {};
    QStringList offered;
    bool shown = false;
    QTimer::singleShot(0, &window, [&] {
        auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
        if (!form)
            return;
        shown = true;
        for (int i = 0; i < form->cbo_Username->count(); ++i)
            offered << form->cbo_Username->itemText(i);
        form->cbo_Username->setCurrentIndex(0);
        form->txt_password->setText(u"secret"_s);
        form->cmd_ok_Click();
    });
    StderrCapture err;
    window.Form_Load();
    const QStringList lines = err.lines().filter(u"count of accounts"_s);

    QCOMPARE(shown, logon);
    QVERIFY(window.tray().exists());
    if (logon) {
        QCOMPARE(offered.size(), planted > 0 ? planted : accounts);
        QCOMPARE(offered.mid(0, accounts), logids(accounts));
        QCOMPARE(window.tray().tip(), frmmain::kTipPrefix + u"user1"_s);
    } else {
        QVERIFY(p.fake.app.isAdministrator());
        QCOMPARE(window.tray().tip(), frmmain::kTipPrefix);
    }
    // Said once, though the start reads the count for itself and for the
    // logon screen's list.
    QVERIFY2(lines.size() == 1, qPrintable(lines.join(u'\n')));
    QVERIFY2(lines[0].contains(said), qPrintable(lines[0]));
}

void TestOutsideStore::deletion_with_a_count_that_does_not_match_data() {
    QTest::addColumn<int>("accounts");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<QStringList>("left"); // empty: nothing asked, nothing changed
    // Account 2 of 3 goes, so user3 moves from key 3 to key 2 and "Number" becomes 2. Working from
    // the stored 99999999 would leave the count at 99999998.
    QTest::newRow("a huge count: the accounts above move down, the count follows them")
        << 3 << QByteArray("99999999") << 2 << QStringList{u"user1"_s, u"user3"_s};
    QTest::newRow("a count above the accounts: the last account goes")
        << 3 << QByteArray("5") << 3 << QStringList{u"user1"_s, u"user2"_s};
    QTest::newRow("a negative count: the accounts the keys hold, the first goes")
        << 2 << QByteArray("-5") << 1 << QStringList{u"user2"_s};
    QTest::newRow("a count that is not a number: the accounts the keys hold, the first goes")
        << 2 << QByteArray("abc") << 1 << QStringList{u"user2"_s};
}

void TestOutsideStore::deletion_with_a_count_that_does_not_match() {
    QFETCH(int, accounts);
    QFETCH(QByteArray, stored);
    QFETCH(int, deleted);
    QFETCH(QStringList, left);

    Program p;
    p.addAccounts(accounts);
    p.fake.setGlobal(val::Number, QString::fromLatin1(stored));
    const QStringList before = p.other.rows();
    UserListPage page(p.fake.app);
    page.readin_users();
    // The selection is the account number, counted from 1, and not the row. The answer is queued
    // before the click because the question is asked, and must be answered, within the click
    // handler.
    p.fake.app.selected_user = deleted;
    p.fake.messages.answers = {answer::Yes};
    page.cmd_deleteuser_Click();

    if (left.isEmpty()) {
        QVERIFY(p.fake.messages.shown.isEmpty());
        QCOMPARE(p.other.rows(), before);
        return;
    }
    QCOMPARE(p.fake.messages.shown.size(), 1); // the question only
    // The count is rewritten from the accounts that really remain, so the deletion also replaces
    // the wrong number that was stored.
    QCOMPARE(p.fake.global(val::Number), QString::number(left.size()));
    QCOMPARE(p.userList(), left);
    QVERIFY(!QFile::exists(p.fake.temp.dir.filePath(u"dump.ddp"_s)));
}

// With 3 accounts the new one must get key 4 in both rows, not 6 or 100000000, as one more than
// the stored count would give.
void TestOutsideStore::a_new_account_goes_right_after_the_accounts_that_exist_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("a count above the accounts") << QByteArray("5");
    QTest::newRow("a count of a hundred million") << QByteArray("99999999");
}

void TestOutsideStore::a_new_account_goes_right_after_the_accounts_that_exist() {
    QFETCH(QByteArray, stored);
    Program p;
    p.addAccounts(3);
    p.fake.setGlobal(val::Number, QString::fromLatin1(stored));
    // The values of accounts 1 to 3 in one flat list, account by account. The same loops run after
    // the save, so equal lists mean that no value of an existing account was touched.
    QStringList before;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            before << p.fake.value(n, name);

    UserListPage page(p.fake.app);
    page.readin_users();
    p.fake.app.editor_mode = 1;
    {
        frmadduser editor(p.fake.app);
        // The first element names std::pair and so fixes the type that the braced elements after
        // it take. The password is entered twice with the same text, as the editor has a second
        // field to confirm it.
        for (const auto& [name, text] : {std::pair{u"txt_realname"_s, u"Kim Lee"_s},
                                         {u"txt_Logonid"_s, u"kim"_s},
                                         {u"txt_timelimit"_s, u"2"_s},
                                         {u"txt_password"_s, u"pw"_s},
                                         {u"txt_repassword"_s, u"pw"_s}})
            editor.findChild<QLineEdit*>(name)->setText(text);
        editor.cmd_apply_Click();
    }
    // Any message means the editor had something to say about the input, and its text is printed
    // to show what.
    QVERIFY2(p.fake.messages.shown.isEmpty(), qPrintable(p.fake.messages.texts().join(u'\n')));
    QCOMPARE(p.fake.global(val::Number), u"4"_s);
    QCOMPARE(p.fake.value(4, val::logid), u"kim"_s);
    QStringList after;
    for (int n = 1; n <= 3; ++n)
        for (const QString& name : user_values())
            after << p.fake.value(n, name);
    QCOMPARE(after, before);
    QCOMPARE(p.userList(), logids(3) << u"kim"_s);
}

void TestOutsideStore::odd_global_values_load_as_the_window_shows_them_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("action");     // the choice of time-out action, -1 none
    QTest::addColumn<int>("dateOption"); // the date form chosen, 1 to 4
    QTest::addColumn<bool>("logging");   // "Log Everything" ticked
    // Each row changes one value of a first-run store. The columns for the other settings
    // therefore hold their first-run results: action 3, date form 1 and no logging.
    QTest::newRow("an action beyond the list selects none")
        << val::Timeout << u"99"_s << -1 << 1 << false;
    // 4294967299 is 2^32 + 3. Cut to 32 bits it would become 3, which is a valid action and even
    // the first-run one, so the row shows that the number is checked at its full width.
    QTest::newRow("an action beyond 32 bits selects none")
        << val::Timeout << u"4294967299"_s << -1 << 1 << false;
    QTest::newRow("an action that is not a number reads as the first")
        << val::Timeout << u"abc"_s << 0 << 1 << false;
    QTest::newRow("a date form beyond the list leaves the fourth chosen")
        << val::item << u"9"_s << 3 << 4 << false;
    // 4294967297 is 2^32 + 1 and would turn into date form 1 if it were cut to 32 bits. The
    // expected 4 shows that it is not.
    QTest::newRow("a date form beyond 32 bits leaves the fourth chosen")
        << val::item << u"4294967297"_s << 3 << 4 << false;
    QTest::newRow("a switch with letters after its 1 is ticked")
        << val::llog << u"1x"_s << 3 << 1 << true;
    // The switch is compared as a number: "1x" reads as 1 and is ticked, while "11" reads as 11,
    // which is not 1, although it begins with the same character.
    QTest::newRow("a switch of 11 is not ticked") << val::llog << u"11"_s << 3 << 1 << false;
}

void TestOutsideStore::odd_global_values_load_as_the_window_shows_them() {
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(int, action);
    QFETCH(int, dateOption);
    QFETCH(bool, logging);
    Program p;
    p.fake.writeFirstRunValues();
    // No accounts, so that Form_Load goes through without a logon that would wait for an answer.
    p.fake.setGlobal(val::Number, u"0"_s);
    p.fake.setGlobal(name, stored);
    const QStringList before = p.other.rows();
    frmmain window(p.fake.app);
    window.end_process = [] {};
    window.Form_Load();
    QCOMPARE(window.findChild<QComboBox*>(u"cmd_Timeout"_s)->currentIndex(), action);
    QCOMPARE(window.settings().remembered_date_option(), dateOption);
    QCOMPARE(window.findChild<QCheckBox*>(u"chk_glog"_s)->isChecked(), logging);
    // Filling the controls must not count as an edit. If it did, the button would be enabled and
    // an odd value could be written back in another form.
    QVERIFY(!window.findChild<QPushButton*>(u"cmd_apply"_s)->isEnabled());
    QCOMPARE(p.other.rows(), before);
}

void TestOutsideStore::odd_account_values_change_nothing_data() {
    QTest::addColumn<Values>("values");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QString>("countdown"); // empty: none started
    QTest::addColumn<QStringList>("row");   // the user list's columns
    QTest::addColumn<bool>("canLogOn");     // the row's image
    QTest::addColumn<int>("shownPeriod");   // the editor's choice of period, -1 none

    // Thirty days back, so a daily period would have run out long ago. The rows with a bad period
    // code use it to show that no reset follows even then.
    const QString monthAgo = date_text(FakeClock().today().addDays(-30));
    // Builds the columns in the order of the user list: real name, logon id, administrator, time
    // limit, time left and period. The tests change none of the first two, and the third is NO
    // unless given.
    const auto row = [](const QString& limit, const QString& left, const QString& period,
                        const QString& admin = u"NO"_s) {
        return QStringList{u"Fred Bloggs"_s, u"fred"_s, admin, limit, left, period};
    };
    // The limit and the time left of an account that addAccount makes without other values: 30
    // minutes, which the countdown holds as the text "30".
    const QString halfHour = u"00:30:00"_s;

    QTest::newRow("a time left that is not a number reads as 0: no countdown")
        << Values{{val::timeleft, u"abc"_s}} << true << QStringList{} << QString()
        << row(halfHour, u"00:00:00"_s, u"Daily"_s) << true << 0;
    // Two readings of one value: the countdown keeps the stored text "12abc" as it is, while the
    // list shows the number at its front, 12 minutes, as a time.
    QTest::newRow("a time left with letters after its digits counts down from its text")
        << Values{{val::timeleft, u"12abc"_s}} << true << QStringList{} << u"12abc"_s
        << row(halfHour, u"00:12:00"_s, u"Daily"_s) << true << 0;
    QTest::newRow("a time left below the 64-bit range is used up")
        << Values{{val::timeleft, u"-99999999999999999999"_s}} << false
        << QStringList{u"Zorbel Control | 16 | You are out of time please wait until next reset, account locked"_s}
        << QString() << row(halfHour, u"None"_s, u"Daily"_s) << false << 0;
    QTest::newRow("a time left below -1 is used up")
        << Values{{val::timeleft, u"-5"_s}} << false
        << QStringList{u"Zorbel Control | 16 | You are out of time please wait until next reset, account locked"_s}
        << QString() << row(halfHour, u"None"_s, u"Daily"_s) << false << 0;
    QTest::newRow("a time limit that is not a number shows as no time")
        << Values{{val::timelimit, u"abc"_s}} << true << QStringList{} << u"30"_s
        << row(u"00:00:00"_s, halfHour, u"Daily"_s) << true << 0;
    // The limit is held at 9223372036854775807 minutes. Divided by 60 that is 153722867280912930
    // hours with 7 minutes left over, which gives the text in the row.
    QTest::newRow("a time limit beyond 64 bits shows its highest number of hours")
        << Values{{val::timelimit, u"99999999999999999999"_s}} << true << QStringList{} << u"30"_s
        << row(u"153722867280912930:07:00"_s, halfHour, u"Daily"_s) << true << 0;
    QTest::newRow("a period code out of range never expires")
        << Values{{val::used, u"7"_s}, {val::lastres, monthAgo}} << true << QStringList{} << u"30"_s
        << row(halfHour, halfHour, u"7"_s) << true << -1;
    QTest::newRow("a negative period code never expires")
        << Values{{val::used, u"-1"_s}, {val::lastres, monthAgo}} << true << QStringList{}
        << u"30"_s << row(halfHour, halfHour, u"-1"_s) << true << -1;
    // 4294967296 is 2^32 and would become 0, the code for daily, if it were cut to 32 bits. The
    // account would then be due for a reset; instead the list shows the code itself and the editor
    // selects nothing.
    QTest::newRow("a period code beyond 32 bits never expires")
        << Values{{val::used, u"4294967296"_s}, {val::lastres, monthAgo}} << true << QStringList{}
        << u"30"_s << row(halfHour, halfHour, u"4294967296"_s) << true << -1;
    QTest::newRow("a last reset that is not a date counts as within the period")
        << Values{{val::lastres, u"yesterday"_s}} << true << QStringList{} << u"30"_s
        << row(halfHour, halfHour, u"Daily"_s) << true << 0;
    // The text has the form of a date, but February has no 30th day, so it is treated like
    // "yesterday" in the row before.
    QTest::newRow("a last reset on a day that does not exist counts as within the period")
        << Values{{val::lastres, u"2026-02-30"_s}} << true << QStringList{} << u"30"_s
        << row(halfHour, halfHour, u"Daily"_s) << true << 0;
    // The editor shows an administrator's period as "Never", as it always does.
    QTest::newRow("rights with letters after the 1 make an administrator, listed as NO")
        << Values{{val::rights, u"1abc"_s}} << true << QStringList{} << u"30"_s
        << row(halfHour, halfHour, u"Daily"_s) << true << 3;
    QTest::newRow("a message switch with letters after the 1 shows the message")
        << Values{{val::ckmessage, u"1x"_s}, {val::dmessage, u"Hello"_s}} << true
        << QStringList{u"Zorbel Control, Personal Message | 4112 | Hello"_s} << u"30"_s
        << row(halfHour, halfHour, u"Daily"_s) << true << 0;
    // The stored text equals the password that is typed and still does not match, because the
    // check expects a password record. The list goes by the time left, so the row keeps its usual
    // image.
    QTest::newRow("a password that is no record lets nobody in")
        << Values{{val::password, u"secret"_s}} << false << QStringList{kWrongPassword} << QString()
        << row(halfHour, halfHour, u"Daily"_s) << true << 0;
}

void TestOutsideStore::odd_account_values_change_nothing() {
    QFETCH(Values, values);
    QFETCH(bool, accepted);
    QFETCH(QStringList, told);
    QFETCH(QString, countdown);
    QFETCH(QStringList, row);
    QFETCH(bool, canLogOn);
    QFETCH(int, shownPeriod);

    Program p;
    p.fake.app.seat = u"seat0"_s;
    p.fake.writeFirstRunValues();
    const int n = p.fake.addAccount(values);
    const QStringList before = p.other.rows();

    bool in = false;
    QCOMPARE(p.logOn(n, &in), told);
    QCOMPARE(in, accepted);
    QCOMPARE(p.fake.app.session.countdown_started, !countdown.isEmpty());
    if (!countdown.isEmpty())
        QCOMPARE(p.fake.app.session.countdown, countdown);

    bool image = false;
    // An account logged on shows its seat after its own columns.
    QCOMPARE(p.userRow(n, &image), in ? row + QStringList{u"seat0"_s} : row);
    QCOMPARE(image, canLogOn);

    // The editor shows the account and, closed with nothing edited, saves
    // nothing and asks nothing.
    p.fake.messages.shown.clear();
    p.fake.app.editor_mode = 2;
    p.fake.app.selected_user = n;
    {
        frmadduser editor(p.fake.app);
        QCOMPARE(editor.findChild<QComboBox*>(u"cbo_used"_s)->currentIndex(), shownPeriod);
        QVERIFY(!editor.findChild<QPushButton*>(u"cmd_apply"_s)->isEnabled());
        editor.cmd_ok_Click();
    }
    QVERIFY(p.fake.messages.shown.isEmpty());
    QCOMPARE(p.other.rows(), before);
}

void TestOutsideStore::the_countdown_stays_within_64_bits_data() {
    QTest::addColumn<QString>("timeleft");
    QTest::addColumn<QString>("after");  // the countdown after one tick
    QTest::addColumn<QString>("stored"); // "timeleft" after that tick
    // The time left is first held at the highest 64-bit number, 9223372036854775807. One tick
    // takes 1 from it, which gives the number ending in 806, both in the countdown and in the
    // store.
    QTest::newRow("a time left beyond the 64-bit range counts down from its highest number")
        << u"99999999999999999999"_s << u"9223372036854775806"_s << u"9223372036854775806"_s;
}

void TestOutsideStore::the_countdown_stays_within_64_bits() {
    QFETCH(QString, timeleft);
    QFETCH(QString, after);
    QFETCH(QString, stored);
    Program p;
    p.fake.writeFirstRunValues();
    const int n = p.fake.addAccount({{val::timeleft, timeleft}});
    bool in = false;
    p.logOn(n, &in);
    QVERIFY(in);
    QVERIFY(p.fake.authority.engine().tick_timer().isActive());
    p.fake.authority.engine().tick_Timer();
    QCOMPARE(p.fake.app.session.countdown, after);
    QCOMPARE(p.fake.value(n, val::timeleft), stored);
    QVERIFY(p.fake.authority.engine().tick_timer().isActive());
    QVERIFY(p.fake.power.calls.isEmpty());
}

void TestOutsideStore::values_of_other_types_and_lengths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<OtherProgram::Storage>("storage");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("listed");    // the logon list's entry
    QTest::addColumn<bool>("accepted");     // the logon with "secret"
    QTest::addColumn<QString>("countdown"); // empty: none started

    // Fills the two characters of "25" up to the field's 100. The other rows do the same sum for
    // their own texts: "fred" and 96 spaces, "2.5" and 97.
    const QString spaces98 = QString(98, u' ');
    // Without a NUL nothing marks where the text ends, so the reader returns the whole field with
    // the spaces behind the text. The rows with a NUL get just what stands before it.
    QTest::newRow("a logon id stored as text keeps the field's spaces after it")
        << val::logid << OtherProgram::Text << QByteArray("fred") << qint64(1)
        << u"fred"_s + QString(96, u' ') << true << u"30"_s;
    // A value of 150 bytes is not cut to 100. It is dropped as a whole and the entry is the blank
    // field of 100 spaces, the same as for the empty value further down.
    QTest::newRow("a logon id longer than the field reads as never written")
        << val::logid << OtherProgram::Blob << QByteArray(150, 'x') << qint64(1)
        << QString(100, u' ') << true << u"30"_s;
    // The limit itself: 100 bytes fill the field and leave no room for a NUL, and the value is
    // still accepted.
    QTest::newRow("a logon id of exactly the field is listed whole")
        << val::logid << OtherProgram::Blob << QByteArray(100, 'y') << qint64(1)
        << QString(100, u'y') << true << u"30"_s;
    QTest::newRow("an empty logon id reads as never written")
        << val::logid << OtherProgram::Blob << QByteArray() << qint64(1) << QString(100, u' ')
        << true << u"30"_s;
    // The bytes are "fr", a NUL, "ed" and a NUL. Reading ends at the first NUL, so "ed" is not
    // seen.
    QTest::newRow("a value cut by a NUL in its middle")
        << val::logid << OtherProgram::Blob << QByteArray("fr\0ed\0", 6) << qint64(1) << u"fr"_s
        << true << u"30"_s;
    QTest::newRow("a value of another type is read all the same")
        << val::logid << OtherProgram::Blob << QByteArray("fred\0", 5) << qint64(4) << u"fred"_s
        << true << u"30"_s;
    QTest::newRow("a value whose type is text is read all the same")
        << val::logid << OtherProgram::Blob << QByteArray("fred\0", 5) << qint64(-1) << u"fred"_s
        << true << u"30"_s;
    // The record is made from the password that is typed, so the refusal comes from the way it is
    // stored and not from a wrong password.
    QTest::newRow("a password record stored as text without NULs verifies nothing")
        << val::password << OtherProgram::Text << hash_password(u"secret"_s, 1000).toLatin1()
        << qint64(1) << u"fred"_s << false << QString();
    QTest::newRow("a time left stored as an integer counts down")
        << val::timeleft << OtherProgram::Integer << QByteArray("25") << qint64(1) << u"fred"_s
        << true << u"25"_s + spaces98;
    // The countdown keeps the text "2.5" with its spaces and changes nothing at the logon.
    QTest::newRow("a time left stored as a real number counts down from its whole minutes")
        << val::timeleft << OtherProgram::Real << QByteArray("2.5") << qint64(1) << u"fred"_s
        << true << u"2.5"_s + QString(97, u' ');
}

void TestOutsideStore::values_of_other_types_and_lengths() {
    QFETCH(QString, name);
    QFETCH(OtherProgram::Storage, storage);
    QFETCH(QByteArray, data);
    QFETCH(qint64, type);
    QFETCH(QString, listed);
    QFETCH(bool, accepted);
    QFETCH(QString, countdown);

    Program p;
    p.fake.writeFirstRunValues();
    const int n = p.fake.addAccount();
    // Replaces one good value of a finished account, so whatever differs from a normal logon comes
    // from this value alone.
    QVERIFY(p.other.putValue(key::user(n), name, storage, data, type));
    const QStringList before = p.other.rows();

    // One account gives one entry, even when its logon id can't be read: the entry is then blank
    // and is not left out, which keeps entry n - 1 matched to account n in logOn.
    QCOMPARE(p.logonList(), QStringList{listed});
    bool in = false;
    p.logOn(n, &in);
    QCOMPARE(in, accepted);
    QCOMPARE(p.fake.app.session.countdown_started, !countdown.isEmpty());
    if (!countdown.isEmpty())
        QCOMPARE(p.fake.app.session.countdown, countdown);
    QCOMPARE(p.other.rows(), before);
}

// Makes the main function with an application object, which must exist before the forms and pages
// of these tests can be built.
QTEST_MAIN(TestOutsideStore)
#include "tst_outside_store.moc"
