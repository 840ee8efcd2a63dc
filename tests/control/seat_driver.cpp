// A seat without windows, for the tests of seats sharing a store: the
// session's store work (SeatSession) over a real store and a fake clock,
// driven by one command a line on stdin, each answered by one line on
// stdout. The commands are read from the event loop, as a seat's timers
// and windows are served, so that each answer shows the loop still turns.
//   logon N PASSWORD  LoggedOn COUNTDOWN | InUse SEAT | Unreachable | ...
//   tick              one tick: Held|Away|Lost|GraceOver COUNTDOWN, or
//                     TimedOut at zero (the session closed)
//   renew             the renewal timer: Held|Away|Lost|GraceOver, or Idle
//                     after the session
//   grace             the grace timer: Held|Away|GraceOver, or Idle after
//                     the session
//   settle            the renewal timer again, with a short real pause
//                     between, until nothing is kept and every lease is
//                     released (for a server that is back): the kept count
//                     then, none when all went
//   loop              answered from the event loop's next turn: Looped
//   advance S         the fake clock S seconds on: Advanced
//   close             closetime: Closed
//   kept              the kept count of the session's account, or none
// Usage: seat_driver STORE SEAT
//
// With a third argument "runner", the seat is the program on its own
// instead: its session authority (the engine over SeatSession, with the
// room's news), and what it tells comes as it comes, each on a line of its
// own that begins with "! ": "! tick N", "! warning", "! timedout ACTION",
// "! message TEXT". Its commands:
//   logon N PASSWORD  LoggedOn COUNTDOWN (the count started) | InUse SEAT | ...
//   tick              the countdown timer's handler: Counted COUNTDOWN, or
//                     TimedOut when the session ended
//   renew             the renewal timer: Held|Away|Lost|GraceOver, or Idle
//   countdown         the countdown as it stands
//   close             the end of the count: Closed
//   loop              as above
#include "control/local_authority.h"
#include "control/seat_session.h"
#include "rules/number.h"
#include "state/app_state.h"
#include "storage/store_open.h"
#include "store/settings_store.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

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
    const bool runner = argc == 4 && std::strcmp(argv[3], "runner") == 0;
    if (argc != 3 && !runner) {
        std::fputs("usage: seat_driver STORE SEAT [runner]\n", stderr);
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
    zc::FakePower power;
    zc::AppState state;
    state.services.power = &power;
    state.services.store = &store;
    state.services.clock = &clock;
    state.seat = seat;
    SeatSession session(state);
    // The renewal timer is driven by the commands.
    session.renewal().setInterval(24 * 3600 * 1000);
    zc::SessionState& s = state.session;

    QTextStream out(stdout);
    std::unique_ptr<zc::LocalSessionAuthority> authority;
    if (runner) {
        authority = std::make_unique<zc::LocalSessionAuthority>(state);
        zc::SessionEngine& engine = authority->engine();
        engine.seat().renewal().setInterval(24 * 3600 * 1000);
        engine.tick_timer().setInterval(24 * 3600 * 1000);
        auto tell = [&out](const QString& line) { out << "! " << line << Qt::endl; };
        QObject::connect(authority.get(), &zc::SessionAuthority::tick,
                         [tell](qint64 n) { tell(u"tick "_s + QString::number(n)); });
        QObject::connect(authority.get(), &zc::SessionAuthority::warning,
                         [tell](const QString&) { tell(u"warning"_s); });
        QObject::connect(authority.get(), &zc::SessionAuthority::timedOut,
                         [tell, &authority](const QString& action, const QString&) {
                             tell(u"timedout "_s + action);
                             authority->timeOutShown();
                         });
        QObject::connect(authority.get(), &zc::SessionAuthority::message,
                         [tell](const QString& text) { tell(u"message "_s + text); });
    }
    auto runnerLine = [&](const QString& line) -> QString {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        zc::SessionEngine& engine = authority->engine();
        if (command == u"logon") {
            const zc::Reply<zc::LogonAnswer> answer =
                authority->logOn(zc::read_number(words.value(1)), words.value(2));
            QString text = logon_name(answer->result);
            if (answer->result == LogonResult::LoggedOn) {
                authority->startCounting();
                text += u' ' + s.countdown;
            } else if (answer->result == LogonResult::InUse) {
                text += u' ' + answer->where;
            }
            return text;
        }
        if (command == u"tick") {
            clock.advance(SeatSession::kTickMs / 1000);
            engine.tick_Timer();
            return engine.loggedOn() ? u"Counted "_s + s.countdown : u"TimedOut"_s;
        }
        if (command == u"renew") {
            const bool holding = engine.seat().holding();
            const SeatSession::Hold hold = engine.seat().renewal_Timer();
            return holding ? hold_name(hold) : u"Idle"_s;
        }
        if (command == u"countdown")
            return s.countdown;
        if (command == u"close") {
            authority->endCount();
            return u"Closed"_s;
        }
        return u"Unknown "_s + command;
    };
    auto answerLine = [&](const QString& line) -> QString {
        if (runner)
            return runnerLine(line);
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        const QString command = words.value(0);
        if (command == u"logon") {
            s.session_user = words.value(1);
            const SeatSession::LogonOutcome outcome =
                session.log_on(zc::read_number(words.value(1)), words.value(2));
            QString answer = logon_name(outcome.result);
            if (outcome.result == LogonResult::LoggedOn)
                answer += u' ' + s.countdown;
            else if (outcome.result == LogonResult::InUse)
                answer += u' ' + outcome.seat;
            return answer;
        }
        if (command == u"tick") {
            clock.advance(SeatSession::kTickMs / 1000);
            session.adopt_stored_timeleft();
            if (zc::read_number(s.countdown) == 0) {
                session.close();
                return u"TimedOut"_s;
            }
            return hold_name(session.count_minute()) + u' ' + s.countdown;
        }
        if (command == u"renew") {
            const bool holding = session.holding();
            const SeatSession::Hold hold = session.renewal_Timer();
            return holding ? hold_name(hold) : u"Idle"_s;
        }
        if (command == u"grace") {
            const bool holding = session.holding();
            const SeatSession::Hold hold = session.grace_Timer();
            return holding ? hold_name(hold) : u"Idle"_s;
        }
        if (command == u"settle") {
            const auto unsettled = [&] {
                return session.unsaved().timeleft(zc::read_number(s.session_user)) ||
                       (!session.holding() && session.renewal().isActive());
            };
            for (int i = 0; i < 200 && unsettled(); ++i) {
                session.renewal_Timer();
                if (unsettled())
                    QThread::msleep(50);
            }
            const auto kept = [&] {
                return session.unsaved().timeleft(zc::read_number(s.session_user));
            };
            return kept().value_or(u"none"_s);
        }
        if (command == u"advance") {
            clock.advance(words.value(1).toLongLong());
            return u"Advanced"_s;
        }
        if (command == u"close") {
            session.close();
            return u"Closed"_s;
        }
        if (command == u"kept")
            return session.unsaved().timeleft(zc::read_number(s.session_user)).value_or(u"none"_s);
        return u"Unknown "_s + command;
    };
    // stdin is read as it comes; a line at a time is answered.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, qsizetype(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            if (line.trimmed() == u"loop")
                QTimer::singleShot(0, &input, [&out] { out << "Looped" << Qt::endl; });
            else
                out << answerLine(line) << Qt::endl;
        }
    });
    out << "Ready" << Qt::endl;
    return QCoreApplication::exec();
}
