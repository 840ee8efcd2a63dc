#include "store_writer.h"

#include "storage/store_backend.h"
#include "store/settings_store.h"
#include "store/store_values.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

const QString kRoot = u"HKEY_LOCAL_MACHINE"_s;

// Where a key lies among the store's keys.
enum class Level { Above, Product, Account };

// The levels of the product key, from the root down, folded.
const QStringList& product_levels() {
    static const QStringList levels = [] {
        QStringList out;
        for (const QString& level : QString(kRoot + u'\\' + key::ProductKey).split(u'\\'))
            out.append(fold_case(level));
        return out;
    }();
    return levels;
}

QSet<QString> folded(const QStringList& names) {
    QSet<QString> out;
    for (const QString& name : names)
        out.insert(fold_case(name));
    return out;
}

const QSet<QString>& names_of(Level level) {
    static const QSet<QString> global = folded(global_values());
    static const QSet<QString> account = folded(user_values());
    return level == Level::Product ? global : account;
}

// A key or name as a message gives it, on one line: what cannot be printed
// as \uXXXX, and a long one cut short, with its length.
QString shown(const QString& text) {
    constexpr qsizetype kLongest = 80;
    QString out;
    for (qsizetype i = 0; i < std::min(text.size(), kLongest); ++i) {
        const QChar c = text[i];
        if (c.isPrint())
            out += c;
        else
            out += u"\\u%1"_s.arg(uint(c.unicode()), 4, 16, QChar(u'0'));
    }
    if (text.size() > kLongest)
        out += u"... (%1 characters)"_s.arg(text.size());
    return out;
}

// An account's number as its key's last level names it: decimal digits
// without a leading zero, within 64 bits.
bool is_account_number(const QString& level) {
    if (level.isEmpty() || level.front() == u'0')
        return false;
    if (!std::all_of(level.cbegin(), level.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return false;
    bool ok = false;
    level.toLongLong(&ok);
    return ok;
}

struct KeyCheck {
    Level level = Level::Above;
    std::optional<QString> refusal;
};

KeyCheck check_key(const QString& key) {
    const QStringList& product = product_levels();
    if (key.isEmpty())
        return {Level::Above, u"a change names no key"_s};
    const qsizetype deepest = product.size() + 1;
    // Counted before the key is taken apart: a huge path costs one pass.
    const qsizetype depth = key.count(u'\\') + 1;
    if (depth > deepest)
        return {Level::Above,
                u"the key %1: %2 levels deep, and the store's keys have at most %3"_s.arg(
                    shown(key), QString::number(depth), QString::number(deepest))};
    const QStringList levels = key.split(u'\\');
    if (fold_case(levels.front()) != product.front())
        return {Level::Above,
                u"the key %1: not under %2, where the store's keys are"_s.arg(shown(key), kRoot)};
    if (levels.contains(QString()))
        return {Level::Above, u"the key %1: one of its levels has no name"_s.arg(shown(key))};
    const auto none = [&] {
        return KeyCheck{Level::Above,
                        u"the key %1: none of the store's keys, which are %2\\%3 and below it "
                        u"one key for each account"_s.arg(shown(key), kRoot, key::ProductKey)};
    };
    for (qsizetype i = 1; i < std::min(depth, product.size()); ++i)
        if (fold_case(levels[i]) != product[i])
            return none();
    if (depth < product.size())
        return {Level::Above, std::nullopt};
    if (depth == product.size())
        return {Level::Product, std::nullopt};
    if (!is_account_number(levels.back()))
        return {Level::Above, u"the key %1: no account's key, which is named by the account's "
                              u"number (1, 2, ...)"_s.arg(shown(key))};
    return {Level::Account, std::nullopt};
}

} // namespace

namespace {

// Why the store's format does not allow a value under a key that passed
// check_key; nothing when it does.
std::optional<QString> value_refusal(const KeyCheck& key, const QString& keyPath,
                                     const QString& name, qsizetype size) {
    if (key.level == Level::Above)
        return u"the key %1 holds no values: they go into the product key and the accounts' "
               u"keys"_s.arg(shown(keyPath));
    if (name.isEmpty())
        return u"a value without a name in the key %1"_s.arg(shown(keyPath));
    if (!names_of(key.level).contains(fold_case(name)))
        return u"the value \"%1\" of the key %2: not one of the %3"_s.arg(
            shown(name), shown(keyPath),
            key.level == Level::Product ? u"global values"_s : u"values of an account"_s);
    if (size > kFieldSize)
        return u"the value \"%1\" of the key %2: %3 bytes, and a value holds at most %4"_s.arg(
            shown(name), shown(keyPath), QString::number(size), QString::number(kFieldSize));
    return std::nullopt;
}

} // namespace

std::optional<QString> StoreWriter::refusal(const StoreChange& change) {
    const KeyCheck key = check_key(change.key);
    if (key.refusal)
        return key.refusal;
    if (change.kind == StoreChange::MakeKey)
        return std::nullopt;
    return value_refusal(key, change.key, change.name, change.data.size());
}

} // namespace zc

namespace zc {

CheckedBackend::CheckedBackend(StoreBackend& inner)
    : inner_(inner) {}

bool CheckedBackend::refuse(const std::optional<QString>& why) {
    if (!why)
        return false;
    refused_ = u"the store's format does not allow %1"_s.arg(*why);
    return true;
}

bool CheckedBackend::write(const QString& keyPath, const QString& name, const QByteArray& data) {
    if (refuse(StoreWriter::refusal({StoreChange::Write, keyPath, name, data})))
        return false;
    return inner_.write(keyPath, name, data);
}

bool CheckedBackend::writeKeys(const QList<KeyValues>& keys) {
    // Each key is looked at once, however many values go under it.
    for (const KeyValues& key : keys) {
        const KeyCheck checked = check_key(key.keyPath);
        if (refuse(checked.refusal))
            return false;
        for (const Named& v : key.values)
            if (refuse(value_refusal(checked, key.keyPath, v.name, v.data.size())))
                return false;
    }
    return inner_.writeKeys(keys);
}

bool CheckedBackend::makeKey(const QString& keyPath) {
    if (refuse(StoreWriter::refusal({StoreChange::MakeKey, keyPath, {}, {}})))
        return false;
    return inner_.makeKey(keyPath);
}

bool CheckedBackend::begin() {
    refused_.clear();
    return inner_.begin();
}

} // namespace zc
