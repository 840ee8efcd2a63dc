// A seat without windows, for the tests of seats sharing a store: the
// session's store work (SeatSession) over a real store and a fake clock,
// driven by one command a line on stdin, each answered by one line on
// stdout.
//   logon N PASSWORD  LoggedOn COUNTDOWN | InUse SEAT | Unreachable | ...
//   tick              one tick: Held|Away|Lost|GraceOver COUNTDOWN, or
//                     TimedOut at zero (the session closed)
//   renew             the renewal timer: Held|Away|Lost|GraceOver, or Idle
//                     after the session
//   advance S         the fake clock S seconds on: Advanced
//   close             closetime: Closed
//   kept              the kept count of the session's account, or none
// Usage: seat_driver STORE SEAT
#include "control/seat_session.h"
#include "rules/number.h"
#include "state/app_state.h"
#include "storage/store_open.h"
#include "store/settings_store.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;
using zc::LogonResult;
using zc::SeatSession;

namespace {

QString hold_name(SeatSession::Hold hold) {
    switch (hold) {
    case SeatSession::Hold::Held:
        return u"Held"_s;
    case SeatSession::Hold::Away:
        return u"Away"_s;
    case SeatSession::Hold::Lost:
        return u"Lost"_s;
    case SeatSession::Hold::GraceOver:
        return u"GraceOver"_s;
    }
    return {};
}

QString logon_name(LogonResult logon) {
    switch (logon) {
    case LogonResult::LoggedOn:
        return u"LoggedOn"_s;
    case LogonResult::WrongPassword:
        return u"WrongPassword"_s;
    case LogonResult::Expired:
        return u"Expired"_s;
    case LogonResult::UsedUp:
        return u"UsedUp"_s;
    case LogonResult::InUse:
        return u"InUse"_s;
    case LogonResult::Unreachable:
        return u"Unreachable"_s;
    case LogonResult::Locked:
        return u"Locked"_s;
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: seat_driver STORE SEAT\n", stderr);
        return 2;
    }
    const QString seat = QString::fromLocal8Bit(argv[2]);
    zc::OpenedStore opened = zc::open_store(QString::fromLocal8Bit(argv[1]), seat);
    if (!opened.store) {
        std::fprintf(stderr, "seat_driver: %s\n", qPrintable(opened.error));
        return 1;
    }
    zc::SettingsStore store(*opened.store);
    zc::FakeClock clock;
    zc::AppState state;
    state.services.store = &store;
    state.services.clock = &clock;
    state.seat = seat;
    SeatSession session(state);
    // The renewal timer is driven by the commands.
    session.renewal().setInterval(24 * 3600 * 1000);
    zc::SessionState& s = state.session;

    QTextStream in(stdin);
    QTextStream out(stdout);
    out << "Ready" << Qt::endl;
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        QString answer;
        if (command == u"logon") {
            s.session_user = words.value(1);
            const SeatSession::LogonOutcome outcome =
                session.log_on(zc::read_number(words.value(1)), words.value(2));
            answer = logon_name(outcome.result);
            if (outcome.result == LogonResult::LoggedOn)
                answer += u' ' + s.countdown;
            else if (outcome.result == LogonResult::InUse)
                answer += u' ' + outcome.seat;
        } else if (command == u"tick") {
            clock.advance(SeatSession::kTickMs / 1000);
            session.adopt_stored_timeleft();
            if (zc::read_number(s.countdown) == 0) {
                session.close();
                answer = u"TimedOut"_s;
            } else {
                answer = hold_name(session.count_minute()) + u' ' + s.countdown;
            }
        } else if (command == u"renew") {
            const bool holding = session.holding();
            const SeatSession::Hold hold = session.renewal_Timer();
            answer = holding ? hold_name(hold) : u"Idle"_s;
        } else if (command == u"advance") {
            clock.advance(words.value(1).toLongLong());
            answer = u"Advanced"_s;
        } else if (command == u"close") {
            session.close();
            answer = u"Closed"_s;
        } else if (command == u"kept") {
            answer =
                session.unsaved().timeleft(zc::read_number(s.session_user)).value_or(u"none"_s);
        } else {
            answer = u"Unknown "_s + command;
        }
        out << answer << Qt::endl;
    }
    return 0;
}
