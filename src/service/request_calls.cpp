// The requests for more time: a counted session's client asks
// (Session.AskForTime), every administrator's client hears of it
// (TimeRequested), and an administrator answers (Live.Answer) with the
// minutes given through the grant of Live.Grant, or refuses; the asking
// client hears the answer (RequestAnswered). A request ends with its logon.
// The open requests and each logon's count live in the state folder's
// requests.json, so that a restart between request and answer loses
// neither.

#include "activity/event_log.h"
#include "bus/wire.h"
#include "control_service.h"
#include "journal.h"
#include "live_session.h"
#include "platform/clock.h"
#include "rules/number.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString minutes_text(qint64 minutes) {
    return minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes);
}

// The part of a log line that names the request.
QString request_words(const TimeRequest& r) {
    return u"Request %1 for %2"_s.arg(QString::number(r.number), minutes_text(r.minutes));
}

} // namespace

void ControlService::save_requests() {
    save_state_json(requestsPath_, requests_.to_json());
}

void ControlService::load_requests() {
    requestsPath_ = QDir(options_.state).filePath(u"requests.json"_s);
    QFile file(requestsPath_);
    if (file.open(QIODevice::ReadOnly))
        requests_ = TimeRequests::from_json(QJsonDocument::fromJson(file.readAll()).object());
}

void ControlService::keep_live_requests() {
    // Only the logons taken up again keep their requests.
    const std::vector<TimeRequest> gone =
        requests_.keep_only([this](const QString& session, qint64 account) {
            LiveSession* s = find(session);
            return s && s->loggedOn() && read_number(s->app().session.session_user) == account;
        });
    for (const TimeRequest& r : gone)
        journal(u"request %1 of account %2 (%3) at %4 ended: its logon ended while the service "
                u"was away"_s.arg(QString::number(r.number), QString::number(r.account), r.logonId,
                                  r.seat));
    save_requests();
}

void ControlService::logon_ended(LiveSession& s) {
    const std::optional<TimeRequest> open = requests_.ended(s.id());
    save_requests();
    if (!open)
        return;
    folder_log().note(*settings_, open->account,
                      u" %1 ended unanswered with the session: "_s.arg(request_words(*open)));
    journal(u"request %1 of account %2 (%3) at %4 ended unanswered with its logon"_s.arg(
        QString::number(open->number), QString::number(open->account), open->logonId, open->seat));
}

QDBusMessage ControlService::ask_for_time(const QDBusMessage& m, const Caller& caller,
                                          LiveSession& s) {
    const qint64 minutes = m.arguments().value(0).toLongLong();
    const QString reason = m.arguments().value(1).toString();
    const SessionState& st = s.app().session;
    if (!s.loggedOn() || !s.engine().seat().counted())
        return refuse(m, caller, QString::fromLatin1(bus_error::Refused),
                      u"Only a session whose time is counted can ask for more time."_s);
    if (const QString why = time_request_refusal(minutes, reason); !why.isEmpty())
        return refuse(m, caller, QString::fromLatin1(bus_error::InvalidArgument), why);
    TimeRequest wanted;
    wanted.session = s.id();
    wanted.seat = seat_of(s.id());
    wanted.account = read_number(st.session_user);
    wanted.logonId = st.logon_name;
    wanted.minutes = minutes;
    wanted.reason = reason;
    wanted.asked = clock_->now();
    const Reply<TimeRequest> asked = requests_.ask(wanted);
    if (!asked)
        return refuse(m, caller, QString::fromLatin1(bus_error::Refused), asked.error);
    const TimeRequest& r = *asked;
    save_requests();
    folder_log().note(*settings_, r.account,
                      u" Asked for %1 more at %2 (request %3)%4: "_s.arg(
                          minutes_text(r.minutes), r.seat, QString::number(r.number),
                          r.reason.isEmpty() ? QString() : u": \"%1\""_s.arg(r.reason)));
    journal(u"session %1: account %2 (%3) at %4 asks for %5 more (request %6)"_s.arg(
        s.id(), QString::number(r.account), r.logonId, r.seat, minutes_text(r.minutes),
        QString::number(r.number)));
    // Every seat of this machine where an administrator is logged on.
    for (const auto& [id, other] : sessions_) {
        if (other->administrator())
            signal(*other, u"TimeRequested"_s,
                   {QVariant::fromValue(r.number), r.seat, QVariant::fromValue(r.account),
                    r.logonId, QVariant::fromValue(r.minutes), r.reason});
    }
    return m.createReply(QVariant::fromValue(r.number));
}

QDBusMessage ControlService::request_work(const QDBusMessage& m, const Caller& caller) {
    if (m.member() == u"Requests") {
        QList<QVariantMap> rows;
        for (const TimeRequest& r : requests_.open_requests())
            rows << wire::request_row(r);
        return m.createReply(wire::rows_value(rows));
    }
    // Answer
    const qint64 number = m.arguments().value(0).toLongLong();
    const qint64 minutes = m.arguments().value(1).toLongLong();
    const std::optional<TimeRequest> open = requests_.open(number);
    if (!open)
        return refuse(m, caller, QString::fromLatin1(bus_error::Refused),
                      u"there is no open request %1: it was answered, or the logon that asked "
                      u"has ended"_s.arg(number));
    const TimeRequest& r = *open;
    if (minutes < 0 || minutes > r.minutes)
        return refuse(
            m, caller, QString::fromLatin1(bus_error::InvalidArgument),
            u"request %1 asks for %2: give 1 to %3, or refuse it"_s.arg(
                QString::number(number), minutes_text(r.minutes), QString::number(r.minutes)));
    LiveSession* asking = find(r.session);
    const Origin origin = origin_of(caller);
    qint64 timeLeft = read_number(settings_->value(key::user(r.account), val::timeleft));
    if (minutes > 0) {
        const auto done = grant(m, caller, r.account, minutes, origin);
        if (const QDBusMessage* error = std::get_if<QDBusMessage>(&done))
            return *error;
        timeLeft = std::get<Granted>(done).timeLeft;
    }
    requests_.close(number);
    save_requests();
    folder_log().note(
        *settings_, r.account,
        minutes > 0 ? u" %1 answered by %2 %3: %4 given: "_s.arg(request_words(r), origin.who,
                                                                 origin.how, minutes_text(minutes))
                    : u" %1 refused by %2 %3: "_s.arg(request_words(r), origin.who, origin.how));
    journal(u"request %1 of account %2 (%3) at %4 answered by %5 %6 (uid %7): %8"_s.arg(
        QString::number(number), QString::number(r.account), r.logonId, r.seat, origin.who,
        origin.how, QString::number(caller.uid),
        minutes > 0 ? minutes_text(minutes) + u" given"_s : u"refused"_s));
    if (asking)
        signal(*asking, u"RequestAnswered"_s,
               {QVariant::fromValue(number), QVariant::fromValue(r.minutes),
                QVariant::fromValue(minutes)});
    return m.createReply({r.seat, QVariant::fromValue(r.account), r.logonId,
                          QVariant::fromValue(minutes), QVariant::fromValue(timeLeft)});
}

} // namespace zc
