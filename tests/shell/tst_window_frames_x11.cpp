// The frames the window manager puts round the program's windows, on a real
// X server with openbox: the settings window, the user editor, the password
// dialog and the logon window have a fixed size, and the program asks for a
// close box only (no minimise or maximise box).

#include "admin/frm_setpassword.h"
#include "admin/frmadduser.h"
#include "session/frmlogon.h"
#include "session/session_control.h"
#include "shell/frmmain.h"
#include "support/test_store.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

QString xprop(const QWidget& window, const QString& property) {
    QProcess p;
    p.start(u"xprop"_s, {u"-id"_s, QString::number(window.winId()), property});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// What the window manager lets the user do with the window.
QStringList allowedActions(const QWidget& window) {
    const QString out = xprop(window, u"_NET_WM_ALLOWED_ACTIONS"_s);
    QStringList actions;
    for (const QString& part : out.section(u'=', 1).split(u',', Qt::SkipEmptyParts))
        actions << part.trimmed().remove(u"_NET_WM_ACTION_"_s);
    return actions;
}

// The Motif hints the program set: flags, functions, decorations.
QList<uint> motifHints(const QWidget& window) {
    const QString out = xprop(window, u"_MOTIF_WM_HINTS"_s);
    QList<uint> words;
    for (const QString& part : out.section(u'=', 1).split(u',', Qt::SkipEmptyParts))
        words << part.trimmed().toUInt(nullptr, 16);
    return words;
}

constexpr uint kMwmFunctionsGiven = 1, kMwmDecorationsGiven = 2;
constexpr uint kMwmFuncAll = 1, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16, kMwmFuncClose = 32;
constexpr uint kMwmDecorAll = 1, kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

} // namespace

class tst_window_frames_x11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fixed_windows_have_a_fixed_size_and_a_close_box_only_data();
    void fixed_windows_have_a_fixed_size_and_a_close_box_only();
};

void tst_window_frames_x11::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    if (QStandardPaths::findExecutable(u"xprop"_s).isEmpty())
        QSKIP("xprop is needed");
}

void tst_window_frames_x11::fixed_windows_have_a_fixed_size_and_a_close_box_only_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("the settings window") << u"frmmain"_s;
    QTest::newRow("the user editor in add mode") << u"frmadduser add"_s;
    QTest::newRow("the user editor in modify mode") << u"frmadduser modify"_s;
    QTest::newRow("the password dialog") << u"frm_setpassword"_s;
    QTest::newRow("the logon window") << u"frmlogon"_s;
}

void tst_window_frames_x11::fixed_windows_have_a_fixed_size_and_a_close_box_only() {
    QFETCH(QString, window);
    test::FakeApp fake;
    frmmain settings(fake.app);
    // Loaded on an empty store: no logon comes first.
    settings.Form_Load();
    const int account = fake.addAccount();
    fake.app.selected_user = account;
    fake.app.editor_mode = window == u"frmadduser add"_s ? 1 : 2;
    SessionControl session(fake.app);
    std::unique_ptr<QWidget> owned;
    QWidget* shown = nullptr;
    if (window == u"frmmain"_s) {
        shown = &settings;
    } else if (window.startsWith(u"frmadduser"_s)) {
        owned = std::make_unique<frmadduser>(fake.app);
    } else if (window == u"frm_setpassword"_s) {
        owned = std::make_unique<frm_setpassword>(fake.app, account);
    } else {
        owned = std::make_unique<frmlogon>(session);
    }
    if (owned)
        shown = owned.get();
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));

    // A fixed size: the smallest and the largest size are the size.
    QCOMPARE(shown->minimumSize(), shown->size());
    QCOMPARE(shown->maximumSize(), shown->size());
    // The program asks for a close box and nothing to minimise or maximise.
    const QList<uint> motif = motifHints(*shown);
    QVERIFY2(motif.size() >= 3, qPrintable(xprop(*shown, u"_MOTIF_WM_HINTS"_s)));
    QVERIFY(motif[0] & kMwmFunctionsGiven);
    QVERIFY(motif[0] & kMwmDecorationsGiven);
    QVERIFY(!(motif[1] & (kMwmFuncAll | kMwmFuncMinimize | kMwmFuncMaximize)));
    QVERIFY(motif[1] & kMwmFuncClose);
    QVERIFY(!(motif[2] & (kMwmDecorAll | kMwmDecorMinimize | kMwmDecorMaximize)));
    // The window manager took the fixed size: the window can be moved and
    // closed, never resized or maximised. (openbox offers to minimise every
    // normal window and dialog whatever the program asks, so that is not
    // looked for on its side.)
    QStringList actions;
    QTRY_VERIFY((actions = allowedActions(*shown)).contains(u"CLOSE"_s));
    QVERIFY2(actions.contains(u"MOVE"_s), qPrintable(actions.join(u' ')));
    for (const QString& refused : {u"RESIZE"_s, u"MAXIMIZE_HORZ"_s, u"MAXIMIZE_VERT"_s})
        QVERIFY2(!actions.contains(refused), qPrintable(actions.join(u' ')));
}

QTEST_MAIN(tst_window_frames_x11)
#include "tst_window_frames_x11.moc"
