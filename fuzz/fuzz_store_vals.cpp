// Values another program wrote into the store: a row of vals of any type,
// any storage class and any length, NULs anywhere, written with sqlite3
// directly, then read through SettingsStore. Every read gives a field of
// exactly 100 characters (the stored bytes and spaces after them, or only
// spaces when there are more than 100 bytes), and a cleaned value holds no
// NUL. Key rows with any names below the product key go in too: the highest
// account key and the count of accounts must match what the rows say.
//
// Input, one item a line:
//   the key: "P" the product key, a number n the key of account n, anything
//            else a key of that name below the product key
//   the value's name
//   how the data is stored: B blob, T text, I integer, R real, N no row
//   the type column: a whole number, or any text
//   names of keys to make below the product key, separated by spaces; one
//            that starts with "~" is made with the product key in small
//            letters
//   the data: the rest of the input, line breaks included

#include "fuzz_check.h"
#include "rules/number.h"
#include "storage/sqlite_store.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "store/users_count.h"

#include <QByteArray>
#include <QDir>
#include <QList>

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kRoot = u"HKEY_LOCAL_MACHINE"_s;

struct Store {
    QString folder;
    std::unique_ptr<zc::SqliteStoreBackend> backend;
    std::unique_ptr<zc::SettingsStore> settings;
    sqlite3* raw = nullptr;
    sqlite3_stmt* insertValue = nullptr;
    sqlite3_stmt* insertKey = nullptr;
};

Store& store() {
    static Store* s = [] {
        auto* out = new Store;
        QByteArray folder = QDir::tempPath().toUtf8() + "/zc-fuzz-store.XXXXXX";
        FUZZ_CHECK(::mkdtemp(folder.data()));
        out->folder = QString::fromUtf8(folder);
        const QString path = out->folder + u"/store.db"_s;
        auto opened = zc::SqliteStoreBackend::open(path);
        FUZZ_CHECK(opened.store);
        out->backend = std::move(opened.store);
        out->settings = std::make_unique<zc::SettingsStore>(*out->backend);
        // The other program: its own connection, with no wait for the disk.
        FUZZ_CHECK(sqlite3_open_v2(path.toUtf8().constData(), &out->raw, SQLITE_OPEN_READWRITE,
                                   nullptr) == SQLITE_OK);
        sqlite3_exec(out->raw, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        FUZZ_CHECK(sqlite3_prepare_v2(out->raw,
                                      "INSERT OR REPLACE INTO vals (path, name, type, data)"
                                      " VALUES (?1, ?2, ?3, ?4)",
                                      -1, &out->insertValue, nullptr) == SQLITE_OK);
        FUZZ_CHECK(sqlite3_prepare_v2(out->raw, "INSERT OR IGNORE INTO keys (path) VALUES (?1)", -1,
                                      &out->insertKey, nullptr) == SQLITE_OK);
        std::atexit([] {
            Store& s = store();
            sqlite3_finalize(s.insertValue);
            sqlite3_finalize(s.insertKey);
            sqlite3_close(s.raw);
            s.settings.reset();
            s.backend.reset();
            QDir(s.folder).removeRecursively();
        });
        return out;
    }();
    return *s;
}

// The full path of a key as the store names it: below the root, without
// trailing backslashes.
QString full_path(QString keyPath) {
    while (keyPath.endsWith(u'\\'))
        keyPath.chop(1);
    return keyPath.isEmpty() ? kRoot : kRoot + u'\\' + keyPath;
}

void bind_text(sqlite3_stmt* s, int index, const QByteArray& bytes) {
    sqlite3_bind_text(s, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

bool insert_key(Store& s, const QString& fullPath) {
    bind_text(s.insertKey, 1, fullPath.toUtf8());
    const bool ok = sqlite3_step(s.insertKey) == SQLITE_DONE;
    sqlite3_reset(s.insertKey);
    return ok;
}

// A key name written as plain decimal digits without a leading zero, within
// 64 bits, as an account number; 0 for any other name.
qint64 account_number(const QString& name) {
    if (name.isEmpty() || name[0] == u'0')
        return 0;
    for (const QChar c : name)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const qint64 n = name.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    QList<QByteArray> lines =
        QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)).split('\n');
    if (lines.size() < 6)
        return 0;
    const QByteArray data = lines.mid(5).join('\n');
    const QString selector = QString::fromUtf8(lines[0]);
    const QString name = QString::fromUtf8(lines[1]);
    const char kind = lines[2].isEmpty() ? 'N' : lines[2][0];
    const QByteArray type = lines[3];

    QString keyPath;
    if (selector == u"P"_s)
        keyPath = zc::key::ProductKey;
    else if (const qint64 n = account_number(selector); n > 0)
        keyPath = zc::key::user(n);
    else
        keyPath = zc::key::ProductKey + u'\\' + selector;

    Store& s = store();
    sqlite3_exec(s.raw, "DELETE FROM vals; DELETE FROM keys", nullptr, nullptr, nullptr);

    // The keys, and the highest account key they give.
    const QString lowerProduct = full_path(zc::key::ProductKey).toLower();
    qint64 highest = 0;
    for (const QByteArray& word : lines[4].split(' ')) {
        if (word.isEmpty())
            continue;
        const bool lower = word.startsWith('~');
        const QString sub = QString::fromUtf8(lower ? word.sliced(1) : word);
        const QString path = (lower ? lowerProduct : full_path(zc::key::ProductKey)) + u'\\' + sub;
        if (insert_key(s, path))
            highest = std::max(highest, account_number(sub));
    }

    // The row, and the bytes it holds as far as they can be told here.
    std::optional<QByteArray> stored;
    bool known = true;
    if (kind == 'B' || kind == 'T' || kind == 'I' || kind == 'R') {
        sqlite3_stmt* v = s.insertValue;
        bind_text(v, 1, full_path(keyPath).toUtf8());
        bind_text(v, 2, name.toUtf8());
        bool isNumber = false;
        const qlonglong typeNumber = type.toLongLong(&isNumber);
        if (isNumber)
            sqlite3_bind_int64(v, 3, typeNumber);
        else
            bind_text(v, 3, type);
        QByteArray expected = data;
        switch (kind) {
        case 'B':
            sqlite3_bind_blob(v, 4, data.constData(), int(data.size()), SQLITE_TRANSIENT);
            break;
        case 'T':
            bind_text(v, 4, data);
            break;
        case 'I': {
            const qint64 number = zc::read_number(QString::fromLatin1(data.left(40)));
            sqlite3_bind_int64(v, 4, number);
            expected = QByteArray::number(number);
            break;
        }
        default:
            sqlite3_bind_double(v, 4, std::strtod(data.left(40).constData(), nullptr));
            known = false;
            break;
        }
        if (sqlite3_step(v) == SQLITE_DONE)
            stored = expected;
        else
            known = true; // refused (a NaN is no value): no row
        sqlite3_reset(v);
        sqlite3_clear_bindings(v);
    }

    const zc::SettingsStore& settings = *s.settings;
    const QString field = settings.reg_get_string(zc::HKEY_LOCAL_MACHINE, keyPath, name);
    FUZZ_CHECK(field.size() == zc::kFieldSize);
    if (known) {
        QString expected(zc::kFieldSize, u' ');
        if (stored && stored->size() <= zc::kFieldSize)
            expected.replace(0, stored->size(), QString::fromLatin1(*stored));
        FUZZ_CHECK(field == expected);
    }
    const QString value = settings.value(keyPath, name);
    FUZZ_CHECK(!value.contains(QChar(u'\0')));
    FUZZ_CHECK(value == zc::strip_nul(field));

    FUZZ_CHECK(settings.highest_subkey(zc::key::ProductKey) == highest);
    const QString count = zc::read_users_count(settings);
    const QString number = settings.value(zc::key::ProductKey, zc::val::Number).trimmed();
    if (number.isEmpty()) {
        FUZZ_CHECK(count.isEmpty());
    } else {
        const qint64 bound = std::min(highest, zc::kMaxAccounts);
        // A text that is no count ("abc", "-5") counts the account keys.
        const qint64 read = zc::read_number(number);
        const bool notACount = read < 0 || !number.front().isDigit();
        FUZZ_CHECK(count ==
                   QString::number(notACount ? bound : std::clamp<qint64>(read, 0, bound)));
    }
    return 0;
}
