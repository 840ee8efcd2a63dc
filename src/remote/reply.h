#pragma once

#include <QString>

#include <optional>

namespace zc {

// The answer of a call to the service: the value, or the sentence of the
// D-Bus error (the service away, a refusal) that took its place.
template <typename T> struct Reply {
    std::optional<T> value;
    QString error;

    static Reply failed(QString why) { return {std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};

} // namespace zc
