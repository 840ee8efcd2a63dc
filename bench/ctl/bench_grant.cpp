// What an administrator's grant costs over the bus at one seat, beside a
// bare call of the service (Accounts.Count) in pairs of the same run: the
// grant's round trip (Live.Grant, answered once the store holds the new
// time left), and the time until the session that counts the account has
// the new figure (its client's Tick). The service runs on the test
// fixture's private system bus (its own dbus-daemon, logind's mock and
// zorbel-controld as child processes); this process is root, and the
// counted session's client.
//
//   bench_grant [--benchmark_repetitions=N]

#include "service_fixture.h"
#include "store/store_values.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace zc;

namespace {

const QString kName = u"org.zorbel.Control1"_s;
const QString kPath = u"/org/zorbel/Control1"_s;

// The Tick signals this process gets as the session's client.
class Ticks : public QObject {
    Q_OBJECT
public:
    qint64 last = 0;
    quint64 count = 0;
public Q_SLOTS:
    void onTick(qlonglong minutes) {
        last = minutes;
        ++count;
    }
};

struct World {
    test::ServiceFixture fixture;
    Ticks ticks;
    int account = 0;

    QString start() {
        QString why;
        if (!fixture.start(&why))
            return why;
        // Long ticks: every Tick in a measurement is a grant's.
        fixture.tickMs = 600000;
        account = fixture.addAccount({{val::logid, u"bench"_s}, {val::timeleft, u"100000"_s}});
        if (!fixture.startService())
            return u"zorbel-controld did not start:\n"_s + fixture.journal();
        QDBusConnection::systemBus().connect(kName, kPath, u"org.zorbel.Control1.Session"_s,
                                             u"Tick"_s, &ticks, SLOT(onTick(qlonglong)));
        fixture.callSession(u"Attach"_s);
        const QDBusMessage logon =
            fixture.callSession(u"Logon"_s, {qlonglong(account), u"secret"_s});
        if (logon.type() != QDBusMessage::ReplyMessage || logon.arguments().value(0).toInt() != 0)
            return u"the logon failed: %1"_s.arg(logon.errorMessage());
        return {};
    }

    QDBusMessage call(const QString& iface, const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, iface, method);
        m.setArguments(args);
        return QDBusConnection::systemBus().call(m);
    }
};

World* world = nullptr;

double ms_since(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

void grant_beside_count(benchmark::State& state) {
    World& w = *world;
    double count = 0;
    double grant = 0;
    double tick = 0;
    qint64 minutes = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QDBusMessage c = w.call(u"org.zorbel.Control1.Accounts"_s, u"Count"_s, {});
        count += ms_since(t);
        if (c.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError("Count failed");
            break;
        }
        const quint64 before = w.ticks.count;
        t.restart();
        const QDBusMessage g = w.call(u"org.zorbel.Control1.Live"_s, u"Grant"_s,
                                      {u"bench"_s, QVariant::fromValue(minutes)});
        grant += ms_since(t);
        if (g.type() != QDBusMessage::ReplyMessage) {
            state.SkipWithError(qPrintable(g.errorMessage()));
            break;
        }
        // The client's Tick, sent before the grant's answer.
        while (w.ticks.count == before && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tick += ms_since(t);
        if (w.ticks.last != g.arguments().value(2).toLongLong()) {
            state.SkipWithError("the client was told another figure");
            break;
        }
        minutes = -minutes;
    }
    const double n = double(state.iterations());
    state.counters["count_ms"] = count / n;
    state.counters["grant_ms"] = grant / n;
    state.counters["grant_to_tick_ms"] = tick / n;
    state.counters["grant/count"] = count > 0 ? grant / count : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("ZC_SOURCE_DIR"))
        qputenv("ZC_SOURCE_DIR", ZC_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("ZC_BINARY_DIR"))
        qputenv("ZC_BINARY_DIR", ZC_BINARY_DIR);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    World w;
    if (const QString why = w.start(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_grant: %s\n", qPrintable(why));
        return 1;
    }
    world = &w;
    benchmark::RegisterBenchmark("grant_beside_count", grant_beside_count)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}

#include "bench_grant.moc"
