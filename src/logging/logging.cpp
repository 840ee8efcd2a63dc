#include "logging.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

Q_LOGGING_CATEGORY(lcControl, "zorbel.control")
Q_LOGGING_CATEGORY(lcControld, "zorbel.controld")

const QString kControldName = u"zorbel-controld"_s;

// Standard error, whatever Qt would choose: a Qt built for journald sends
// the lines of a program without a terminal there in its own form, while
// the service's unit, its tests and whoever reads the desktop session's
// errors read them on standard error.
void to_stderr(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void start_logging(LogAs program) {
    const QString name = program == LogAs::Controld ? kControldName : u"tarnvex"_s;
    QCoreApplication::setApplicationName(name);
    qSetMessagePattern(name + u": %{message}"_s);
    qInstallMessageHandler(to_stderr);
}

const QLoggingCategory& lcProgram() {
    return QCoreApplication::applicationName() == kControldName ? lcControld() : lcControl();
}

} // namespace zc
