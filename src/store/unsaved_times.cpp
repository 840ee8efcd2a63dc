#include "unsaved_times.h"

#include "rules/number.h"
#include "settings_store.h"
#include "store_values.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zc {

QString charged_timeleft(const QString& now, const QString& known, const QString& text) {
    if (is_missing(now) || now == known)
        return text;
    const qint64 stored = read_number(now);
    if (stored <= 0)
        return now;
    const qint64 minutes = read_number(known) - std::max<qint64>(0, read_number(text));
    if (minutes <= 0)
        return now;
    // Both are above zero: no overflow.
    const qint64 left = stored - minutes;
    return left <= 0 ? u"-1"_s : QString::number(left);
}

std::optional<QString> UnsavedTimes::write(SettingsStore& store, qint64 account,
                                           const QString& known, const QString& text, bool ours,
                                           Sharing sharing) {
    const QString path = key::user(account);
    if (sharing == Sharing::OneMachine) {
        if (!store.put(path, val::timeleft, text))
            return std::nullopt;
        return text;
    }
    const QString now = store.value(path, val::timeleft);
    QString from = known;
    if (const auto found = kept_.find(account); found != kept_.end())
        from = ours && now == found->second.text ? now : found->second.stored;
    const QString value = charged_timeleft(now, from, text);
    if (value == now && !is_missing(now))
        return value;
    if (!store.put(path, val::timeleft, value))
        return std::nullopt;
    return value;
}

void UnsavedTimes::keep(qint64 account, const QString& text, const QString& stored) {
    const auto found = kept_.find(account);
    if (found != kept_.end())
        found->second.text = text;
    else
        kept_.emplace(account, Kept{text, stored});
}

bool UnsavedTimes::retry(SettingsStore& store, Sharing sharing, const Permission& mayWrite) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        StoreTransaction writing(store);
        const Leases::Held held = mayWrite ? mayWrite(it->first) : Leases::Held::Ours;
        if (held == Leases::Held::Unknown)
            return false;
        bool stored = true;
        if (sharing == Sharing::Shared) {
            stored = write(store, it->first, it->second.stored, it->second.text,
                           held == Leases::Held::Ours, sharing)
                         .has_value();
        } else if (held == Leases::Held::Ours) {
            // A value that reads as missing may be a read the store refused
            // as well: only a value that is there and differs shows a newer
            // write.
            const QString now = store.value(key::user(it->first), val::timeleft);
            const bool overtaken = now != it->second.stored && !is_missing(now);
            stored = overtaken || store.put(key::user(it->first), val::timeleft, it->second.text);
        }
        if (!stored || (writing.active() && !writing.commit()))
            return false;
        it = kept_.erase(it);
    }
    return true;
}

std::optional<QString> UnsavedTimes::timeleft(qint64 account) const {
    const auto found = kept_.find(account);
    if (found == kept_.end())
        return std::nullopt;
    return found->second.text;
}

qint64 UnsavedTimes::minutes() const {
    qint64 total = 0;
    for (const auto& [account, kept] : kept_)
        total += std::max<qint64>(0, read_number(kept.stored) -
                                         std::max<qint64>(0, read_number(kept.text)));
    return total;
}

std::vector<UnsavedTimes::Entry> UnsavedTimes::entries() const {
    std::vector<Entry> out;
    for (const auto& [account, kept] : kept_)
        out.push_back({account, kept.text, kept.stored});
    return out;
}

} // namespace zc
