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

bool UnsavedTimes::retry(SettingsStore& store) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        const QString path = key::user(it->first);
        const QString now = store.value(path, val::timeleft);
        // A value that reads as missing may be a read the store refused as
        // well: only a value that is there and differs shows a newer write.
        const bool overtaken = now != it->second.stored && !is_missing(now);
        if (!overtaken && !store.put(path, val::timeleft, it->second.text))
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
