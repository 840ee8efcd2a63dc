#pragma once

#include "administration/administration.h"
#include "authority/time_request.h"
#include "frmadduser.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPoint;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace zc {

struct AppState;
struct UserRow;

// The "Users" tab of the settings window: the list of accounts, the buttons
// that add, modify and delete them, and the popup menu about one account.
class UserListPage : public QWidget {
    Q_OBJECT
public:
    explicit UserListPage(AppState& app, QWidget* parent = nullptr);
    ~UserListPage() override;

    // What the page hands over to the deletion and the account resets, for
    // the account numbered selected_user. Each answers whether it changed
    // the store; the list is then filled again. Empty: the command does
    // nothing.
    std::function<bool(int account)> delete_account;
    std::function<bool(int account)> reset_date;
    std::function<bool(int account)> reset_time;
    // Handed to every editor the page opens.
    EditorHooks editor_hooks;

    // The account a row of lv_users stands for, whatever the order shown.
    static int account_of(const QTreeWidgetItem* row);
    // ImageList1: 1 a standing figure, 2 a closed padlock.
    const QIcon& image(int index) const;

    // Adds one row per account to the emptied list.
    void readin_users();
    // Empties the list and fills it again.
    void refresh_users();
    // Sets the popup menu's captions for selected_user; false (said) when
    // the account cannot be read.
    bool buid_menu();

    // Handlers
    void cmd_adduser_Click();
    void cmd_Modify_Click();
    void cmd_deleteuser_Click();
    void mnu_rdate_Click();
    void mnu_rtime_Click();
    void mnu_user_info_Click(int index);
    void mnu_endlease_Click();
    void mnu_addtime_Click();
    void mnu_message_Click();
    // A change of a live session, as the administration tells it: the
    // account's row shows its seat and minutes left, or no seat and its
    // stored time left once it has ended.
    void session_changed(const SessionInUse& session);
    void mnu_answer_Click();
    void lv_users_SelectionChanged();
    void lv_users_MouseDown(const QPoint& at);
    void lv_users_MouseUp(const QPoint& globalAt);
    void lv_users_DblClick();
    void lv_users_ColumnClick(int column);

    // Controls, named as their objectName
    QTreeWidget* lv_users;
    QPushButton* cmd_adduser;
    QPushButton* cmd_Modify;
    QPushButton* cmd_deleteuser;
    QMenu* mnu_options;
    QAction* mnu_account;
    QMenu* mnu_User;
    std::array<QAction*, 9> mnu_user_info; // items 1 to 9
    QAction* mnu_delete;
    QAction* mnu_modify;
    QMenu* mnu_Reset;
    QAction* mnu_rdate;
    QAction* mnu_rtime;
    // Add Time… for the picked account; while it is in use, Send Message…
    // and End Session at SEAT, which ends its session there at once.
    QAction* mnu_addtime;
    QAction* mnu_message;
    QAction* mnu_endlease;
    // Through the service: answers the picked account's open request for
    // more time; shown while requests reach this seat, usable while the
    // account has one.
    QAction* mnu_answer;

Q_SIGNALS:
    // A row was highlighted (true) or none is (false): account commands
    // elsewhere follow it.
    void pickChanged(bool picked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_list();
    void build_menu();
    void open_editor(int mode);
    // Widens each column to its header and the texts of users (shown in
    // rows, one each), never below its width.
    void fit_columns(const QList<UserRow>& users, const QList<QTreeWidgetItem*>& rows);
    // Hands the selected account to a command that may change the store.
    void hand_over(const std::function<bool(int)>& command);
    // The accounts in use, read with the list, and the watch of their
    // changes, started with the first list that has accounts.
    void read_sessions();
    QTreeWidgetItem* row_of(qint64 account) const;
    // The row's seat and time left from in_use_.
    void show_session(QTreeWidgetItem* row, qint64 account);

    AppState& app_;
    std::array<QIcon, 2> images_;
    // The laid-out widths of texts fit_columns measured, in widths_font_.
    QHash<QString, int> text_widths_;
    QFont widths_font_;
    bool sorted_ = false;
    int sort_key_ = 0;
    // The account's values the popup menu was last built from.
    StoredValues menu_values_;
    // The accounts in use, by number, as the administration last told.
    QHash<qint64, SessionInUse> in_use_;
    bool watching_ = false;
    // The open request the popup menu was last built with.
    std::optional<TimeRequest> menu_request_;
};

} // namespace zc
