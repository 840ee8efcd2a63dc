#include "support/test_store.h"

#include "rules/number.h"
#include "rules/password.h"
#include "rules/periods.h"
#include "storage/pg_store.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace zc::test {

TempStore::TempStore(Backend kind_)
    : kind(kind_) {
    // path holds a connection URI for Postgres and a file name for the other kinds. It is set once
    // here, so each reopen() returns to the same data.
    if (kind == Backend::Postgres) {
        database = std::make_unique<PgTestDatabase>();
        path = database->uri();
    } else {
        path = dir.filePath(u"store.db"_s);
    }
    reopen();
}

TempStore::~TempStore() {
    // The connection goes before its database.
    store.reset();
    backend.reset();
}

void TempStore::reopen() {
    store.reset();
    backend.reset();
    QString error;
    if (kind == Backend::Postgres) {
        auto opened = PgStoreBackend::open(path, dir.path());
        backend = std::move(opened.store);
        error = opened.error;
    } else {
        auto opened = SqliteStoreBackend::open(path);
        backend = std::move(opened.store);
        error = opened.error;
    }
    if (!backend)
        qFatal("cannot open the test store: %s", qPrintable(error));
    store = std::make_unique<SettingsStore>(*backend);
}

FakeApp::FakeApp(Backend kind)
    : temp(kind) {
    app.services.store = temp.store.get();
    app.services.clock = &clock;
    app.services.messages = &messages;
    app.services.files = &files;
    app.services.sound = &sound;
    app.services.editor = &editor;
    app.services.power = &power;
    app.services.keyLock = &keyLock;
    app.services.windows = &windows;
    app.services.autostart = &autostart;
    app.services.log = &log;
    app.services.admin = &admin;
    app.services.authority = &authority;
    admin.follow(authority);
}

void FakeApp::setGlobal(const QString& name, const QString& text) {
    store().reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    store().put(key::ProductKey, name, text);
}

void FakeApp::writeFirstRunValues() {
    store().reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    // Values are put one at a time in list order, so "autorun" is written first.
    for (const NamedText& v : first_run_values())
        store().put(key::ProductKey, v.name, v.value);
}

// Starts from a complete default record, lays the caller's values over it and stores the result
// under the next account number, which it returns.
int FakeApp::addAccount(const QList<QPair<QString, QString>>& values) {
    // Hashing at the full count costs a fifth of a second; tests use a small
    // count, which the record carries.
    static const QString kPassword = hash_password(u"secret"_s, 1000);
    QList<QPair<QString, QString>> record{
        {val::Real_name, u"Fred Bloggs"_s},
        {val::logid, u"fred"_s},
        {val::winid, QString()},
        {val::rights, u"0"_s},
        {val::password, kPassword},
        {val::timelimit, u"30"_s},
        {val::timeleft, u"30"_s},
        {val::Notes, QString()},
        {val::lonoff, u"0"_s},
        {val::lname, QString()},
        {val::apps, u"0"_s},
        {val::clogs, u"0"_s},
        {val::ckmessage, u"0"_s},
        {val::dmessage, QString()},
        {val::wavof, u"0"_s},
        {val::wavfilename, QString()},
        {val::used, u"0"_s},
        {val::lastres, date_text(clock.today())},
    };
    for (const auto& [name, text] : values) {
        bool replaced = false;
        // Names match regardless of case, and the record's own spelling is kept. A name given
        // twice ends with its last text, and one without a default is appended.
        for (auto& entry : record)
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
                entry.second = text;
                replaced = true;
            }
        if (!replaced)
            record.append({name, text});
    }
    store().reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    const QString count =
        strip_nul(store().reg_get_string(HKEY_LOCAL_MACHINE, key::ProductKey, val::Number))
            .trimmed();
    // The stored count doubles as the highest account number: with "2" stored, the new account is
    // 3, Number becomes "3" and the record goes under key::user(3).
    const int n = int(read_number(count)) + 1;
    store().put(key::ProductKey, val::Number, QString::number(n));
    store().reg_make_key(key::user(n), HKEY_LOCAL_MACHINE);
    for (const auto& [name, text] : record)
        store().put(key::user(n), name, text);
    return n;
}

QStringList store_lines(StoreBackend& backend) {
    const std::optional<StoreContents> all = backend.contents();
    if (!all)
        return {QStringLiteral("(unreadable)")};
    QStringList lines = all->keys;
    for (const StoreContents::Value& v : all->values)
        lines << v.keyPath + QStringLiteral(" | ") + v.name + QStringLiteral(" = ") +
                     QString::fromLatin1(v.data.toHex());
    lines.sort();
    return lines;
}

} // namespace zc::test
