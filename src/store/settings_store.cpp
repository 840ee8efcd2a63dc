#include "settings_store.h"

#include "platform/store_backend.h"

#include <QList>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString fullPath(Root, const QString& keyPath) {
    QString path = keyPath;
    while (path.endsWith(u'\\'))
        path.chop(1);
    return path.isEmpty() ? u"HKEY_LOCAL_MACHINE"_s : u"HKEY_LOCAL_MACHINE\\"_s + path;
}

} // namespace

QString strip_nul(const QString& text) {
    const qsizetype at = text.indexOf(QChar(u'\0'));
    return at < 0 ? text : text.left(at);
}

QString trim_spaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

QString SettingsStore::reg_get_string(Root root, const QString& keyPath,
                                      const QString& name) const {
    QByteArray field(kFieldSize, ' ');
    const std::optional<QByteArray> stored = backend_.read(fullPath(root, keyPath), name);
    // A value longer than the field is read as missing; a shorter one lies
    // over the start of the field and the rest keeps its spaces.
    if (stored && stored->size() <= kFieldSize)
        field.replace(0, stored->size(), *stored);
    return QString::fromLatin1(field);
}

bool SettingsStore::reg_put_string(Root root, const QString& keyPath, const QString& name,
                                   const QString& text) {
    // One byte per character: a character beyond Latin-1 (one outside the
    // basic plane included, which takes two UTF-16 units) becomes one '?'.
    QByteArray field;
    field.reserve(kFieldSize);
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (field.size() == kFieldSize)
            break;
        field.append(c <= 0xFF ? char(c) : '?');
    }
    field.append(kFieldSize - field.size(), '\0');
    return backend_.write(fullPath(root, keyPath), name, field);
}

bool SettingsStore::reg_make_key(const QString& keyPath, Root root) {
    return backend_.makeKey(fullPath(root, keyPath));
}

QString SettingsStore::value(const QString& keyPath, const QString& name) const {
    return strip_nul(reg_get_string(HKEY_LOCAL_MACHINE, keyPath, name));
}

bool SettingsStore::put(const QString& keyPath, const QString& name, const QString& text) {
    return reg_put_string(HKEY_LOCAL_MACHINE, keyPath, name, text);
}

bool SettingsStore::key_exists(const QString& keyPath) const {
    return backend_.keyExists(fullPath(HKEY_LOCAL_MACHINE, keyPath));
}

qint64 SettingsStore::highest_subkey(const QString& keyPath) const {
    return backend_.highestSubkey(fullPath(HKEY_LOCAL_MACHINE, keyPath));
}

StoreTransaction::StoreTransaction(SettingsStore& store)
    : backend_(store.backend())
    , active_(backend_.begin()) {}

StoreTransaction::~StoreTransaction() {
    rollback();
}

bool StoreTransaction::commit() {
    if (!active_)
        return false;
    active_ = false;
    return backend_.commit();
}

void StoreTransaction::rollback() {
    if (!active_)
        return;
    active_ = false;
    backend_.rollback();
}

} // namespace zc
