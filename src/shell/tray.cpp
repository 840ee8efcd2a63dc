#include "tray.h"

#include "shell/icons.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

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
        std::fputs("tarnvex: this desktop has no notification area (system tray) yet; the "
                   "program's icon appears as soon as there is one\n",
                   stderr);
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

void TrayIcon::tray_callback(int code) {
    lastCode_ = code;
    if (busy_)
        return;
    busy_ = true;
    if (code == kLeftDown) {
        menu_.setDefaultAction(&defaultItem_);
        // Returns when the menu has closed and the chosen item's action, which
        // may show windows of its own, has run.
        menu_.exec(QCursor::pos());
    }
    busy_ = false;
}

} // namespace zc
