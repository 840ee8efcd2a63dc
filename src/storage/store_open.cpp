#include "store_open.h"

#include "modules/module_loader.h"
#include "pg_store_module.h"
#include "sqlite_store.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// Makes every missing level of dir, 0700. Empty when it is there, else why
// not.
QString makeFolder(const QString& dir) {
    QString at;
    for (const QString& part : dir.split(u'/', Qt::SkipEmptyParts)) {
        at += u'/' + part;
        const QByteArray native = QFile::encodeName(at);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return u"cannot create the folder %1: %2"_s.arg(
                at, QString::fromLocal8Bit(strerror(errno)));
    }
    return {};
}

// A function of the PostgreSQL store module, or nullptr with refusal set.
template <class Function>
Function pgStoreFunction(const char* module, const char* function, QString& refusal) {
    QString why;
    void* found = module_function(module, function, why);
    if (!found)
        refusal = u"The PostgreSQL store needs %1, which cannot be loaded (install the "
                  u"package zorbel-control-postgresql): %2"_s.arg(QString::fromLatin1(module), why);
    return reinterpret_cast<Function>(found);
}

} // namespace

bool is_server_store(const QString& name) {
    return name.startsWith(u"postgresql://"_s) || name.startsWith(u"postgres://"_s);
}

QString store_name_refusal(const QString& name, const char* pgModule) {
    QString refusal;
    if (is_server_store(name))
        if (auto refuse = pgStoreFunction<PgStoreRefusal>(pgModule, kPgStoreRefusal, refusal))
            refuse(name, refusal);
    return refusal;
}

QString seat_folder(const QString& seat) {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = qEnvironmentVariable("XDG_STATE_HOME");
        if (base.isEmpty() || !QDir::isAbsolutePath(base))
            base = QDir::homePath() + u"/.local/state"_s;
    }
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(seat, {}, "."));
    return QDir::cleanPath(base) + u"/zorbel-control/"_s + name;
}

QString store_lock_path(const QString& name, const QString& seat) {
    if (is_server_store(name))
        return seat_folder(seat) + u"/tarnvex.lock"_s;
    return name + u".lock"_s;
}

OpenedStore open_store(const QString& name, const QString& seat, const char* pgModule) {
    OpenedStore out;
    if (!is_server_store(name)) {
        auto opened = SqliteStoreBackend::open(name);
        out.store = std::move(opened.store);
        out.error = opened.error;
        out.canPass = opened.canPass;
        return out;
    }
    out.error = store_name_refusal(name, pgModule);
    if (!out.error.isEmpty())
        return out;
    const auto openPg = pgStoreFunction<PgStoreOpen>(pgModule, kPgStoreOpen, out.error);
    if (!openPg)
        return out;
    const QString folder = seat_folder(seat);
    const QString why = makeFolder(folder);
    if (!why.isEmpty()) {
        out.error = u"Cannot make the seat's local folder: %1"_s.arg(why);
        return out;
    }
    out.store.reset(openPg(name, folder, out.error, out.canPass));
    return out;
}

} // namespace zc

namespace zc {

CopyOutcome copy_store(const QString& source, const QString& target, const QString& seat) {
    auto refused = [](const QString& why) { return CopyOutcome{false, why}; };
    if (!is_server_store(source) && !QFile::exists(source))
        return refused(u"Nothing copied: there is no store file %1"_s.arg(source));
    OpenedStore from = open_store(source, seat);
    if (!from.store)
        return refused(u"Nothing copied: %1"_s.arg(from.error));
    OpenedStore to = open_store(target, seat);
    if (!to.store)
        return refused(u"Nothing copied: %1"_s.arg(to.error));
    const std::optional<StoreContents> contents = from.store->contents();
    if (!contents)
        return refused(
            u"Nothing copied: the store %1 cannot be read"_s.arg(from.store->location()));
    StoreBackend& out = *to.store;
    if (!out.begin())
        return refused(
            u"Nothing copied: the store %1 cannot start a transaction"_s.arg(out.location()));
    const std::optional<StoreContents> there = out.contents();
    if (!there || !there->keys.isEmpty()) {
        out.rollback();
        return refused(there
                           ? u"Nothing copied: the store %1 holds keys already; copy into an "
                             "empty store"_s.arg(out.location())
                           : u"Nothing copied: the store %1 cannot be read"_s.arg(out.location()));
    }
    if (!out.add(*contents)) {
        out.rollback();
        return refused(
            u"Nothing copied: the store %1 did not take the keys and values"_s.arg(out.location()));
    }
    if (!out.commit())
        return refused(u"Nothing copied: the store %1 cannot save the copy"_s.arg(out.location()));
    return {true, u"Copied %1 keys and %2 values from %3 to %4."_s.arg(contents->keys.size())
                      .arg(contents->values.size())
                      .arg(from.store->location(), out.location())};
}

} // namespace zc
