#pragma once

#include "control/local_authority.h"
#include "rules/periods.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "support/test_store.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace zc::test {

// A session over a fake application: accounts, the logon screen and the
// countdown, all offscreen. The program decides and counts on its own,
// unless the fixture is given another authority.
struct SessionFixture {
    // Makes the authority of the session, for one that is not the
    // program's own.
    using Authority = std::function<SessionAuthority&(FakeApp&)>;

    explicit SessionFixture(Backend kind = Backend::Sqlite, const Authority& authority = {})
        : fake(kind)
        , session(chosen(fake, authority)) {}
    FakeApp fake;
    SessionControl session;

    // The program's own countdown: its engine, one tick as its timer gives
    // it, and whether it counts.
    SessionEngine& engine() { return fake.authority.engine(); }
    void tick() { engine().tick_Timer(); }
    bool counting() { return engine().tick_timer().isActive(); }

    // Logs account n on through the logon screen's own controls.
    bool logOn(int account, const QString& password = QStringLiteral("secret")) {
        frmlogon form(session);
        form.cbo_Username->setCurrentIndex(account - 1);
        form.txt_password->setText(password);
        form.cmd_ok_Click();
        return form.result() == QDialog::Accepted;
    }

    // Answers the next logon screen that comes up modally with account n.
    void answerNextLogon(int account) {
        QTimer::singleShot(0, [account] {
            auto* form = qobject_cast<frmlogon*>(QApplication::activeModalWidget());
            QVERIFY2(form, "no logon screen came up");
            form->cbo_Username->setCurrentIndex(account - 1);
            form->txt_password->setText(QStringLiteral("secret"));
            form->cmd_ok_Click();
        });
    }

    QString logFile(const QString& name) const { return fake.temp.dir.filePath(name); }
    static QString readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    static AppState& chosen(FakeApp& fake, const Authority& authority) {
        if (authority)
            fake.app.services.authority = &authority(fake);
        return fake.app;
    }
};

} // namespace zc::test
