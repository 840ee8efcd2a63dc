#pragma once

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>

namespace zc {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
    // Milliseconds on a clock that only goes forward, whatever is done to
    // the date and time: for how long something has lasted.
    virtual qint64 monotonic_ms() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonic_ms() const override { return QDeadlineTimer::current().deadline(); }
};

} // namespace zc
