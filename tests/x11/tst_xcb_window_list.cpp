// The window list against a real X server (Xvfb with openbox as the window
// manager): windows made by other programs, framed by the manager, named in
// every encoding X clients use.

#include "support/x_client.h"
#include "x11/xcb_window_list.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Runs a command and gives its output without the trailing line break.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(15000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestXcbWindowList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void the_factory_gives_the_x_list_on_x();

    void reads_titles_in_every_encoding_data();
    void reads_titles_in_every_encoding();

    void a_top_level_window_is_named_by_the_right_window_inside_data();
    void a_top_level_window_is_named_by_the_right_window_inside();

    void only_applications_are_listed_data();
    void only_applications_are_listed();

    void terminals_come_back_front_to_back_minimised_included();
    void windows_vanishing_during_samples_are_left_out_quietly();

private:
    std::unique_ptr<zc::WindowList> list_;
    std::vector<std::unique_ptr<QProcess>> programs_;

    QProcess* startXterm(const QString& title, bool utf8Locale);
    qsizetype position(const QString& title) { return list_->titles().indexOf(title); }
};

void TestXcbWindowList::initTestCase() {
    if (QGuiApplication::platformName() != u"xcb")
        QSKIP("needs an X server");
    list_ = zc::make_window_list();
}

void TestXcbWindowList::cleanup() {
    for (auto& p : programs_) {
        p->kill();
        p->waitForFinished(5000);
    }
    programs_.clear();
}

QProcess* TestXcbWindowList::startXterm(const QString& title, bool utf8Locale) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (utf8Locale)
        env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    else
        env.insert(u"LC_ALL"_s, u"C"_s);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(u"xterm"_s, {u"-T"_s, title, u"-e"_s, u"sleep"_s, u"600"_s});
    if (!p->waitForStarted(10000))
        return nullptr;
    programs_.push_back(std::move(p));
    return programs_.back().get();
}

void TestXcbWindowList::the_factory_gives_the_x_list_on_x() {
    QVERIFY(dynamic_cast<zc::XcbWindowList*>(list_.get()));
}

void TestXcbWindowList::reads_titles_in_every_encoding_data() {
    QTest::addColumn<QByteArray>("netName"); // _NET_WM_NAME; null: not set
    QTest::addColumn<QByteArray>("nameType");
    QTest::addColumn<QByteArray>("name"); // WM_NAME; null: not set
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hidden"); // a text that must not come back

    QTest::newRow("_NET_WM_NAME in UTF-8 wins over WM_NAME")
        << QByteArray("zc \xe2\x98\x83 \xce\xa9mega") << QByteArray("STRING")
        << QByteArray("zc legacy") << u"zc ☃ Ωmega"_s << u"zc legacy"_s;
    QTest::newRow("an empty _NET_WM_NAME gives way to WM_NAME")
        << QByteArray("") << QByteArray("STRING") << QByteArray("zc fallback") << u"zc fallback"_s
        << QString();
    QTest::newRow("WM_NAME as STRING is Latin-1") << QByteArray() << QByteArray("STRING")
                                                  << QByteArray("zc Gr\xfc\xdf"
                                                                "e")
                                                  << u"zc Grüße"_s << QString();
    QTest::newRow("WM_NAME as UTF8_STRING")
        << QByteArray() << QByteArray("UTF8_STRING") << QByteArray("zc \xe2\x82\xac 5")
        << u"zc € 5"_s << QString();
    QTest::newRow("WM_NAME as COMPOUND_TEXT with Latin-1 in its right half")
        << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("zc Schl\xfcssel")
        << u"zc Schlüssel"_s << QString();
    QTest::newRow("WM_NAME as COMPOUND_TEXT switching to Greek")
        << QByteArray() << QByteArray("COMPOUND_TEXT") << QByteArray("zc \x1b-F\xe1\xe2\xe3")
        << u"zc αβγ"_s << QString();
    QTest::newRow("a NUL inside the title comes back for the caller to cut")
        << QByteArray() << QByteArray("STRING") << QByteArray("zc first\0second", 15)
        << u"zc first\0second"_s << QString();
}

void TestXcbWindowList::reads_titles_in_every_encoding() {
    QFETCH(QByteArray, netName);
    QFETCH(QByteArray, nameType);
    QFETCH(QByteArray, name);
    QFETCH(QString, title);
    QFETCH(QString, hidden);

    zc::test::OtherClient other;
    QVERIFY(other.ok());
    const xcb_window_t w = other.create();
    if (!netName.isNull())
        other.setProperty(w, "_NET_WM_NAME", "UTF8_STRING", netName);
    if (!name.isNull())
        other.setProperty(w, "WM_NAME", nameType.constData(), name);
    other.map(w);
    other.flush();
    QTRY_VERIFY(other.framed(w)); // read through the manager's frame

    QTRY_VERIFY(list_->titles().contains(title));
    if (!hidden.isEmpty())
        QVERIFY(!list_->titles().contains(hidden));
}

// Shown windows that no manager touches (override-redirect), built like
// frames.
enum class Layout { MarkedClientBelowNamedDecoration, NoMarkNameFromBelow, NamedTopWithNamedChild };
Q_DECLARE_METATYPE(Layout)

void TestXcbWindowList::a_top_level_window_is_named_by_the_right_window_inside_data() {
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hidden");
    QTest::newRow("the client marked with WM_STATE names its frame, not a named decoration")
        << Layout::MarkedClientBelowNamedDecoration << u"zc marked client"_s << u"zc decoration"_s;
    QTest::newRow("with no window marked, the first name below an unnamed frame is taken")
        << Layout::NoMarkNameFromBelow << u"zc inner"_s << QString();
    QTest::newRow("with no window marked, a named top-level window keeps its own name")
        << Layout::NamedTopWithNamedChild << u"zc own name"_s << u"zc child"_s;
}

void TestXcbWindowList::a_top_level_window_is_named_by_the_right_window_inside() {
    QFETCH(Layout, layout);
    QFETCH(QString, title);
    QFETCH(QString, hidden);

    zc::test::OtherClient other;
    QVERIFY(other.ok());
    const xcb_window_t top = other.createUnmanaged();
    other.map(top);
    switch (layout) {
    case Layout::MarkedClientBelowNamedDecoration: {
        const xcb_window_t wrapper = other.create(top);
        const xcb_window_t client = other.create(wrapper);
        other.setProperty(client, "WM_NAME", "STRING", "zc marked client");
        other.markClient(client);
        const xcb_window_t decoration = other.create(top); // above the wrapper
        other.setProperty(decoration, "WM_NAME", "STRING", "zc decoration");
        break;
    }
    case Layout::NoMarkNameFromBelow: {
        const xcb_window_t wrapper = other.create(top);
        const xcb_window_t inner = other.create(wrapper);
        other.setProperty(inner, "WM_NAME", "STRING", "zc inner");
        break;
    }
    case Layout::NamedTopWithNamedChild: {
        other.setProperty(top, "WM_NAME", "STRING", "zc own name");
        const xcb_window_t child = other.create(top);
        other.setProperty(child, "WM_NAME", "STRING", "zc child");
        break;
    }
    }
    other.flush();
    QTRY_VERIFY(list_->titles().contains(title));
    if (!hidden.isEmpty())
        QVERIFY(!list_->titles().contains(hidden));
}

// How a window is made, each row's own.
enum class Kind {
    NoneMade,           // the title is a window already on the display
    NeverMapped,        // another program's window, never shown
    Typed,              // a normal window with the row's _NET_WM_WINDOW_TYPE
    UnmanagedTyped,     // an override-redirect window with that type, or none
    Minimised,          // a normal window, then minimised
    OnAnotherDesktop,   // a normal window, then moved to the second desktop
    NamedAsCheckWindow, // shown, and named by the root as the manager's check window
    OwnWindow,          // a window of this program, shown
};
Q_DECLARE_METATYPE(Kind)

void TestXcbWindowList::only_applications_are_listed_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("type"); // empty: none set
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("listed");

    QTest::newRow("the window manager's check window is left out")
        << Kind::NoneMade << QByteArray() << u"Openbox"_s << false;
    QTest::newRow("a window never shown that no manager manages is left out")
        << Kind::NeverMapped << QByteArray() << u"zc helper"_s << false;
    QTest::newRow("a dock is left out")
        << Kind::Typed << QByteArray("_NET_WM_WINDOW_TYPE_DOCK") << u"zc panel"_s << false;
    QTest::newRow("a desktop is left out")
        << Kind::Typed << QByteArray("_NET_WM_WINDOW_TYPE_DESKTOP") << u"zc desktop"_s << false;
    QTest::newRow("a managed notification is left out")
        << Kind::Typed << QByteArray("_NET_WM_WINDOW_TYPE_NOTIFICATION") << u"zc note"_s << false;
    QTest::newRow("an unmanaged notification is left out")
        << Kind::UnmanagedTyped << QByteArray("_NET_WM_WINDOW_TYPE_NOTIFICATION") << u"zc bubble"_s
        << false;
    QTest::newRow("a tooltip is left out")
        << Kind::UnmanagedTyped << QByteArray("_NET_WM_WINDOW_TYPE_TOOLTIP") << u"zc tip"_s
        << false;
    QTest::newRow("a popped-up menu is left out")
        << Kind::UnmanagedTyped << QByteArray("_NET_WM_WINDOW_TYPE_POPUP_MENU") << u"zc menu"_s
        << false;
    QTest::newRow("a shown window named as the manager's check window is left out")
        << Kind::NamedAsCheckWindow << QByteArray() << u"zc check"_s << false;
    QTest::newRow("this program's own window is left out")
        << Kind::OwnWindow << QByteArray() << u"zc own window"_s << false;
    QTest::newRow("a dialog is an application's")
        << Kind::Typed << QByteArray("_NET_WM_WINDOW_TYPE_DIALOG") << u"zc dialog"_s << true;
    QTest::newRow("a shown window that no manager manages is an application's")
        << Kind::UnmanagedTyped << QByteArray() << u"zc kiosk"_s << true;
    QTest::newRow("a minimised application stays")
        << Kind::Minimised << QByteArray() << u"zc minimised"_s << true;
    QTest::newRow("an application on another desktop stays")
        << Kind::OnAnotherDesktop << QByteArray() << u"zc elsewhere"_s << true;
}

void TestXcbWindowList::only_applications_are_listed() {
    QFETCH(Kind, kind);
    QFETCH(QByteArray, type);
    QFETCH(QString, title);
    QFETCH(bool, listed);
    if ((kind == Kind::Minimised || kind == Kind::OnAnotherDesktop) &&
        QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        QSKIP("needs xdotool");

    zc::test::OtherClient other;
    QVERIFY(other.ok());
    const QByteArray name = title.toUtf8();
    const auto make = [&](bool managed) {
        const xcb_window_t w = managed ? other.create() : other.createUnmanaged();
        other.setProperty(w, "WM_NAME", "STRING", name);
        if (!type.isEmpty())
            other.setAtom(w, "_NET_WM_WINDOW_TYPE", type.constData());
        return w;
    };
    const xcb_window_t check = other.window(other.root(), "_NET_SUPPORTING_WM_CHECK");
    const auto restoreCheck = qScopeGuard([&] {
        if (kind == Kind::NamedAsCheckWindow) {
            other.setWindow(other.root(), "_NET_SUPPORTING_WM_CHECK", check);
            other.sync();
        }
    });
    std::unique_ptr<QWindow> own;
    xcb_window_t managed = 0; // a window the manager takes in

    switch (kind) {
    case Kind::NoneMade:
        break;
    case Kind::NeverMapped:
        make(true);
        break;
    case Kind::Typed: {
        const xcb_window_t w = managed = make(true);
        other.map(w);
        other.flush();
        QTRY_VERIFY(other.wmState(w) != 0);
        break;
    }
    case Kind::UnmanagedTyped:
        other.map(make(false));
        break;
    case Kind::Minimised:
    case Kind::OnAnotherDesktop: {
        const xcb_window_t w = managed = make(true);
        other.map(w);
        other.flush();
        QTRY_VERIFY(other.framed(w) && other.viewable(w));
        const QString id = QString::number(w);
        if (kind == Kind::Minimised)
            run(u"xdotool"_s, {u"windowminimize"_s, u"--sync"_s, id});
        else
            run(u"xdotool"_s, {u"set_desktop_for_window"_s, id, u"1"_s});
        QTRY_VERIFY(!other.viewable(w));
        break;
    }
    case Kind::NamedAsCheckWindow: {
        const xcb_window_t w = make(false);
        other.map(w);
        other.setWindow(other.root(), "_NET_SUPPORTING_WM_CHECK", w);
        break;
    }
    case Kind::OwnWindow:
        own = std::make_unique<QWindow>();
        own->setTitle(title);
        own->resize(120, 80);
        own->show();
        QVERIFY(QTest::qWaitForWindowExposed(own.get()));
        QTRY_VERIFY(other.framed(xcb_window_t(own->winId())));
        break;
    }
    other.sync();

    const auto shown = [this] { return list_->titles().join(u" | "_s); };
    if (listed)
        QTRY_VERIFY2(list_->titles().contains(title), qPrintable(shown()));
    else
        QVERIFY2(!list_->titles().contains(title), qPrintable(shown()));

    // The next row's connection gets the same window ids: the manager must
    // be done with this row's window first, or it takes the next one for it.
    if (managed) {
        other.destroy(managed);
        other.flush();
        QTRY_VERIFY(!other.listed(managed));
    }
}

void TestXcbWindowList::terminals_come_back_front_to_back_minimised_included() {
    if (QStandardPaths::findExecutable(u"xterm"_s).isEmpty() ||
        QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        QSKIP("needs xterm and xdotool");

    const QString plain = u"zc plain terminal"_s;
    const QString latin = u"zc Grüße"_s;
    const QString mixed = u"zc Grüße € 漢字"_s;
    QProcess* a = startXterm(plain, false);
    QProcess* b = startXterm(latin, true);
    QProcess* c = startXterm(mixed, true);
    QVERIFY(a && b && c);
    QTRY_VERIFY_WITH_TIMEOUT(list_->titles().contains(plain) && list_->titles().contains(latin) &&
                                 list_->titles().contains(mixed),
                             20000);

    const auto windowOf = [](QProcess* p) {
        return run(u"xdotool"_s,
                   {u"search"_s, u"--sync"_s, u"--pid"_s, QString::number(p->processId())})
            .section(u'\n', 0, 0);
    };
    const QString wa = windowOf(a), wb = windowOf(b), wc = windowOf(c);
    QVERIFY(!wa.isEmpty() && !wb.isEmpty() && !wc.isEmpty());

    zc::test::OtherClient other;
    QVERIFY(other.ok());
    QCOMPARE(other.nameType(wc.toUInt()), other.atom("COMPOUND_TEXT"));

    // Minimised: the frame is unmapped, the terminal is still listed.
    run(u"xdotool"_s, {u"windowminimize"_s, u"--sync"_s, wc});
    QTRY_COMPARE(other.wmState(wc.toUInt()), quint32(3));
    QVERIFY(list_->titles().contains(mixed));

    run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, wb});
    run(u"xdotool"_s, {u"windowactivate"_s, u"--sync"_s, wa});
    QTRY_VERIFY(position(plain) >= 0 && position(plain) < position(latin));

    run(u"xdotool"_s, {u"windowraise"_s, wb});
    QTRY_VERIFY(position(latin) >= 0 && position(latin) < position(plain));
    QVERIFY(list_->titles().contains(mixed));
}

void TestXcbWindowList::windows_vanishing_during_samples_are_left_out_quietly() {
    // A window destroyed between the listing of the root's children and the
    // reading of its name answers with an X error. The sample leaves that
    // window out and keeps every other; the error never reaches the
    // program's own X error reporting (which logs it under qt.qpa.xcb).
    QLoggingCategory::setFilterRules(u"qt.qpa.xcb.debug=true"_s);
    static std::atomic<int> reported = 0;
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.contains(u"XCB error"_s))
                ++reported;
            else if (previous)
                previous(type, context, text);
        });
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });
    reported = 0;

    zc::test::OtherClient steady;
    QVERIFY(steady.ok());
    const xcb_window_t stays = steady.createUnmanaged();
    steady.setProperty(stays, "WM_NAME", "STRING", "zc stays");
    steady.map(stays);
    steady.flush();
    QTRY_VERIFY(list_->titles().contains(u"zc stays"_s));

    std::atomic<bool> stop = false;
    std::thread churn([&stop] {
        zc::test::OtherClient other;
        while (!stop) {
            std::vector<xcb_window_t> batch;
            for (int i = 0; i < 50; ++i) {
                batch.push_back(other.create());
                other.setProperty(batch.back(), "WM_NAME", "STRING", "zc short-lived");
            }
            other.flush();
            for (xcb_window_t w : batch)
                other.destroy(w);
            other.flush();
        }
    });
    for (int i = 0; i < 300; ++i) {
        const QStringList titles = list_->titles();
        if (!titles.contains(u"zc stays"_s)) {
            stop = true;
            churn.join();
            QFAIL(qPrintable(u"sample %1 lost a window that stayed"_s.arg(i)));
        }
        QCoreApplication::processEvents();
    }
    stop = true;
    churn.join();
    QCoreApplication::processEvents();
    QCOMPARE(reported.load(), 0);
}

QTEST_MAIN(TestXcbWindowList)
#include "tst_xcb_window_list.moc"
