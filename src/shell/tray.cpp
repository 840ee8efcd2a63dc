#include "tray.h"

#include "logging/logging.h"
#include "shell/icons.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

namespace zc {

namespace {

// The one tray icon of the process, for the accessible tree's root.
TrayIcon* shown_tray = nullptr;

// The icon as the accessible tree shows it: a button named by the tip; a
// press opens the tray menu, which is its child while it is up.
class TrayAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit TrayAccessible(TrayIcon* tray)
        : QAccessibleObject(tray) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(qApp);
    }
    int childCount() const override { return tray().menu().isVisible() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && childCount() == 1
                   ? QAccessible::queryAccessibleInterface(&tray().menu())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == &tray().menu() && childCount() == 1 ? 0 : -1;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? tray().tip() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = !tray().exists();
        s.hasPopup = true;
        return s;
    }
    QRect rect() const override { return tray().icon().geometry(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override {
        if (name != pressAction() && name != showMenuAction())
            return;
        // The menu runs its own loop until it closes: the caller's request
        // is answered first.
        TrayIcon* icon = &tray();
        QMetaObject::invokeMethod(
            icon, [icon] { icon->tray_callback(TrayIcon::kLeftDown); }, Qt::QueuedConnection);
    }

private:
    TrayIcon& tray() const { return *static_cast<TrayIcon*>(object()); }
};

// The program's windows, the tray icon while it exists, and a popup menu
// that is up and belongs to no menu bar or menu (the user list's menu), which
// the windows do not hold.
class ApplicationWithTray final : public QAccessibleApplication {
public:
    int childCount() const override {
        return QAccessibleApplication::childCount() + int(extras().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        const QList<QObject*> more = extras();
        if (index >= windows && index - windows < more.size())
            return QAccessible::queryAccessibleInterface(more[index - windows]);
        return QAccessibleApplication::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int at = child ? int(extras().indexOf(child->object())) : -1;
        if (at >= 0)
            return QAccessibleApplication::childCount() + at;
        return QAccessibleApplication::indexOfChild(child);
    }

private:
    static QList<QObject*> extras() {
        QList<QObject*> more;
        if (shown_tray && shown_tray->exists())
            more << shown_tray;
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (popup && popup->isVisible() && popup->menuAction()->associatedObjects().isEmpty() &&
            !(shown_tray && popup == &shown_tray->menu()))
            more << popup;
        return more;
    }
};

QAccessibleInterface* tray_accessibles(const QString& className, QObject* object) {
    if (object && object == qApp)
        return new ApplicationWithTray;
    if (className == QLatin1StringView(TrayIcon::staticMetaObject.className()))
        return new TrayAccessible(static_cast<TrayIcon*>(object));
    return nullptr;
}

// Tells a screen reader that the icon came, went or was renamed.
void announce(TrayIcon* tray, QAccessible::Event what) {
    QAccessibleEvent event(tray, what);
    QAccessible::updateAccessibility(&event);
}

} // namespace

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
    // Before the accessible tree's root is first asked for, which happens
    // once the program waits for events.
    static const bool installed = [] {
        QAccessible::installFactory(tray_accessibles);
        return true;
    }();
    Q_UNUSED(installed);
    shown_tray = this;
}

TrayIcon::~TrayIcon() {
    if (shown_tray == this)
        shown_tray = nullptr;
}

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
    announce(this, QAccessible::ObjectShow);
}

void TrayIcon::tray_set_tip(const QString& tip) {
    tip_ = tip_field(tip);
    icon_->setToolTip(tip_);
    if (added_)
        announce(this, QAccessible::NameChanged);
}

void TrayIcon::tray_remove() {
    icon_->hide();
    added_ = false;
    announce(this, QAccessible::ObjectHide);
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
