#include "wire.h"

#include <QDataStream>
#include <QIODevice>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace zc::wire {

namespace {

// The fields of a record by the names of their values.
using Field = QString AccountRecord::*;
const std::array<std::pair<const QString*, Field>, 16>& record_fields() {
    static const std::array<std::pair<const QString*, Field>, 16> fields{{
        {&val::Real_name, &AccountRecord::real_name},
        {&val::logid, &AccountRecord::logid},
        {&val::winid, &AccountRecord::winid},
        {&val::rights, &AccountRecord::rights},
        {&val::timelimit, &AccountRecord::timelimit},
        {&val::timeleft, &AccountRecord::timeleft},
        {&val::Notes, &AccountRecord::notes},
        {&val::lonoff, &AccountRecord::lonoff},
        {&val::lname, &AccountRecord::lname},
        {&val::apps, &AccountRecord::apps},
        {&val::clogs, &AccountRecord::clogs},
        {&val::ckmessage, &AccountRecord::ckmessage},
        {&val::dmessage, &AccountRecord::dmessage},
        {&val::wavof, &AccountRecord::wavof},
        {&val::wavfilename, &AccountRecord::wavfilename},
        {&val::used, &AccountRecord::used},
    }};
    return fields;
}

// The bytes begin with this, then the form's version.
constexpr quint32 kTableMagic = 0x7a63'6174; // "zcat"
constexpr quint32 kTableVersion = 1;

} // namespace

Texts record_texts(const AccountRecord& record) {
    Texts texts;
    for (const auto& [name, field] : record_fields())
        texts.insert(*name, record.*field);
    return texts;
}

std::optional<AccountRecord> record_of(const Texts& texts) {
    AccountRecord record;
    qsizetype known = 0;
    for (const auto& [name, field] : record_fields()) {
        const auto at = texts.constFind(*name);
        if (at != texts.cend()) {
            record.*field = *at;
            ++known;
        }
    }
    if (known != texts.size())
        return std::nullopt;
    return record;
}

Values values_of(const StoredValues& values) {
    Values out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it->missing)
            out.missing << it.key();
        else
            out.texts.insert(it.key(), it->text);
    }
    return out;
}

StoredValues stored_values(const Values& values) {
    StoredValues out;
    for (auto it = values.texts.cbegin(); it != values.texts.cend(); ++it)
        out.insert(it.key(), {*it, false});
    for (const QString& name : values.missing)
        out.insert(name, {});
    return out;
}

Ids ids_of(const QList<StoredText>& ids) {
    Ids out;
    out.texts.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        out.texts << ids[i].text;
        if (ids[i].missing)
            out.missing << i + 1;
    }
    return out;
}

QList<StoredText> stored_ids(const Ids& ids) {
    QList<StoredText> out;
    out.reserve(ids.texts.size());
    for (const QString& text : ids.texts)
        out.append({text, false});
    for (const qint64 n : ids.missing)
        if (n >= 1 && n <= out.size())
            out[n - 1] = {};
    return out;
}

QByteArray table_bytes(const AccountTable& table) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kTableMagic << kTableVersion << table.count << table.columns
        << qint64(table.values.size());
    for (const StoredText& v : table.values) {
        out << v.missing;
        if (!v.missing)
            out << v.text;
    }
    return bytes;
}

std::optional<AccountTable> table_of(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    AccountTable table;
    qint64 size = 0;
    in >> magic >> version >> table.count >> table.columns >> size;
    if (in.status() != QDataStream::Ok || magic != kTableMagic || version != kTableVersion ||
        table.count < 0 || size != table.count * table.columns.size() || size > bytes.size())
        return std::nullopt;
    table.values.reserve(size);
    for (qint64 i = 0; i < size; ++i) {
        StoredText v;
        in >> v.missing;
        if (!v.missing)
            in >> v.text;
        table.values.append(std::move(v));
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return table;
}

} // namespace zc::wire
