#pragma once

#include <QStringList>

namespace zc {

class WindowList {
public:
    virtual ~WindowList() = default;
    // The titles of the applications' top-level windows, front to back,
    // minimised ones and those on other desktops included. The desktop's
    // own machinery (helper windows, panels, notifications, tooltips) and
    // this program's own windows are left out. A window without a title
    // gives an empty entry.
    virtual QStringList titles() = 0;
};

} // namespace zc
