#pragma once

#include <QStringList>

namespace zc {

class WindowList {
public:
    virtual ~WindowList() = default;
    // The titles of all top-level windows, front to back, hidden ones included.
    // A window without a title gives an empty entry.
    virtual QStringList titles() = 0;
};

} // namespace zc
