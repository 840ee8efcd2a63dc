/*
 * Checks zc::hash_password and zc::verify_password, which make and check text records of the form
 * count$salt$digest. Records computed elsewhere pin down the format and the derivation, so a
 * mistake made alike in both functions cannot pass. Records made here then show that case is
 * ignored and that two records of one password differ in their salt. Spoilt records have to fail
 * for each text tried, and the last test sends a record through a settings store and back.
 */
#include "rules/password.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "support/test_store.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Records made outside this program, with Python's hashlib, from the
// password, salt and count beside them:
//   salt = bytes.fromhex(SALT)
//   dk = hashlib.pbkdf2_hmac("sha256", PASSWORD.upper().encode("utf-8"), salt, COUNT, 32)
//   f"{COUNT}${b64(salt)}${b64(dk)}"  where b64 is base64 without the trailing "="
struct Fixture {
    const char16_t* password;
    // Hex digits, 32 for the 16 bytes of a salt; the record holds the same bytes in base64.
    const char* salt;
    int count;
    const char16_t* record;
};
// The base64 salt has to contain a '+': the row for the URL-safe alphabet replaces it, and without
// one that record would stay good.
const Fixture kSecret{u"secret", "89775ee0d11065bf2a71e836a3600e67", 1000,
                      u"1000$iWs0G+JbNilITjiWOD02fw$n9CxrasVE6shA7aTSRu6YYzuxaVjHBC7hT28DcYyYJo"};
// Upper-casing turns these six letters into the seven of STRASSE, so the digest is that of the
// longer text.
const Fixture kStrasse{u"stra\u00dfe", "4806d63d2a951ad24d154bcf568a1ec5", 1000,
                       u"1000$SAbWPSqVGtJNFUvPVooexQ$0/LCnbf7RPpTSvv04eNvYk+p+FHgERKTVzAGhfBwb/g"};
// Upper-cased to U+00C9, the letter takes two bytes in UTF-8; hashed as Latin-1 it would be one
// byte and give another digest.
const Fixture kEAcute{u"\u00e9", "f0690a3c3e30c270e2a7179fd6c5ba05", 1,
                      u"1$8GkKPD4wwnDipxef1sW6BQ$oB/wLrkX0YMOuruBY2WJVYUVzVokPnzeqBiBE1hckb8"};
// The salt begins with two zero bytes, so code that took it for zero-terminated text would lose it
// and miss the digest.
const Fixture kEmpty{u"", "0000fa666aa52f3d387f644d325eec0a", 2000,
                     u"2000$AAD6ZmqlLz04f2RNMl7sCg$hQularaSUgO7aEkPPGfUkpgMwqAV0GnjgfVTCBKxI+s"};
// 600000 is also the count hash_password uses when it is given none, so this row checks the
// derivation at full length.
const Fixture kFullCount{
    u"Correct Horse", "fdacc10ad32a51d716a08dad48abf7db", 600000,
    u"600000$/azBCtMqUdcWoI2tSKv32w$OZWsdCHDN9QRu1MSDiQn6JN30B8MxbIk2UfWn7TTGw8"};

QString text(const char16_t* s) {
    return QString::fromUtf16(s);
}

// A small count keeps the tests quick; the record carries it.
constexpr int kQuick = 1000;

} // namespace

class TestPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void records_made_elsewhere_verify_data();
    void records_made_elsewhere_verify();
    void compares_without_regard_to_case_data();
    void compares_without_regard_to_case();
    void every_record_has_its_own_salt();
    void a_new_record_has_the_stored_form();
    void malformed_records_verify_nothing_data();
    void malformed_records_verify_nothing();
    void a_record_comes_back_from_the_store();
};

void TestPassword::records_made_elsewhere_verify_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("right");
    QTest::addColumn<QStringList>("wrong");

    auto row = [](const char* name, const Fixture& f, const QStringList& right,
                  const QStringList& wrong) {
        QTest::newRow(name) << text(f.record) << text(f.password) << QByteArray::fromHex(f.salt)
                            << f.count << right << wrong;
    };
    row("a plain password", kSecret, {u"SECRET"_s, u"SeCrEt"_s},
        {u"secret "_s, u"secre"_s, u"s3cret"_s, QString()});
    row("a sharp s upper-cases to SS", kStrasse, {u"STRASSE"_s, u"Strasse"_s, u"STRA\u00dfE"_s},
        {u"strase"_s, u"strasse1"_s});
    row("an accented letter, one iteration", kEAcute, {u"\u00c9"_s}, {u"e"_s, u"E"_s});
    // The empty password has no other spelling, so the list of right ones is empty and only the
    // password itself is tried.
    row("the empty password", kEmpty, {}, {u" "_s, u"x"_s});
    row("the full iteration count", kFullCount, {u"correct horse"_s, u"CORRECT HORSE"_s},
        {u"correcthorse"_s});
}

void TestPassword::records_made_elsewhere_verify() {
    QFETCH(QString, record);
    QFETCH(QString, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, count);
    QFETCH(QStringList, right);
    QFETCH(QStringList, wrong);
    // The record is the one its inputs give.
    const QStringList fields = record.split(u'$');
    // This has to come before the fields are indexed: a failed QCOMPARE leaves the function, so a
    // record with fewer fields never reaches fields[1].
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields[0], QString::number(count));
    // fromBase64 accepts text without the trailing "=". Comparing bytes shows that the salt in the
    // record is the one written beside it in hex.
    QCOMPARE(QByteArray::fromBase64(fields[1].toLatin1()), salt);

    QVERIFY(zc::verify_password(password, record));
    for (const QString& typed : right)
        QVERIFY2(zc::verify_password(typed, record), qPrintable(typed));
    for (const QString& typed : wrong)
        QVERIFY2(!zc::verify_password(typed, record), qPrintable(typed));
}

void TestPassword::compares_without_regard_to_case_data() {
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("verifies");
    QTest::newRow("the same text") << u"Secret"_s << u"Secret"_s << true;
    QTest::newRow("capitals typed as small letters") << u"Secret"_s << u"secret"_s << true;
    QTest::newRow("small letters typed as capitals") << u"secret"_s << u"SECRET"_s << true;
    QTest::newRow("another letter") << u"secret"_s << u"secrat"_s << false;
    QTest::newRow("one letter more") << u"secret"_s << u"secrets"_s << false;
    QTest::newRow("a trailing space") << u"secret"_s << u"secret "_s << false;
    // Upper-casing leaves both '1' and '!' as they are, so two characters that may share a key
    // still differ.
    QTest::newRow("a digit is no letter") << u"pass1"_s << u"pass!"_s << false;
    QTest::newRow("a sharp s and SS") << u"stra\u00dfe"_s << u"STRASSE"_s << true;
    QTest::newRow("SS and a sharp s") << u"STRASSE"_s << u"stra\u00dfe"_s << true;
    QTest::newRow("an accented small letter typed as capital")
        << u"caf\u00e9"_s << u"CAF\u00c9"_s << true;
    // The accented letter becomes U+00C9 and the plain one E, so the two texts stay different
    // after upper-casing.
    QTest::newRow("an accent is not dropped") << u"caf\u00e9"_s << u"cafe"_s << false;
    QTest::newRow("Greek letters") << u"\u03b1\u03b2\u03b3"_s << u"\u0391\u0392\u0393"_s << true;
    QTest::newRow("the empty password, typed empty") << QString() << QString() << true;
    QTest::newRow("the empty password, typed as a space") << QString() << u" "_s << false;
    QTest::newRow("a password, typed empty") << u"secret"_s << QString() << false;
}

void TestPassword::compares_without_regard_to_case() {
    QFETCH(QString, set);
    QFETCH(QString, typed);
    QFETCH(bool, verifies);
    // verify_password is given no count, so it has to take the 1000 from the record.
    const QString record = zc::hash_password(set, kQuick);
    QVERIFY(!record.isEmpty());
    QCOMPARE(zc::verify_password(typed, record), verifies);
}

void TestPassword::every_record_has_its_own_salt() {
    const QString a = zc::hash_password(u"secret"_s, kQuick);
    const QString b = zc::hash_password(u"secret"_s, kQuick);
    QVERIFY(a != b);
    // Section 1 is the salt. Comparing it alone shows that the salt itself differs, not just some
    // part of the record.
    QVERIFY(a.section(u'$', 1, 1) != b.section(u'$', 1, 1));
    QVERIFY(zc::verify_password(u"secret"_s, a));
    QVERIFY(zc::verify_password(u"secret"_s, b));
}

void TestPassword::a_new_record_has_the_stored_form() {
    const QString record = zc::hash_password(u"Tr0ub4dor&3"_s);
    // Without padding, 16 bytes of salt take 22 base64 characters and 32 bytes of digest take 43.
    static const QRegularExpression form(u"^600000\\$[A-Za-z0-9+/]{22}\\$[A-Za-z0-9+/]{43}$"_s);
    QVERIFY2(form.match(record).hasMatch(), qPrintable(record));
    // With a count of 600000 the length is 6 + 1 + 22 + 1 + 43 = 73, well within this bound.
    QVERIFY(record.size() <= 99);
    QVERIFY(zc::verify_password(u"tr0ub4dor&3"_s, record));
}

void TestPassword::malformed_records_verify_nothing_data() {
    // Each record is a good one (that of "secret") spoilt in one way, so
    // that only the fault can make it fail.
    QTest::addColumn<QString>("record");
    const QString good = text(kSecret.record);
    const QStringList f = good.split(u'$');
    // Both references point into f, which is const and lives to the end of the function, so they
    // stay valid for all the rows below.
    const QString& salt = f[1];
    const QString& digest = f[2];

    QTest::newRow("two fields") << f[0] + u'$' + salt;
    QTest::newRow("four fields") << good + u"$x"_s;
    QTest::newRow("a separator at the end") << good + u'$';
    // Both fields are still proper base64, so only their lengths, 43 and 22 characters the wrong
    // way round, give the fault away.
    QTest::newRow("salt and digest swapped") << f[0] + u'$' + digest + u'$' + salt;
    // One character is replaced, not added: the salt keeps its 22 characters, so the length cannot
    // be what fails.
    QTest::newRow("a character outside base64 in the salt")
        << f[0] + u'$' + salt.left(21) + u'!' + u'$' + digest;
    // The replacement works on a copy, as QString::replace changes the string it is called on.
    QTest::newRow("the URL-safe base64 alphabet")
        << f[0] + u'$' + QString(salt).replace(u'+', u'-') + u'$' + digest;
    // With its "=" the digest would decode to the same 32 bytes; the stored form has no padding,
    // so it is refused all the same.
    QTest::newRow("padding after the digest") << good + u'=';
    QTest::newRow("a salt one character short") << f[0] + u'$' + salt.left(21) + u'$' + digest;
    // 23 characters are a possible base64 length, that of 17 bytes, so the salt's size has to be
    // checked as well as its characters.
    QTest::newRow("a salt one character long") << f[0] + u'$' + salt + u'A' + u'$' + digest;
    // Four characters carry three bytes, so the 39 left stand for 29 bytes; a comparison over the
    // shorter length alone would wrongly match.
    QTest::newRow("a digest four characters short") << f[0] + u'$' + salt + u'$' + digest.left(39);
    QTest::newRow("a digest four characters long") << good + u"AAAA"_s;
    QTest::newRow("an empty salt") << f[0] + u"$$"_s + digest;
    QTest::newRow("an empty digest") << f[0] + u'$' + salt + u'$';
    QTest::newRow("a count of 0") << u"0$"_s + salt + u'$' + digest;
    QTest::newRow("a negative count") << u"-1000$"_s + salt + u'$' + digest;
    // QString::toInt reads "+1000" as 1000, the right count, so the count has to be checked as
    // digits before it is converted.
    QTest::newRow("a count with a plus sign") << u"+1000$"_s + salt + u'$' + digest;
    QTest::newRow("a count that is not a number") << u"many$"_s + salt + u'$' + digest;
    // 0x3e8 is 1000, so a conversion that detects the base would find the right count and let the
    // record verify.
    QTest::newRow("a count in hex") << u"0x3e8$"_s + salt + u'$' + digest;
    QTest::newRow("a count with a space") << u" 1000$"_s + salt + u'$' + digest;
    QTest::newRow("an empty count") << u'$' + salt + u'$' + digest;
    // The leading zeros leave the value at 1000; it is the length of eight digits that has to be
    // refused.
    QTest::newRow("a count of 8 digits") << u"00001000$"_s + salt + u'$' + digest;
    QTest::newRow("a trailing space") << good + u' ';
    QTest::newRow("the missing value") << QString(100, u' ');
    QTest::newRow("the empty value") << QString();
    QTest::newRow("the password itself") << u"secret"_s;
}

void TestPassword::malformed_records_verify_nothing() {
    QFETCH(QString, record);
    // The empty text and the hundred spaces equal two of the spoilt records, and "secret" a third,
    // so a plain comparison of typed text and record would be caught here.
    for (const QString& typed : {u"secret"_s, u"SECRET"_s, QString(), QString(100, u' ')})
        QVERIFY2(!zc::verify_password(typed, record), qPrintable(typed));
}

void TestPassword::a_record_comes_back_from_the_store() {
    zc::test::TempStore temp;
    const QString record = zc::hash_password(u"Secret"_s, kQuick);
    temp.store->reg_make_key(zc::key::user(1), zc::HKEY_LOCAL_MACHINE);
    QVERIFY(temp.store->put(zc::key::user(1), zc::val::password, record));
    // The value is read after the reopen, so the record has to outlast it and not just the put.
    temp.reopen();
    const QString stored = temp.store->value(zc::key::user(1), zc::val::password);
    QCOMPARE(stored, record);
    // A record must not be taken for a value that is absent, or an account with a password would
    // look like one without.
    QVERIFY(!zc::is_missing(stored));
    QVERIFY(zc::verify_password(u"sEcReT"_s, stored));
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
