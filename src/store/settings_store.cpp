#include "settings_store.h"

#include "storage/store_backend.h"

#include <QList>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString fullPath(Root, const QString& keyPath) {
    QString path = keyPath;
    while (path.endsWith(u'\\'))
        path.chop(1);
    return path.isEmpty() ? u"HKEY_LOCAL_MACHINE"_s : u"HKEY_LOCAL_MACHINE\\"_s + path;
}

// The field a stored value reads as. A value longer than the field is read
// as missing; a shorter one lies over the start of the field and the rest
// keeps its spaces.
QString field_of(const std::optional<QByteArray>& stored) {
    QByteArray field(kFieldSize, ' ');
    if (stored && stored->size() <= kFieldSize)
        field.replace(0, stored->size(), *stored);
    return QString::fromLatin1(field);
}

// strip_nul(field_of(stored)), made in one piece.
QString cleaned_field(const QByteArray* stored) {
    if (!stored || stored->size() > kFieldSize)
        return QString(kFieldSize, u' ');
    const qsizetype nul = stored->indexOf('\0');
    if (nul >= 0)
        return QString::fromLatin1(stored->first(nul));
    QString field(kFieldSize, u' ');
    QChar* out = field.data();
    for (const char c : *stored)
        *out++ = QChar(uchar(c));
    return field;
}

} // namespace

QString ValueSet::value(const QString& name) const {
    const auto at = stored_.constFind(fold_case(name));
    return cleaned_field(at == stored_.cend() ? nullptr : &*at);
}

namespace {

// Whether name is folded, the ASCII letters of name in lower case.
bool folds_to(QStringView name, QStringView folded) {
    if (name.size() != folded.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if ((c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c) != folded[i].unicode())
            return false;
    }
    return true;
}

// Where name stands in the folded names, or -1.
qsizetype index_of_name(const QStringList& names, const QString& name) {
    for (qsizetype i = 0; i < names.size(); ++i)
        if (folds_to(name, names[i]))
            return i;
    return -1;
}

} // namespace

QString ValuesBelow::value(const QString& subkey, const QString& name) const {
    const qsizetype index = index_of_name(names_, name);
    const auto key = index < 0 ? keys_.cend() : keys_.constFind(fold_case(subkey));
    return key == keys_.cend() ? cleaned_field(nullptr) : values_[*key + index];
}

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
    return field_of(backend_.read(fullPath(root, keyPath), name));
}

namespace {

// The stored field of a text: one byte per character, cut to the field and
// padded with NULs. A character beyond Latin-1 (one outside the basic plane
// included, which takes two UTF-16 units) becomes one '?'. A surrogate
// without its other half is no Latin-1 character either.
QByteArray field_for(const QString& text) {
    QByteArray field(kFieldSize, '\0');
    char* out = field.data();
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size() && size < kFieldSize; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out[size++] = c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
    return field;
}

} // namespace

bool SettingsStore::reg_put_string(Root root, const QString& keyPath, const QString& name,
                                   const QString& text) {
    return backend_.write(fullPath(root, keyPath), name, field_for(text));
}

bool SettingsStore::reg_make_key(const QString& keyPath, Root root) {
    return backend_.makeKey(fullPath(root, keyPath));
}

QString SettingsStore::value(const QString& keyPath, const QString& name) const {
    return strip_nul(reg_get_string(HKEY_LOCAL_MACHINE, keyPath, name));
}

ValueSet SettingsStore::key_values(const QString& keyPath) const {
    ValueSet set;
    const QList<StoreBackend::Stored> stored =
        backend_.readKey(fullPath(HKEY_LOCAL_MACHINE, keyPath));
    set.stored_.reserve(stored.size());
    for (const StoreBackend::Stored& s : stored)
        set.stored_.insert(fold_case(s.name), s.data);
    return set;
}

ValuesBelow SettingsStore::values_below(const QString& keyPath, const QStringList& names) const {
    ValuesBelow below;
    for (const QString& name : names)
        if (index_of_name(below.names_, name) < 0)
            below.names_.append(fold_case(name));
    const QList<StoreBackend::Stored> stored =
        backend_.readBelow(fullPath(HKEY_LOCAL_MACHINE, keyPath), names);
    // The rows of one key mostly come one after another, and mostly in the
    // order of the names. A value that holds what the last one of its name
    // held (a flag, a count, a date) shares its text.
    const qsizetype width = below.names_.size();
    const QString missing = cleaned_field(nullptr);
    QList<std::pair<QByteArray, QString>> last(width); // by name: stored, cleaned
    below.keys_.reserve(stored.size() / qMax<qsizetype>(width, 1) + 1);
    below.values_.reserve(stored.size() + width);
    QString key;
    qsizetype first = -1;
    qsizetype index = -1;
    for (const StoreBackend::Stored& s : stored) {
        if (first < 0 || s.key != key) {
            key = s.key;
            const QString folded = fold_case(key);
            auto at = below.keys_.constFind(folded);
            if (at == below.keys_.cend()) {
                at = below.keys_.insert(folded, below.values_.size());
                below.values_.resize(below.values_.size() + width, missing);
            }
            first = *at;
            index = -1;
        }
        if (++index >= width || !folds_to(s.name, below.names_[index]))
            index = index_of_name(below.names_, s.name);
        if (index < 0)
            continue;
        auto& [bytes, cleaned] = last[index];
        if (cleaned.isNull() || s.data != bytes) {
            bytes = s.data;
            cleaned = cleaned_field(&s.data);
        }
        below.values_[first + index] = cleaned;
    }
    return below;
}

bool SettingsStore::put(const QString& keyPath, const QString& name, const QString& text) {
    return reg_put_string(HKEY_LOCAL_MACHINE, keyPath, name, text);
}

bool SettingsStore::put_values(const QList<KeyTexts>& keys) {
    QList<StoreBackend::KeyValues> fields;
    fields.reserve(keys.size());
    for (const KeyTexts& key : keys) {
        StoreBackend::KeyValues& out = fields.emplace_back(
            StoreBackend::KeyValues{fullPath(HKEY_LOCAL_MACHINE, key.keyPath), {}});
        out.values.reserve(key.values.size());
        for (const NamedText& v : key.values)
            out.values.append({v.name, field_for(v.value)});
    }
    return backend_.writeKeys(fields);
}

bool SettingsStore::key_exists(const QString& keyPath) const {
    return backend_.keyExists(fullPath(HKEY_LOCAL_MACHINE, keyPath));
}

bool SettingsStore::new_note(const QString& note) const {
    if (note == last_note_)
        return false;
    last_note_ = note;
    return true;
}

qint64 SettingsStore::highest_subkey(const QString& keyPath) const {
    return backend_.highestSubkey(fullPath(HKEY_LOCAL_MACHINE, keyPath));
}

StoreTransaction::StoreTransaction(SettingsStore& store)
    : backend_(store.backend())
    , active_(backend_.begin()) {}

bool StoreTransaction::outOfReach() const {
    return (!active_ && backend_.leases().shared()) || backend_.readFailed() ||
           !backend_.lastError().isEmpty();
}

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
