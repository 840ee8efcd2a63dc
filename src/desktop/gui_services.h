#pragma once

// The services that show windows of their own, on Qt.

#include "platform/file_dialog.h"
#include "platform/messages.h"
#include "platform/text_editor.h"

#include <QList>
#include <QPointer>

#include <functional>

class QMessageBox;

namespace zc {

// Message boxes as QMessageBox. The flags choose the buttons (0 OK, 4 Yes/No),
// the icon (16 stop, 32 question, 48 exclamation, 64 information), the
// default button (256: the second) and system-modal (4096: above every
// window, the lock screen's backdrop included).
class QtMessageService final : public MessageService {
public:
    using MessageService::show;
    int show(const QString& text, int flags, const QString& caption, const void* owner) override;
    void closeOwn(const void* owner) override;
    void closeAll() override;

private:
    struct Open {
        QPointer<QMessageBox> box;
        const void* owner;
    };
    // Closes, unanswered, the open boxes for which closes is true.
    void close(const std::function<bool(const Open&)>& closes);
    QList<Open> open_;
};

// The "Name (*.ext) | *.ext" filters of the windows in the form QFileDialog
// takes: "Name (*.ext)", with "*.*" as "*"; several pairs are joined by ";;".
QString qt_file_filter(const QString& filter);

class QtFileDialog final : public FileDialogService {
public:
    QString pick(int kind, const QString& filter, const QString& title) override;
};

// The desktop's default application for the file, through xdg-open, whose
// failure (no program for the file) is reported; the path never passes
// through a shell.
class DesktopTextEditor final : public TextEditorLauncher {
public:
    void open(const QString& path, std::function<void(const QString&)> failed) override;
};

} // namespace zc
