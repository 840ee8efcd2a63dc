// Deletes one account from a store, for the crash test, which kills this
// process part way.
//
//   deletion_crash_helper STORE ACCOUNT EVERY step|run
//
// Every EVERY store operations (reads and writes), and just before and after
// the commit, a line goes to stdout ("op K", "commit", "committed"). In step
// mode the helper then waits for a line on stdin before it goes on, so the
// test can kill it at a known point; in run mode it does not wait. "deleted"
// follows when the deletion is complete.

#include "accounts/account_engine.h"
#include "state/app_state.h"
#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "support/fakes.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace zc;

namespace {

class ProgressBackend final : public StoreBackend {
public:
    ProgressBackend(StoreBackend& inner, int every, bool step)
        : inner_(inner)
        , every_(every)
        , step_(step) {}

    std::optional<QByteArray> read(const QString& k, const QString& n) override {
        tick();
        return inner_.read(k, n);
    }
    bool write(const QString& k, const QString& n, const QByteArray& d) override {
        tick();
        return inner_.write(k, n, d);
    }
    // One operation a value, as when they were written one by one, and the
    // keys passed on one at a time, so that the progress lines fall between
    // them: the caller's transaction holds them together.
    bool writeKeys(const QList<KeyValues>& keys) override {
        for (const KeyValues& key : keys) {
            for (qsizetype i = 0; i < key.values.size(); ++i)
                tick();
            if (!inner_.writeKeys({key}))
                return false;
        }
        return true;
    }
    QList<Stored> readKey(const QString& k) override {
        tick();
        return inner_.readKey(k);
    }
    QList<Stored> readBelow(const QString& k, const QStringList& n) override {
        tick();
        return inner_.readBelow(k, n);
    }
    bool makeKey(const QString& k) override { return inner_.makeKey(k); }
    bool keyExists(const QString& k) override { return inner_.keyExists(k); }
    qint64 highestSubkey(const QString& k) override { return inner_.highestSubkey(k); }
    bool begin() override { return inner_.begin(); }
    bool commit() override {
        mark("commit");
        const bool ok = inner_.commit();
        mark("committed");
        return ok;
    }
    void rollback() override { inner_.rollback(); }
    QString location() const override { return inner_.location(); }

private:
    void tick() {
        if (++ops_ % every_ == 0)
            mark(QByteArray("op " + QByteArray::number(ops_)).constData());
    }
    void mark(const char* what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
        if (step_) {
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                std::exit(3);
        }
    }

    StoreBackend& inner_;
    const int every_;
    const bool step_;
    long ops_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s STORE ACCOUNT EVERY step|run\n", argv[0]);
        return 2;
    }
    auto opened = SqliteStoreBackend::open(QString::fromLocal8Bit(argv[1]));
    if (!opened.store) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error));
        return 2;
    }
    ProgressBackend progress(*opened.store, std::atoi(argv[3]), qstrcmp(argv[4], "step") == 0);
    SettingsStore store(progress);
    AppState app;
    app.services.store = &store;
    AccountEngine engine(app);
    const bool deleted = bool(engine.remove(new_change_id(), std::atoi(argv[2]), 0));
    std::printf("%s\n", deleted ? "deleted" : "not deleted");
    return deleted ? 0 : 1;
}
