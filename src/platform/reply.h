#pragma once

#include <QString>

#include <optional>

namespace zc {

// The answer of a call that can fail (the service away or refusing, logind
// refusing, a module that cannot be loaded): the value, or the sentence that
// took its place. A caller never reads a failure as a value.
template <typename T> struct Reply {
    std::optional<T> value;
    QString error;

    static Reply failed(QString why) { return {std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};

} // namespace zc
