#pragma once

#include <QString>

namespace zc {

class TextEditorLauncher {
public:
    virtual ~TextEditorLauncher() = default;
    // Opens the file in the desktop's text editor without waiting for it.
    virtual void open(const QString& path) = 0;
};

} // namespace zc
