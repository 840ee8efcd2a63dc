#pragma once

#include <QString>

#include <functional>

namespace zc {

class TextEditorLauncher {
public:
    virtual ~TextEditorLauncher() = default;
    // Hands the file to the desktop's program for it without waiting for that
    // program. When no program takes it, failed is called with the reason, at
    // once or later from the event loop.
    virtual void open(const QString& path, std::function<void(const QString& why)> failed) = 0;
};

} // namespace zc
