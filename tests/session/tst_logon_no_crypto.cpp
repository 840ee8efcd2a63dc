// Without the module that holds the password records' cryptography (this
// test is built without the module folder in its run path): nobody logs on,
// no password is made, and the logon screen says why.

#include "rules/password.h"
#include "session_fixture.h"
#include "store/store_values.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace zc;
using namespace zc::test;

class tst_logon_no_crypto : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logonIsRefused();
};

void tst_logon_no_crypto::logonIsRefused() {
    SessionFixture f;
    f.fake.writeFirstRunValues();
    // "secret", as a record made where the module was there.
    const int n = f.fake.addAccount(
        {{val::password,
          u"1000$iWs0G+JbNilITjiWOD02fw$n9CxrasVE6shA7aTSRu6YYzuxaVjHBC7hT28DcYyYJo"_s}});

    QVERIFY(!f.logOn(n, u"secret"_s));
    QCOMPARE(f.fake.messages.shown.size(), 1);
    const QString text = f.fake.messages.shown.first().text;
    QVERIFY2(text.startsWith(u"The password cannot be checked: "_s) &&
                 text.contains(u"zorbel-crypto.so"_s),
             qPrintable(text));
    QVERIFY(f.session.lock_screen().state() == LockState::Locked);
    QVERIFY(hash_password(u"secret"_s, 1000).isEmpty());
}

QTEST_MAIN(tst_logon_no_crypto)
#include "tst_logon_no_crypto.moc"
