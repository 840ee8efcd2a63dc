#include "change_ledger.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace zc {

bool RecentChanges::begin(const ChangeId& id) {
    entries_.removeIf([&](const Entry& e) { return e.id == id; });
    entries_.append({id, Kept::Unknown, {}});
    if (entries_.size() > kKept)
        entries_.remove(0, entries_.size() - kKept);
    return true;
}

void RecentChanges::end(const ChangeId& id, bool stored, const QString& result) {
    for (Entry& e : entries_) {
        if (e.id == id) {
            e.kept = stored ? Kept::Yes : Kept::No;
            e.result = result;
            return;
        }
    }
}

ChangeOutcome RecentChanges::state(const ChangeId& id) const {
    for (const Entry& e : entries_)
        if (e.id == id)
            return {e.kept, e.result};
    // Never begun here: not stored, as its store work never ran.
    return {Kept::No, {}};
}

QJsonObject RecentChanges::toJson() const {
    QJsonArray list;
    for (const Entry& e : entries_) {
        const QString kept = e.kept == Kept::Yes  ? u"stored"_s
                             : e.kept == Kept::No ? u"not stored"_s
                                                  : u"under way"_s;
        list.append(QJsonObject{{u"id"_s, e.id}, {u"kept"_s, kept}, {u"result"_s, e.result}});
    }
    return QJsonObject{{u"changes"_s, list}};
}

void RecentChanges::fromJson(const QJsonObject& json) {
    entries_.clear();
    for (const QJsonValue& v : json.value(u"changes"_s).toArray()) {
        const QJsonObject o = v.toObject();
        const QString kept = o.value(u"kept"_s).toString();
        entries_.append({o.value(u"id"_s).toString(),
                         kept == u"stored"       ? Kept::Yes
                         : kept == u"not stored" ? Kept::No
                                                 : Kept::Unknown,
                         o.value(u"result"_s).toString()});
    }
    if (entries_.size() > kKept)
        entries_.remove(0, entries_.size() - kKept);
}

} // namespace zc
