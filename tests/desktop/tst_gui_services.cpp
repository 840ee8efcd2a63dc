// The desktop services that tests can reach without a person: the filter
// translation of the file dialog, and the message box buttons and answers.

#include "desktop/gui_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;
using namespace zc;

class tst_gui_services : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileFilter_data();
    void fileFilter();
    void messageBox_data();
    void messageBox();
    void programClosesBoxesUnanswered_data();
    void programClosesBoxesUnanswered();
    void boxOverTopmostWindow_data();
    void boxOverTopmostWindow();
    void textEditorSaysWhenNoProgramTakesTheFile_data();
    void textEditorSaysWhenNoProgramTakesTheFile();
};

void tst_gui_services::fileFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("qt");

    QTest::newRow("wave files") << u"Wav Files (*.wav) | *.wav"_s << u"Wav Files (*.wav)"_s;
    QTest::newRow("all files match every name, with or without a dot")
        << u"All Files (*.*) | *.*"_s << u"All Files (*)"_s;
    QTest::newRow("several pairs become several filters")
        << u"Wav Files (*.wav) | *.wav | All Files (*.*) | *.*"_s
        << u"Wav Files (*.wav);;All Files (*)"_s;
    QTest::newRow("several patterns of one pair")
        << u"Logs (*.log;*.txt) | *.log;*.txt"_s << u"Logs (*.log *.txt)"_s;
}

void tst_gui_services::fileFilter() {
    QFETCH(QString, filter);
    QFETCH(QString, qt);
    QCOMPARE(qt_file_filter(filter), qt);
}

void tst_gui_services::messageBox_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultButton");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<int>("answer"); // when the default button is pressed

    const QStringList ok{u"OK"_s};
    const QStringList yesNo{u"Yes"_s, u"No"_s};
    QTest::newRow("0 is OK alone") << 0 << ok << u"OK"_s << int(QMessageBox::NoIcon) << false << 1;
    QTest::newRow("16 is OK with the stop icon")
        << 16 << ok << u"OK"_s << int(QMessageBox::Critical) << false << 1;
    QTest::newRow("48 has the exclamation icon")
        << 48 << ok << u"OK"_s << int(QMessageBox::Warning) << false << 1;
    QTest::newRow("64 has the information icon")
        << 64 << ok << u"OK"_s << int(QMessageBox::Information) << false << 1;
    QTest::newRow("20 is Yes and No, Yes first")
        << 20 << yesNo << u"Yes"_s << int(QMessageBox::Critical) << false << 6;
    QTest::newRow("276 makes No the default")
        << 276 << yesNo << u"No"_s << int(QMessageBox::Critical) << false << 7;
    QTest::newRow("4112 stands above every window")
        << 4112 << ok << u"OK"_s << int(QMessageBox::Critical) << true << 1;
}

void tst_gui_services::messageBox() {
    QFETCH(int, flags);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultButton);
    QFETCH(int, icon);
    QFETCH(bool, onTop);
    QFETCH(int, answer);

    QtMessageService messages;
    struct Seen {
        QString title, text, defaultButton;
        QStringList buttons;
        int icon = -1;
        bool onTop = false;
        Qt::WindowModality modality = Qt::NonModal;
    };
    std::optional<Seen> seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        Seen s{box->windowTitle(),
               box->text(),
               box->defaultButton()->text().remove(u'&'),
               {},
               int(box->icon()),
               box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
               box->windowModality()};
        for (QAbstractButton* b : box->buttons())
            s.buttons << b->text().remove(u'&');
        s.buttons.sort();
        seen = s;
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(messages.show(u"Text"_s, flags, u"Caption"_s), answer);
    QVERIFY(seen);
    QCOMPARE(seen->title, u"Caption"_s);
    QCOMPARE(seen->text, u"Text"_s);
    buttons.sort();
    QCOMPARE(seen->buttons, buttons);
    QCOMPARE(seen->defaultButton, defaultButton);
    QCOMPARE(seen->icon, icon);
    QCOMPARE(seen->onTop, onTop);
    if (onTop)
        QCOMPARE(seen->modality, Qt::ApplicationModal);
}

void tst_gui_services::programClosesBoxesUnanswered_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("answer");

    QTest::newRow("a question whose default is Yes answers No") << 20 << 7;
    QTest::newRow("a question whose default is No answers No") << 276 << 7;
    QTest::newRow("a box without a question answers OK") << 16 << 1;
}

// A question is open (the administrator's: no owner) when a box of an
// owner (a tick's time-out message) comes over it. The owner closes its own
// box and no other; the question is closed only by closeAll, unanswered.
void tst_gui_services::programClosesBoxesUnanswered() {
    QFETCH(int, flags);
    QFETCH(int, answer);

    QtMessageService messages;
    const int owner = 0;
    int own = 0;
    bool questionOpenAfterOwn = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { messages.closeOwn(&owner); });
        own = messages.show(u"Time is up"_s, 4112, u"Zorbel Control - Time out"_s, &owner);
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        questionOpenAfterOwn = question && question->isVisible() && question->text() == u"Sure?";
        QTimer::singleShot(0, [&] { messages.closeAll(); });
    });
    QCOMPARE(messages.show(u"Sure?"_s, flags, u"Zorbel Control"_s), answer);
    QCOMPARE(own, 1);
    QVERIFY(questionOpenAfterOwn);
}

void tst_gui_services::boxOverTopmostWindow_data() {
    QTest::addColumn<bool>("windowOnTop");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<bool>("boxOnTop");

    QTest::newRow("over a shown window that stays on top, a plain box stays on top too")
        << true << true << true;
    QTest::newRow("over an ordinary window it does not") << false << true << false;
    QTest::newRow("a hidden window that would stay on top does not count")
        << true << false << false;
}

// The logon screen stays above every window; a box of flags 16 (a wrong
// password) shown under it would block it unseen.
void tst_gui_services::boxOverTopmostWindow() {
    QFETCH(bool, windowOnTop);
    QFETCH(bool, windowShown);
    QFETCH(bool, boxOnTop);

    QWidget window(nullptr, windowOnTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags());
    window.setVisible(windowShown);
    QtMessageService messages;
    std::optional<bool> seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::keyClick(box, Qt::Key_Return);
    });
    messages.show(u"You enter the wrong password"_s, 16, u"Zorbel Control"_s);
    QVERIFY(seen);
    QCOMPARE(*seen, boxOnTop);
}

void tst_gui_services::textEditorSaysWhenNoProgramTakesTheFile_data() {
    QTest::addColumn<QString>("opener"); // the xdg-open script's body; empty: none installed
    QTest::addColumn<QString>("why");    // empty: no failure
    QTest::newRow("no xdg-open at all") << QString() << u"xdg-open is not installed"_s;
    QTest::newRow("no program for text files")
        << u"echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3"_s
        << u"no program for this kind of file"_s;
    QTest::newRow("a program that fails to open it")
        << u"exit 4"_s << u"xdg-open could not open it (exit code 4)"_s;
    QTest::newRow("a program takes the file") << u"exit 0"_s << QString();
}

void tst_gui_services::textEditorSaysWhenNoProgramTakesTheFile() {
    QFETCH(QString, opener);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString bin = dir.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    if (!opener.isEmpty()) {
        QFile script(bin + u"/xdg-open"_s);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho \"$1\" > '" + dir.filePath(u"args"_s).toUtf8() + "'\n" +
                      opener.toUtf8() + "\n"));
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // xdg-open is looked up on PATH, and a relative path is made absolute,
    // when the file is handed over.
    const QByteArray path = qgetenv("PATH");
    const QString cwd = QDir::currentPath();
    qputenv("PATH", QFile::encodeName(bin));
    QDir::setCurrent(dir.path());
    QStringList failures;
    DesktopTextEditor().open(u"my log.txt"_s, [&](const QString& reason) { failures << reason; });
    qputenv("PATH", path);
    QDir::setCurrent(cwd);
    if (!opener.isEmpty())
        QTRY_VERIFY(QFile::exists(dir.filePath(u"args"_s)));
    if (why.isEmpty()) {
        QTest::qWait(200);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u"; "_s)));
    } else {
        QTRY_COMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(why), qPrintable(failures[0]));
    }
    if (!opener.isEmpty()) {
        // The file goes over as one argument, by its full path.
        QFile args(dir.filePath(u"args"_s));
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(args.readAll().trimmed(), dir.filePath(u"my log.txt"_s).toUtf8());
    }
}

QTEST_MAIN(tst_gui_services)
#include "tst_gui_services.moc"
