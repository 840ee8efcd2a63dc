#include "form_helpers.h"

#include "activity/stamp.h"
#include "platform/clock.h"
#include "platform/file_dialog.h"
#include "platform/sound.h"
#include "platform/text_editor.h"
#include "rules/periods.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace zc {

void center_form(QWidget& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize size = window.frameGeometry().size();
    window.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2);
}

QString pick_file(FileDialogService& dialog, const QString& filter, int kind,
                  const QString& title) {
    return dialog.pick(kind, filter, title);
}

QString probe_file(const QString& path) {
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    return info.isFile() ? u"FOUND"_s : QString();
}

void view_log(const QString& path, TextEditorLauncher& editor, const Clock& clock) {
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        const QDateTime now = clock.now();
        const QByteArray header =
            (u"New Log Created on "_s + date_text(now.date()) + u' ' + time_text(now.time()))
                .toUtf8() +
            "\r\n";
        if (!file.open(QIODevice::Append) || file.write(header) != header.size()) {
            std::fprintf(stderr, "tarnvex: cannot create the log file %s: %s\n", qPrintable(path),
                         qPrintable(file.errorString()));
            return;
        }
    }
    editor.open(path);
}

namespace {

// Only the digits, Enter and Backspace type into the box; keys that type
// nothing (arrows, Home, End, modifiers) or move on (Tab, Escape, Delete)
// keep working.
bool passes_digit_filter(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return true;
    default:
        break;
    }
    const QString text = key.text();
    if (text.isEmpty())
        return true;
    return text.size() == 1 && text.front() >= u'0' && text.front() <= u'9';
}

class DigitsOnly final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            !passes_digit_filter(*static_cast<QKeyEvent*>(event)))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void allow_digits_only(QLineEdit& box) {
    box.installEventFilter(new DigitsOnly(&box));
}

void play_wave(const QString& path, SoundService& sound) {
    if (path.isEmpty())
        return;
    sound.play(path);
}

} // namespace zc
