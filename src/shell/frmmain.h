#pragma once

#include "platform/reply.h"

#include <QMainWindow>

#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;

namespace zc {

struct AppState;
class SessionControl;
class SettingsPages;
class TrayIcon;
class UserListPage;

// The settings window. It is created at start-up, hidden, and lives until the
// program ends; the program lives in the notification area, whose menu
// reaches this window, a new logon and the way out.
class frmmain : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString kTipPrefix = QStringLiteral("Zorbel Control: Current user is: ");

    explicit frmmain(AppState& app, QWidget* parent = nullptr);
    ~frmmain() override;

    // The start-up sequence: the logon (when accounts exist), the tray icon,
    // the user list and the global settings.
    void Form_Load();
    // Whether at least one account exists; without one the person at the
    // machine becomes an administrator.
    bool check_first();

    void cmd_ok_Click();
    void cmd_cancel_Click();
    void cmd_logoff_Click();
    void cmd_apply_Click();
    void mnu_logon_Click();
    void mnu_logon2_Click();
    void mnu_askmore_Click();
    void mnu_settings_Click();
    void mnu_contents_Click();
    void mnu_mclose_Click();
    void mnu_Exit_Click();
    void mnu_close_Click();
    void mnu_create_Click();
    void mnu_mcreate_Click();
    void mnu_del_Click();

    // Removes the tray icon, stops the countdown and ends the process.
    void end_program();
    // What ends the process; tests replace it.
    std::function<void()> end_process;

    SessionControl& session() const { return *session_; }
    TrayIcon& tray() const { return *tray_; }
    SettingsPages& settings() const { return *settings_; }
    UserListPage& users() const { return *users_; }
    QMenu& mnu_taskbar() const { return *mnu_taskbar_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildTabs();
    // Fills the settings tabs from the store, with nothing left to apply;
    // false (said) when the settings cannot be read.
    bool load_tabs();
    void showRightsMessage();

    AppState& app_;
    SessionControl* session_ = nullptr;
    TrayIcon* tray_ = nullptr;
    SettingsPages* settings_ = nullptr;
    UserListPage* users_ = nullptr;
    QTabWidget* SSTab1_ = nullptr;
    QPushButton* cmd_logoff_ = nullptr;
    QPushButton* cmd_ok_ = nullptr;
    QPushButton* cmd_cancel_ = nullptr;
    QPushButton* cmd_apply_ = nullptr;
    QMenu* mnu_taskbar_ = nullptr;
    // The menus of the window's menu bar, which is made with the tabs.
    QMenu* mnu_accounts_ = nullptr;
    QMenu* mnu_help_ = nullptr;
    QAction* mnu_create_ = nullptr;
    QAction* mnu_del_ = nullptr;
    QAction* mnu_mcreate_ = nullptr;
    QAction* mnu_logon_ = nullptr;
    // "Ask for More Time…", shown in a counted session.
    QAction* mnu_askmore_ = nullptr;
    // Set while the program itself closes the window, or the desktop
    // session ends: the close question is then not asked.
    bool closing_ = false;
    // Whether the settings tabs show the stored values of this session.
    bool tabs_loaded_ = false;
    // The count of accounts check_first read at the start.
    Reply<qint64> first_count_;
};

} // namespace zc
