#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zc {

// "Ask for More Time…" of the tray menu: the minutes wanted and an optional
// reason of one line. "Ask" closes it accepted, with minutes() and
// reason() to send.
class frm_asktime : public QDialog {
    Q_OBJECT
public:
    explicit frm_asktime(QWidget* parent = nullptr);

    qint64 minutes() const;
    // The reason as typed, without the spaces around it.
    QString reason() const;

    QLabel* lbl_minutes;
    QSpinBox* txt_minutes;
    QLabel* lbl_reason;
    QLineEdit* txt_reason;
    QPushButton* cmd_ask;
    QPushButton* cmd_cancel;
};

} // namespace zc
