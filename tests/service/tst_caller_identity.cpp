// Who calls the service: the bus's credentials, logind's session of the
// process, and the process held by its process file descriptor while logind
// is asked, so that a pid taken by another process on the way never lends
// that process's session.

#include "service/caller_identity.h"

#include <QProcess>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

const QString kName = u":1.42"_s;
constexpr quint32 kPid = 4242;

// A process of the fake: gone once the shared flag says so.
class FakeProcess final : public ProcessHandle {
public:
    explicit FakeProcess(std::shared_ptr<bool> gone)
        : gone_(std::move(gone)) {}
    bool exited() const override { return *gone_; }

private:
    std::shared_ptr<bool> gone_;
};

LogindSession session(const QString& id) {
    LogindSession s;
    s.id = id;
    s.seat = u"seat0"_s;
    s.user = u"tester"_s;
    return s;
}

// One connection kName of uid 1000 and pid kPid, logind's sessions by pid,
// and what happens while logind is asked.
class FakeSource final : public IdentitySource {
public:
    bool busAnswers = true;
    bool processFd = false;      // the bus hands over the process's fd
    bool goneBeforeOpen = false; // no process has the pid by the time it is opened
    std::shared_ptr<bool> gone = std::make_shared<bool>(false);
    QHash<quint32, LogindSession> sessions{{kPid, session(u"c1"_s)}};
    std::function<void()> whileLogindAnswers;
    int credentialCalls = 0;
    int opens = 0;
    int logindCalls = 0;

    std::optional<Credentials> credentials(const QString& name) override {
        ++credentialCalls;
        if (!busAnswers || name != kName)
            return std::nullopt;
        Credentials c;
        c.uid = 1000;
        c.pid = kPid;
        if (processFd)
            c.process = std::make_unique<FakeProcess>(gone);
        return c;
    }
    std::unique_ptr<ProcessHandle> openProcess(quint32 pid) override {
        ++opens;
        if (pid != kPid || goneBeforeOpen || *gone)
            return nullptr;
        return std::make_unique<FakeProcess>(gone);
    }
    std::optional<LogindSession> sessionOfPid(quint32 pid) override {
        ++logindCalls;
        if (whileLogindAnswers)
            whileLogindAnswers();
        const auto it = sessions.constFind(pid);
        return it == sessions.cend() ? std::nullopt : std::optional(*it);
    }
};

enum class Event {
    None,
    // The process exits while logind answers, and an administrator's process
    // in session a9 takes its pid: logind names a9.
    ExitsWhileLogindAnswers,
    // The process has gone, and its pid with it, before it could be held.
    GoneBeforeOpen,
    // It has gone, and its pid belongs to a process in a9, before the call.
    GoneBeforeTheCall,
    NoSession,
    BusSilent,
};

} // namespace

Q_DECLARE_METATYPE(Event)

class tst_caller_identity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identify_data();
    void identify();
    void a_lookup_that_failed_is_made_again();
    void a_caller_is_forgotten_with_its_connection_and_its_session();
    void a_pidfd_turns_readable_when_its_process_exits();
};

void tst_caller_identity::identify_data() {
    QTest::addColumn<bool>("processFd");
    QTest::addColumn<Event>("event");
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<QString>("session"); // "" none
    QTest::addColumn<bool>("kept");

    for (const bool fd : {false, true}) {
        const char* path = fd ? "process fd: " : "pid: ";
        QTest::addRow("%srunning, in its session", path)
            << fd << Event::None << 1000u << u"c1"_s << true;
        QTest::addRow("%sexits while logind answers", path)
            << fd << Event::ExitsWhileLogindAnswers << 1000u << QString() << false;
        QTest::addRow("%sin no session", path)
            << fd << Event::NoSession << 1000u << QString() << false;
    }
    QTest::newRow("pid: gone before it is held")
        << false << Event::GoneBeforeOpen << 1000u << QString() << false;
    // Only the bus's handle, taken when the connection was made, tells the
    // process that made it from one that took its pid later.
    QTest::newRow("process fd: gone before the call, its pid taken")
        << true << Event::GoneBeforeTheCall << 1000u << QString() << false;
    QTest::newRow("the bus cannot say")
        << false << Event::BusSilent << quint32(-1) << QString() << false;
}

void tst_caller_identity::identify() {
    QFETCH(bool, processFd);
    QFETCH(Event, event);
    QFETCH(quint32, uid);
    QFETCH(QString, session);
    QFETCH(bool, kept);

    FakeSource source;
    source.processFd = processFd;
    switch (event) {
    case Event::None:
        break;
    case Event::ExitsWhileLogindAnswers:
        source.whileLogindAnswers = [&source] {
            *source.gone = true;
            source.sessions.insert(kPid, ::session(u"a9"_s));
        };
        break;
    case Event::GoneBeforeOpen:
        source.goneBeforeOpen = true;
        break;
    case Event::GoneBeforeTheCall:
        *source.gone = true;
        source.sessions.insert(kPid, ::session(u"a9"_s));
        break;
    case Event::NoSession:
        source.sessions.clear();
        break;
    case Event::BusSilent:
        source.busAnswers = false;
        break;
    }
    CallerIdentity callers(source);
    const Caller c = callers.identify(kName);
    QCOMPARE(c.uid, uid);
    QCOMPARE(c.session ? c.session->id : QString(), session);
    QCOMPARE(c.local(), !session.isEmpty());
    // The bus's own handle on the process needs none of ours.
    if (processFd)
        QCOMPARE(source.opens, 0);
    if (event == Event::GoneBeforeOpen)
        QCOMPARE(source.logindCalls, 0);

    callers.identify(kName);
    QCOMPARE(source.credentialCalls, kept ? 1 : 2);
}

void tst_caller_identity::a_lookup_that_failed_is_made_again() {
    FakeSource source;
    source.sessions.clear();
    CallerIdentity callers(source);
    QVERIFY(!callers.identify(kName).session);
    // logind knows the session now: the next call finds it and keeps it.
    source.sessions.insert(kPid, session(u"c1"_s));
    QCOMPARE(callers.identify(kName).session->id, u"c1"_s);
    QCOMPARE(callers.identify(kName).session->id, u"c1"_s);
    QCOMPARE(source.logindCalls, 2);
}

void tst_caller_identity::a_caller_is_forgotten_with_its_connection_and_its_session() {
    FakeSource source;
    CallerIdentity callers(source);
    callers.identify(kName);
    callers.forgetSession(u"c2"_s);
    callers.identify(kName);
    QCOMPARE(source.credentialCalls, 1);
    callers.forgetSession(u"c1"_s);
    callers.identify(kName);
    QCOMPARE(source.credentialCalls, 2);
    callers.forget(kName);
    callers.identify(kName);
    QCOMPARE(source.credentialCalls, 3);
}

void tst_caller_identity::a_pidfd_turns_readable_when_its_process_exits() {
    QProcess child;
    child.start(u"sleep"_s, {u"60"_s});
    QVERIFY(child.waitForStarted());
    const std::unique_ptr<ProcessHandle> held = open_process(quint32(child.processId()));
    QVERIFY(held);
    QVERIFY(!held->exited());
    child.kill();
    QVERIFY(child.waitForFinished());
    // Reaped, its pid free for another process: the handle still names the
    // one that exited.
    QVERIFY(held->exited());
    QVERIFY(!open_process(0));
}

QTEST_GUILESS_MAIN(tst_caller_identity)
#include "tst_caller_identity.moc"
