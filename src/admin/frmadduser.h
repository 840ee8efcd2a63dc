#pragma once

#include "account_commands.h"

#include <QDialog>

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zc {

struct AppState;
class LimitedTextEdit;

// What the editor hands over to the password dialog and the account resets.
// Each takes the number of the account open in the editor (the resets also
// its version as the editor read it); an empty function makes its button do
// nothing.
struct EditorHooks {
    // Shows the password dialog modally for the account; the editor reads
    // again afterwards whether the account has a password.
    std::function<void(int account)> change_password;
    // Asks and writes "lastres".
    std::function<EditorReset(int account, qint64 version)> reset_date;
    // Asks and writes "timeleft" from the allowance in the editor's boxes
    // (hours, minutes).
    std::function<EditorReset(int account, qint64 version, qint64 hours, qint64 minutes)>
        reset_time;
};

// The user editor: adds an account (editor_mode 1) or changes the account
// numbered selected_user (any other mode). Everything the window shows is
// loaded when it is made; show it with exec().
class frmadduser : public QDialog {
    Q_OBJECT
public:
    explicit frmadduser(AppState& app, QWidget* parent = nullptr);
    ~frmadduser() override;

    EditorHooks hooks;

    // What the hidden password boxes hold in modify mode for an account with
    // a password: the record itself never leaves the administration's
    // engine. An account without one holds the empty text.
    static inline const QString kHeldPassword = QStringLiteral("********");

    bool adding() const { return adding_; }
    // In modify mode: kHeldPassword, or empty for an account without a
    // password record.
    const QString& held_password() const { return held_password_; }
    int apps_choice() const { return apps_choice_; }
    int inout_choice() const { return inout_choice_; }

    void get_user_info();
    void gettime(const QString& limit, const QString& left);
    void check_exp();
    bool do_all_checks();
    bool save_settings();

    // Handlers
    void cmd_ok_Click();
    void cmd_cancel_Click();
    void cmd_apply_Click();
    void cmd_change_Click();
    void cmd_resetd_Click();
    void cmd_restime_Click();
    void cmd_lbrowse_Click();
    void cmd_wavbrows_Click();
    void cmd_viewlog_Click();
    void cmd_playwav_Click();
    void chk_admin_Click();
    void chk_loguser_Click();
    void chk_message_Click();
    void chk_wavfle_Click();
    void opt_Apps_Click(int index);
    void opt_inout_Click(int index);
    void hours_box_Change(QLineEdit* box);
    void minutes_box_Change(QLineEdit* box);

    // Controls, named as their objectName
    QTabWidget* SSTab1;
    QPushButton* cmd_ok;
    QPushButton* cmd_cancel;
    QPushButton* cmd_apply;
    // "Add"
    QLineEdit* txt_realname;
    QLineEdit* txt_Logonid;
    QLineEdit* txt_Windowsid;
    QCheckBox* chk_admin;
    QLabel* Label1_6;
    QLabel* Label1_8;
    QLineEdit* txt_password;
    QLineEdit* txt_repassword;
    QPushButton* cmd_change;
    QGroupBox* Frame3;
    QLabel* lbllocked;
    QLabel* lbl_resion;
    QLabel* lbl_resetc;
    QLabel* lbl_reset;
    QLabel* img_locked;
    QLabel* img_unlock;
    // "Time"
    QComboBox* cbo_used;
    QLineEdit* txt_timelimit;
    QLineEdit* txt_minutes;
    QLineEdit* txt_timeleft;
    QLineEdit* txt_lmin;
    // "General"
    LimitedTextEdit* txt_usernotes;
    // "Logging"
    QCheckBox* chk_loguser;
    QLineEdit* txt_Logfile;
    QPushButton* cmd_lbrowse;
    QPushButton* cmd_viewlog;
    std::array<QRadioButton*, 2> opt_Apps;
    std::array<QRadioButton*, 4> opt_inout;
    // "Messages"
    QCheckBox* chk_message;
    LimitedTextEdit* txt_message;
    QCheckBox* chk_wavfle;
    QLineEdit* txt_wavfilename;
    QPushButton* cmd_wavbrows;
    QPushButton* cmd_playwav;
    // "Reset"
    QPushButton* cmd_resetd;
    QPushButton* cmd_restime;

private:
    void build();
    void connect_rules();
    void enable_apply();
    // Asks for a file; a choice goes into the box and enables Apply.
    void browse_into(QLineEdit* box, const QString& filter, int kind, const QString& title);
    // The account the editor works on: selected_user, or in add mode the
    // new account's number once it has been saved (0 before).
    int account() const;
    bool time_boxes_hold_numbers();
    // The time left as the boxes show it, in minutes as stored.
    QString shown_timeleft() const;
    // Whether the account has a password record, as stored now.
    void read_password_state();

    AppState& app_;
    bool adding_;
    // Modify mode: whether the account could be read when the editor was
    // made; one that could not is never saved over.
    bool readable_ = true;
    // Why the last save failed: whether it is not known if it was kept.
    QString save_error_;
    int save_number_ = 0;
    bool save_unknown_ = false;
    int saved_account_ = 0;
    // The account's version as the editor read or last wrote it, and the
    // time left it showed then: a save writes the time left only when the
    // boxes were changed from that, as the seat that counts the account
    // writes it meanwhile.
    qint64 version_ = 0;
    QString read_timeleft_;
    bool save_stale_ = false;
    QString held_password_;
    int apps_choice_ = 0;
    int inout_choice_ = 0;
    QButtonGroup* apps_group_;
    QButtonGroup* inout_group_;
};

} // namespace zc
