#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace zc {

// The answer of a call that can fail: the value, or why not. Nobody reads a
// failure as an empty, false or zero value: without a value, error says what
// failed.
template <typename T> struct Reply {
    std::optional<T> value;
    QString error;
    // The failure's number for an error report (one of error_number, or the
    // system's errno of a file); 0 for a refusal or a failure that is said
    // as it is.
    int number = 0;
    // A change that went unanswered, and of which it could not be learnt
    // whether it was kept: error says so.
    bool unknown = false;
    // A change refused because what it was made from was changed since it
    // was read: error says where; the caller reads it again.
    bool stale = false;

    static Reply failed(QString why, int number = 0) {
        Reply r;
        r.error = std::move(why);
        r.number = number;
        return r;
    }
    // The same failure as the answer of another call.
    template <typename U> Reply<U> failure() const {
        Reply<U> r;
        r.error = error;
        r.number = number;
        r.unknown = unknown;
        r.stale = stale;
        return r;
    }
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

} // namespace zc
