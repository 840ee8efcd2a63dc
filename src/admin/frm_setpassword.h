#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zc {

struct AppState;

// "Please Enter Password": changes the password of one account after the
// administration has tested the old one against the stored record, which
// never leaves it. Change Password has the new record made and stored at
// once, and closes; Cancel and the close box write nothing. The editor reads
// again afterwards whether the account has a password.
class frm_setpassword : public QDialog {
    Q_OBJECT
public:
    frm_setpassword(AppState& app, int account, QWidget* parent = nullptr);

    // Tests the old password, compares the new ones, stores the new record,
    // confirms and closes. A refusal empties the three boxes and stays open.
    void cmd_set_Click();
    void Command2_Click();

private:
    void refuse(const QString& message);

    AppState& app_;
    const int account_;
    QLabel* Label1_[3] = {};
    QLineEdit* txt_password_ = nullptr;
    QLineEdit* txt_new_ = nullptr;
    QLineEdit* txt_Renew_ = nullptr;
    QPushButton* cmd_set_ = nullptr;
    QPushButton* Command2_ = nullptr;
};

} // namespace zc
