#pragma once

#include <QDateTime>
#include <QString>

namespace zc {

// A user's request for more time, from a counted session to the
// administrators: the minutes wanted and an optional reason of one line.
inline constexpr qint64 kMaxRequestMinutes = 1440;
inline constexpr qsizetype kMaxReasonLength = 100;

struct TimeRequest {
    qint64 number = 0; // the request's number, which its answer names
    QString session;   // the logind session that asked
    QString seat;      // where it was asked
    qint64 account = 0;
    QString logonId;
    qint64 minutes = 0;
    QString reason; // may be empty
    QDateTime asked;
};

// Why minutes and reason cannot be asked for, as one sentence a user
// reads; empty when they can.
QString time_request_refusal(qint64 minutes, const QString& reason);

// What the asking seat shows when its request is answered: given minutes
// of the asked ones, 0 for a refusal.
QString time_answer_text(qint64 asked, qint64 given);

} // namespace zc
