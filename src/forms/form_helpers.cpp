#include "form_helpers.h"

#include "activity/stamp.h"
#include "platform/clock.h"
#include "platform/file_dialog.h"
#include "platform/messages.h"
#include "platform/sound.h"
#include "platform/text_editor.h"
#include "rules/periods.h"
#include "system/append_file.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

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

void view_log(const QString& path, TextEditorLauncher& editor, const Clock& clock,
              MessageService& messages) {
    if (path.isEmpty())
        return;
    const auto refuse = [&](const QString& why) {
        messages.show(u"The log file \"%1\" cannot be opened: %2."_s.arg(path, why),
                      mb::IconExclamation, u"Zorbel Control"_s);
    };
    const QFileInfo info(path);
    if (info.exists() && info.isDir())
        return refuse(u"it is a folder"_s);
    if (info.exists() && !info.isFile())
        return refuse(u"it is not a file"_s);
    if (!info.exists()) {
        const QDateTime now = clock.now();
        const QByteArray header =
            (u"New Log Created on "_s + date_text(now.date()) + u' ' + time_text(now.time()))
                .toUtf8() +
            "\r\n";
        QString why;
        if (!append_to_file(path, header, &why))
            return refuse(u"it cannot be created (%1)"_s.arg(why));
    }
    editor.open(path, [&messages, path](const QString& why) {
        messages.show(
            u"The log file \"%1\" could not be handed to a program for text files: %2."_s.arg(path,
                                                                                              why),
            mb::IconExclamation, u"Zorbel Control"_s);
    });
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
