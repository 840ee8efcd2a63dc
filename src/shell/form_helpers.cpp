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
#include <QPlainTextEdit>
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

class DigitsOnly final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (!text.isEmpty()) {
                const QChar c = text.front();
                const bool passes = (c >= u'0' && c <= u'9') || c == u'\r' || c == u'\b';
                if (!passes)
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void allow_digits_only(QLineEdit& box) {
    box.installEventFilter(new DigitsOnly(&box));
}

void limit_length(QPlainTextEdit& box, int maxLength) {
    QObject::connect(&box, &QPlainTextEdit::textChanged, &box, [&box, maxLength] {
        const QString text = box.toPlainText();
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = box.textCursor();
        const int at = std::min(cursor.position(), maxLength);
        box.setPlainText(text.left(maxLength));
        cursor = box.textCursor();
        cursor.setPosition(at);
        box.setTextCursor(cursor);
    });
}

void play_wave(const QString& path, SoundService& sound) {
    if (path.isEmpty())
        return;
    sound.play(path);
}

} // namespace zc
