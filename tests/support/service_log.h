#pragma once

#include "activity/activity_log.h"

namespace zc::test {

inline const QString kServiceLogs = QStringLiteral("/var/log/zorbel-control");

// The log of the service's client as the windows see it: the service
// writes the lines, only in the folder kServiceLogs, and reports `failed`
// as the files that lost lines.
struct ServiceLogStandIn final : ActivityLog {
    void event(const AppState&, EventKind) override {}
    void applications(const SessionState&, const QStringList&) override {}
    void unlocked_seat(const AppState&) override {}
    QString refusal(const QString& path) override {
        return outside_folder_text(kServiceLogs, path);
    }
    QStringList failures() override { return failed; }
    QStringList failed;
};

} // namespace zc::test
