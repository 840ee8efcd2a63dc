#include "wire.h"

#include <QDBusArgument>
#include <QIODevice>
#include <QRegularExpression>

#include <array>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;

namespace zc::wire {

namespace {

// The fields of a record by the names of their values.
// The time left, which a record may leave out, is not among them.
using Field = QString AccountRecord::*;
const std::array<std::pair<const QString*, Field>, 15>& record_fields() {
    static const std::array<std::pair<const QString*, Field>, 15> fields{{
        {&val::Real_name, &AccountRecord::real_name},
        {&val::logid, &AccountRecord::logid},
        {&val::winid, &AccountRecord::winid},
        {&val::rights, &AccountRecord::rights},
        {&val::timelimit, &AccountRecord::timelimit},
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
constexpr qint64 kTableMagic = 0x7a63'6174; // "zcat"
constexpr qint64 kTableVersion = 2;

} // namespace

Texts record_texts(const AccountRecord& record) {
    Texts texts;
    for (const auto& [name, field] : record_fields())
        texts.insert(*name, record.*field);
    if (record.timeleft)
        texts.insert(val::timeleft, *record.timeleft);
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
    if (const auto at = texts.constFind(val::timeleft); at != texts.cend()) {
        record.timeleft = *at;
        ++known;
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

QString with_error_number(const QString& sentence, int number) {
    return u"%1 (error number %2)"_s.arg(sentence, QString::number(number));
}

std::pair<QString, int> error_number_of(const QString& message) {
    static const QRegularExpression numbered(u"^(.*) \\(error number (-?[0-9]+)\\)$"_s,
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = numbered.match(message);
    if (!m.hasMatch())
        return {message, 0};
    return {m.captured(1), m.captured(2).toInt()};
}

namespace {

// The table's bytes, in the byte order of the machine (both sides are on
// it): the head (magic, version, count, the number of columns, the
// columns), then one entry per value, row by row. An entry is a length and
// that many UTF-16 units of text; a length of kMissing marks a missing
// value, kSameAbove the value above it in its column (most accounts share
// their flags, limits and dates).
constexpr qint32 kMissing = -1;
constexpr qint32 kSameAbove = -2;

class Writer {
public:
    void number(qint64 n) { bytes_.append(reinterpret_cast<const char*>(&n), sizeof n); }
    void length(qint32 n) { bytes_.append(reinterpret_cast<const char*>(&n), sizeof n); }
    void text(const QString& text) {
        length(qint32(text.size()));
        bytes_.append(reinterpret_cast<const char*>(text.constData()),
                      text.size() * qsizetype(sizeof(QChar)));
    }
    QByteArray& bytes() { return bytes_; }

private:
    QByteArray bytes_;
};

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : at_(bytes.constData())
        , end_(bytes.constData() + bytes.size()) {}
    bool number(qint64& n) { return take(&n, sizeof n); }
    bool length(qint32& n) { return take(&n, sizeof n); }
    // A text of length units.
    bool text(qint32 length, QString& out) {
        const qsizetype size = qsizetype(length) * qsizetype(sizeof(QChar));
        if (length < 0 || end_ - at_ < size)
            return false;
        out = QString(reinterpret_cast<const QChar*>(at_), length);
        at_ += size;
        return true;
    }
    bool done() const { return at_ == end_; }
    qsizetype left() const { return end_ - at_; }

private:
    bool take(void* out, size_t size) {
        if (size_t(end_ - at_) < size)
            return false;
        std::memcpy(out, at_, size);
        at_ += size;
        return true;
    }
    const char* at_;
    const char* end_;
};

} // namespace

QByteArray table_bytes(const AccountTable& table) {
    Writer out;
    const qsizetype width = table.columns.size();
    out.bytes().reserve(64 + table.values.size() * 12);
    out.number(kTableMagic);
    out.number(kTableVersion);
    out.number(table.count);
    out.number(width);
    for (const QString& column : table.columns)
        out.text(column);
    for (qsizetype i = 0; i < table.values.size(); ++i) {
        const StoredText& v = table.values[i];
        if (i >= width && table.values[i - width] == v)
            out.length(kSameAbove);
        else if (v.missing)
            out.length(kMissing);
        else
            out.text(v.text);
    }
    return std::move(out.bytes());
}

std::optional<AccountTable> table_of(const QByteArray& bytes) {
    Reader in(bytes);
    qint64 magic = 0;
    qint64 version = 0;
    qint64 width = 0;
    AccountTable table;
    if (!in.number(magic) || !in.number(version) || !in.number(table.count) || !in.number(width) ||
        magic != kTableMagic || version != kTableVersion || table.count < 0 || width < 0 ||
        width > 64)
        return std::nullopt;
    for (qint64 c = 0; c < width; ++c) {
        qint32 length = 0;
        QString column;
        if (!in.length(length) || !in.text(length, column))
            return std::nullopt;
        table.columns << column;
    }
    // Each value takes at least its length.
    const qint64 size = table.count * width;
    if (size > in.left() / qsizetype(sizeof(qint32)))
        return std::nullopt;
    table.values.reserve(size);
    for (qint64 i = 0; i < size; ++i) {
        qint32 length = 0;
        if (!in.length(length))
            return std::nullopt;
        if (length == kSameAbove) {
            if (i < width)
                return std::nullopt;
            table.values.append(table.values[i - width]);
        } else if (length == kMissing) {
            table.values.append(StoredText{});
        } else {
            StoredText v;
            v.missing = false;
            if (!in.text(length, v.text))
                return std::nullopt;
            table.values.append(std::move(v));
        }
    }
    if (!in.done())
        return std::nullopt;
    return table;
}

QVariant rows_value(const QList<QVariantMap>& rows) {
    QDBusArgument out;
    out.beginArray(QMetaType::fromType<QVariantMap>());
    for (const QVariantMap& row : rows)
        out << row;
    out.endArray();
    return QVariant::fromValue(out);
}

QList<QVariantMap> rows_of(const QVariant& value) {
    QList<QVariantMap> rows;
    if (!value.canConvert<QDBusArgument>())
        return rows;
    const QDBusArgument a = value.value<QDBusArgument>();
    a.beginArray();
    while (!a.atEnd()) {
        QVariantMap row;
        a >> row;
        rows << row;
    }
    a.endArray();
    return rows;
}

QVariantMap request_row(const TimeRequest& r) {
    return QVariantMap{
        {u"request"_s, r.number},
        {u"session"_s, r.session},
        {u"seat"_s, r.seat},
        {u"account"_s, r.account},
        {u"logon_id"_s, r.logonId},
        {u"minutes"_s, r.minutes},
        {u"reason"_s, r.reason},
        {u"asked"_s, r.asked.isValid() ? r.asked.toString(Qt::ISODate) : QString()},
    };
}

TimeRequest request_of(const QVariantMap& row) {
    TimeRequest r;
    r.number = row.value(u"request"_s).toLongLong();
    r.session = row.value(u"session"_s).toString();
    r.seat = row.value(u"seat"_s).toString();
    r.account = row.value(u"account"_s).toLongLong();
    r.logonId = row.value(u"logon_id"_s).toString();
    r.minutes = row.value(u"minutes"_s).toLongLong();
    r.reason = row.value(u"reason"_s).toString();
    r.asked = QDateTime::fromString(row.value(u"asked"_s).toString(), Qt::ISODate);
    return r;
}

} // namespace zc::wire
