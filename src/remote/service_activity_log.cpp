#include "service_activity_log.h"

#include "logging/logging.h"
#include "remote_session.h"

using namespace Qt::StringLiterals;

namespace zc {

void ServiceActivityLog::applications(const SessionState&, const QStringList& titles) {
    for (qsizetype from = 0; from < titles.size(); from += kMaxTitlesPerCall) {
        QStringList part = titles.mid(from, kMaxTitlesPerCall);
        for (QString& title : part) {
            if (title.size() <= kMaxTitleLength)
                continue;
            // Never half of a character made of two code units.
            title.truncate(title[kMaxTitleLength - 1].isHighSurrogate() ? kMaxTitleLength - 1
                                                                        : kMaxTitleLength);
        }
        if (const Reply<bool> sent = service_.logApplications(part); !sent)
            qCWarning(lcProgram,
                      "the service did not take the titles of %lld applications for the "
                      "account's log: %s",
                      qlonglong(part.size()), qUtf8Printable(sent.error));
    }
}

void ServiceActivityLog::unlocked_seat(const AppState&) {
    if (const Reply<bool> told = service_.logUnlockedSeat(); !told)
        qCWarning(lcProgram, "the service was not told that the seat is not locked: %s",
                  qUtf8Printable(told.error));
}

QString ServiceActivityLog::refusal(const QString& path) {
    if (folder_.isEmpty()) {
        const Reply<QString> folder = service_.logFolder();
        if (!folder || folder.value->isEmpty())
            return u"The log file cannot be checked: the Zorbel Control service does not "
                   u"answer (%1)."_s.arg(folder.error);
        folder_ = *folder.value;
    }
    return outside_folder_text(folder_, path);
}

QStringList ServiceActivityLog::failures() {
    const Reply<QStringList> failures = service_.logFailures();
    if (!failures)
        return {u"The Zorbel Control service cannot say which log files it could not write: "
                u"%1."_s.arg(failures.error)};
    return *failures.value;
}

} // namespace zc
