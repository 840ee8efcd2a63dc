#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace zc {

// "Add Time": the minutes to add to the time left of an account in the
// user list, or to take away with a negative number. Add Time hands them to
// add, which says why when it fails; the dialog closes once it has not.
// Cancel and the close box do nothing.
class frm_addtime : public QDialog {
    Q_OBJECT
public:
    frm_addtime(const QString& name, std::function<bool(qint64 minutes)> add,
                QWidget* parent = nullptr);

    void cmd_add_Click();

    QLabel* lbl_minutes;
    QSpinBox* spn_minutes;
    QPushButton* cmd_add;
    QPushButton* cmd_cancel;

private:
    std::function<bool(qint64)> add_;
};

// "Send Message": the text of a message box for the seat where an account
// is logged on, plain text of a few lines. Send hands it to send, which
// says why when it fails (the text stays for another try); the dialog
// closes once it went. Cancel and the close box send nothing.
class frm_message : public QDialog {
    Q_OBJECT
public:
    frm_message(const QString& name, const QString& seat,
                std::function<bool(const QString& text)> send, QWidget* parent = nullptr);

    void cmd_send_Click();

    QLabel* lbl_message;
    QPlainTextEdit* txt_message;
    QPushButton* cmd_send;
    QPushButton* cmd_cancel;

private:
    std::function<bool(const QString&)> send_;
};

} // namespace zc
