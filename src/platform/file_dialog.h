#pragma once

#include <QString>

namespace zc {

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // kind 1 opens an existing file, kind 2 names a file to save (which may
    // not exist yet). filter is in the "Name (*.ext) | *.ext" form. Returns
    // the chosen path, or the empty text when the dialog was cancelled.
    virtual QString pick(int kind, const QString& filter, const QString& title) = 0;
};

} // namespace zc
