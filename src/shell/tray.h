#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace zc {

// The program's icon in the notification area. A left press on it opens the
// tray menu, also one that closes the menu already open; every other mouse
// event is ignored, and so is any event that arrives while anything opened
// from the menu is still up.
//
// The notification area draws the icon outside the program's windows, where
// a screen reader does not look: while the icon exists, the program's
// accessible tree holds it as a button named by its tip, whose press opens
// the tray menu as a left press does, and the open menu lies under it. A
// popup menu of no window (the user list's) lies under the root while it is
// up.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Mouse codes of the icon's events.
    static constexpr int kMouseMove = 512;
    static constexpr int kLeftDown = 513;
    static constexpr int kLeftUp = 514;
    static constexpr int kLeftDoubleClick = 515;
    static constexpr int kRightDown = 516;
    static constexpr int kRightUp = 517;
    static constexpr int kRightDoubleClick = 518;
    static constexpr int kMiddleDown = 519;
    // The notification area shows at most this many characters of a tip.
    static constexpr int kTipLength = 63;

    // menu is the tray menu, defaultItem its bold entry.
    TrayIcon(QMenu& menu, QAction& defaultItem, QObject* parent = nullptr);
    ~TrayIcon() override;

    void tray_add(const QString& tip);
    void tray_set_tip(const QString& tip);
    void tray_remove();

    bool exists() const { return added_; }
    QString tip() const { return tip_; }
    int last_code() const { return lastCode_; }
    bool busy() const { return busy_; }
    QSystemTrayIcon& icon() const { return *icon_; }
    QMenu& menu() const { return menu_; }

    // The tip as the notification area shows it: cut to kTipLength.
    static QString tip_field(const QString& text);

    // A notification beside the icon (a balloon), captioned "Zorbel
    // Control"; the last one is kept for the tests.
    void notify(const QString& text);
    QString last_notice() const { return lastNotice_; }

    // Handles one mouse event of the icon, given as its code.
    void tray_callback(int code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu& menu_;
    QAction& defaultItem_;
    QSystemTrayIcon* icon_;
    QString tip_;
    bool added_ = false;
    bool busy_ = false;
    bool reopen_ = false; // the open menu was closed by a left press on the icon
    int lastCode_ = 0;
    QString lastNotice_;
};

} // namespace zc
