#pragma once

#include "authority/time_request.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;
class QSpinBox;

namespace zc {

struct AppState;

// The answer to a user's request for more time: some or all of the minutes
// asked for ("Give"), or none ("Refuse").
class frm_answer_request : public QDialog {
    Q_OBJECT
public:
    explicit frm_answer_request(const TimeRequest& request, QWidget* parent = nullptr);

    // The minutes given, 0 for a refusal; nothing while unanswered.
    std::optional<qint64> given() const { return given_; }

    QLabel* lbl_request;
    QSpinBox* txt_given;
    QPushButton* cmd_give;
    QPushButton* cmd_refuse;
    QPushButton* cmd_cancel;

private:
    std::optional<qint64> given_;
};

// The request for more time of account n that is open now, when the
// authority takes requests and has one; nothing otherwise.
std::optional<TimeRequest> open_request_of(AppState& app, qint64 n);
// Asks for the answer to request and hands it to the authority; a failure
// is said in a box.
void answer_request(AppState& app, const TimeRequest& request, QWidget* parent);

} // namespace zc
