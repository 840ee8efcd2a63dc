// The programs' lines on standard error: each begins with the program's
// name whatever its level, and QT_LOGGING_RULES tells the programs apart by
// their categories. Each case runs in a child process, which names its
// program as the program's main does and logs one line.

#include "logging/logging.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

const char kChildVariable[] = "ZC_LOGGING_CHILD";

// The child: "PROGRAM LEVEL TEXT" in its variable. The desktop program
// names itself before its application exists, the service after.
int run_child(int argc, char** argv) {
    const QList<QByteArray> job = qgetenv(kChildVariable).split(' ');
    const LogAs program = job.value(0) == "controld" ? LogAs::Controld : LogAs::Control;
    const QByteArray level = job.value(1);
    const QByteArray text = qgetenv("ZC_LOGGING_TEXT");
    std::unique_ptr<QCoreApplication> app;
    if (program == LogAs::Controld)
        app = std::make_unique<QCoreApplication>(argc, argv);
    start_logging(program);
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (level == "info")
        qCInfo(lcProgram, "%s", text.constData());
    else if (level == "warning")
        qCWarning(lcProgram, "%s", text.constData());
    else
        qCCritical(lcProgram, "%s", text.constData());
    return 0;
}

} // namespace

class tst_logging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_begin_with_the_programs_name_data();
    void lines_begin_with_the_programs_name();
};

void tst_logging::lines_begin_with_the_programs_name_data() {
    QTest::addColumn<QString>("job");   // the child's program and level
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES
    QTest::addColumn<QString>("said");  // all of the child's standard error
    const QString text = u"the store is 50% full: ü"_s;
    QTest::newRow("the desktop program's warning")
        << u"control warning"_s << QString() << u"tarnvex: "_s + text + u'\n';
    QTest::newRow("the desktop program's information")
        << u"control info"_s << QString() << u"tarnvex: "_s + text + u'\n';
    QTest::newRow("the service's journal line")
        << u"controld info"_s << QString() << u"zorbel-controld: "_s + text + u'\n';
    QTest::newRow("the service's critical line")
        << u"controld critical"_s << QString() << u"zorbel-controld: "_s + text + u'\n';
    QTest::newRow("the service's information switched off")
        << u"controld info"_s << u"zorbel.controld.info=false"_s << QString();
    QTest::newRow("the service's rule leaves the desktop program's lines")
        << u"control info"_s << u"zorbel.controld.info=false"_s << u"tarnvex: "_s + text + u'\n';
    QTest::newRow("the desktop program's rule leaves the service's lines")
        << u"controld warning"_s << u"zorbel.control.warning=false"_s
        << u"zorbel-controld: "_s + text + u'\n';
}

void tst_logging::lines_begin_with_the_programs_name() {
    QFETCH(QString, job);
    QFETCH(QString, rules);
    QFETCH(QString, said);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), job);
    env.insert(u"ZC_LOGGING_TEXT"_s, u"the store is 50% full: ü"_s);
    env.remove(u"QT_MESSAGE_PATTERN"_s);
    env.insert(u"QT_LOGGING_RULES"_s, rules);
    // The service's unit gives it no language.
    env.insert(u"LC_ALL"_s, u"C"_s);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardError()), said);
    QVERIFY(child.readAllStandardOutput().isEmpty());
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable))
        return run_child(argc, argv);
    QCoreApplication app(argc, argv);
    tst_logging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
