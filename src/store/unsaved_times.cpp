#include "unsaved_times.h"

#include "settings_store.h"
#include "store_values.h"

namespace zc {

bool UnsavedTimes::store(SettingsStore& store, qint64 account, const QString& text) {
    const QString path = key::user(account);
    const auto found = kept_.find(account);
    if (store.put(path, val::timeleft, text)) {
        if (found != kept_.end())
            kept_.erase(found);
        return true;
    }
    if (found != kept_.end()) {
        found->second.text = text;
        return false;
    }
    // A store that refuses writes still gives what it holds.
    kept_.emplace(account, Kept{text, store.value(path, val::timeleft)});
    return false;
}

void UnsavedTimes::keep(qint64 account, const QString& text, const QString& stored) {
    const auto found = kept_.find(account);
    if (found != kept_.end())
        found->second.text = text;
    else
        kept_.emplace(account, Kept{text, stored});
}

bool UnsavedTimes::retry(SettingsStore& store, const Permission& mayWrite) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        StoreTransaction writing(store);
        const Leases::Held held = mayWrite ? mayWrite(it->first) : Leases::Held::Ours;
        if (held == Leases::Held::Unknown)
            return false;
        if (held == Leases::Held::Lost) {
            it = kept_.erase(it);
            continue;
        }
        const QString path = key::user(it->first);
        const QString now = store.value(path, val::timeleft);
        // A value that reads as missing may be a read the store refused as
        // well: only a value that is there and differs shows a newer write.
        const bool overtaken = now != it->second.stored && !is_missing(now);
        if (!overtaken && !store.put(path, val::timeleft, it->second.text))
            return false;
        if (writing.active() && !writing.commit())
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

} // namespace zc
