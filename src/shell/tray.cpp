#include "tray.h"

#include "logging/logging.h"
#include "shell/icons.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

namespace zc {

TrayIcon::TrayIcon(QMenu& menu, QAction& defaultItem, QObject* parent)
    : QObject(parent)
    , menu_(menu)
    , defaultItem_(defaultItem)
    , icon_(new QSystemTrayIcon(this)) {
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    tray_callback(kLeftDown);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    tray_callback(kLeftDoubleClick);
                    break;
                case QSystemTrayIcon::Context:
                    tray_callback(kRightDown);
                    break;
                case QSystemTrayIcon::MiddleClick:
                    tray_callback(kMiddleDown);
                    break;
                case QSystemTrayIcon::Unknown:
                    tray_callback(kMouseMove);
                    break;
                }
            });
    menu_.installEventFilter(this);
}

TrayIcon::~TrayIcon() = default;

QString TrayIcon::tip_field(const QString& text) {
    return text.left(kTipLength);
}

void TrayIcon::tray_add(const QString& tip) {
    icon_->setIcon(program_icon());
    tray_set_tip(tip);
    // Shown even without a notification area: the icon docks as soon as one
    // appears. Until then nothing of the program is to be seen, so say why.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(lcProgram, "this desktop has no notification area (system tray) yet; the "
                          "program's icon appears as soon as there is one");
    icon_->show();
    added_ = true;
}

void TrayIcon::tray_set_tip(const QString& tip) {
    tip_ = tip_field(tip);
    icon_->setToolTip(tip_);
}

void TrayIcon::tray_remove() {
    icon_->hide();
    added_ = false;
}

void TrayIcon::notify(const QString& text) {
    lastNotice_ = text;
    icon_->showMessage(QStringLiteral("Zorbel Control"), text, QSystemTrayIcon::Information, 30000);
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // While the menu is up it holds the pointer, so a press on the icon
    // reaches the menu, which closes, and never the icon; within the
    // double-click time it arrives as a double click. Either way it is a left
    // press on the icon: the menu opens again.
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (watched == &menu_ && press) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            !menu_.rect().contains(mouse->position().toPoint()) &&
            icon_->geometry().contains(mouse->globalPosition().toPoint())) {
            lastCode_ = kLeftDown;
            reopen_ = true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TrayIcon::tray_callback(int code) {
    lastCode_ = code;
    if (busy_)
        return;
    busy_ = true;
    if (code == kLeftDown) {
        menu_.setDefaultAction(&defaultItem_);
        // Returns when the menu has closed and the chosen item's action, which
        // may show windows of its own, has run.
        do {
            reopen_ = false;
            menu_.exec(QCursor::pos());
        } while (reopen_);
    }
    busy_ = false;
}

} // namespace zc
