#include "gui_services.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QMessageBox::Icon icon_for(int flags) {
    switch (flags & 0x70) {
    case mb::IconStop:
        return QMessageBox::Critical;
    case 32:
        return QMessageBox::Question;
    case mb::IconExclamation:
        return QMessageBox::Warning;
    case mb::IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Whether one of the program's windows that stay above all others is up.
bool topmost_window_shown() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* w) {
        return w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

} // namespace

int QtMessageService::show(const QString& text, int flags, const QString& caption,
                           const void* owner) {
    // The box belongs to the window the user is working in, so that the
    // window manager keeps it above that window (the logon screen above the
    // lock backdrop included).
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(icon_for(flags), caption, text, QMessageBox::NoButton, parent);
    const bool yesNo = (flags & 0xF) == mb::YesNo;
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton((flags & mb::DefaultButton2) ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    // QMessageBox resets its window flags when its modality is set, so the
    // on-top flag comes second. While one of the program's on-top windows is
    // up (the logon screen, the backdrop) every box stays on top too: it
    // would otherwise open below them, unseen, and block the logon screen
    // until someone guessed Enter.
    if (flags & mb::SystemModal)
        box.setWindowModality(Qt::ApplicationModal);
    if ((flags & mb::SystemModal) || topmost_window_shown())
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    open_.append({&box, owner});
    box.show();
    box.raise();
    box.activateWindow();
    const int pressed = box.exec();
    open_.removeIf([&box](const Open& o) { return !o.box || o.box == &box; });
    // Closed by the program (reject), or by the user with the close box:
    // unanswered.
    switch (pressed) {
    case QMessageBox::Yes:
        return answer::Yes;
    case QMessageBox::No:
        return answer::No;
    default:
        return yesNo ? answer::No : answer::Ok;
    }
}

void QtMessageService::close(const std::function<bool(const Open&)>& closes) {
    const QList<Open> boxes = open_;
    for (const Open& o : boxes)
        if (o.box && o.box->isVisible() && closes(o))
            o.box->reject();
}

void QtMessageService::closeOwn(const void* owner) {
    if (owner)
        close([owner](const Open& o) { return o.owner == owner; });
}

void QtMessageService::closeAll() {
    close([](const Open&) { return true; });
}

QString qt_file_filter(const QString& filter) {
    static const QRegularExpression patternsInName(u"\\s*\\([^)]*\\)\\s*$"_s);
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        name.remove(patternsInName);
        QStringList patterns = parts[i + 1].trimmed().split(u';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == u"*.*")
                p = u"*"_s;
        }
        out << name + u" ("_s + patterns.join(u' ') + u')';
    }
    return out.join(u";;"_s);
}

QString QtFileDialog::pick(int kind, const QString& filter, const QString& title) {
    QFileDialog dialog(nullptr, title, QString(), qt_file_filter(filter));
    if (kind == 2) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void DesktopTextEditor::open(const QString& path, std::function<void(const QString&)> failed) {
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    if (opener.isEmpty()) {
        failed(u"this desktop has no program to open files with (xdg-open is not installed)"_s);
        return;
    }
    // xdg-open ends at once where the desktop starts the program, and only
    // with that program where it runs it itself; its output is ours.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         failed(
                             u"xdg-open could not be started (%1)"_s.arg(process->errorString()));
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             failed(u"xdg-open ended abnormally"_s);
                         else if (code == 3)
                             failed(u"no program for this kind of file is installed"_s);
                         else if (code != 0)
                             failed(u"xdg-open could not open it (exit code %1)"_s.arg(code));
                         process->deleteLater();
                     });
    process->start(opener, {QFileInfo(path).absoluteFilePath()});
}

} // namespace zc
