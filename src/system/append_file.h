#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace zc {

// Appends bytes to the file at path, which is created for its owner only
// (0600: log lines name accounts and what they ran) when it does not exist;
// an existing file keeps the mode it has. Never waits: a named pipe that nobody reads
// is refused at once, as is a folder. False, with the system's reason in
// *why, when not all of the bytes were written.
bool append_to_file(const QString& path, QByteArrayView bytes, QString* why);

// Appends bytes to the file folder/parts[0]/.../parts[n-1] without ever
// leaving folder: each part is a plain name (never "", "." or ".."), each
// folder on the way is opened relative to the one before it and must not be
// a symbolic link, and the file itself must be a plain file of one name (no
// symbolic link, no hard link, no pipe or device). A missing file is
// created, mode 0644 whatever the umask; a missing folder on the way is not.
// False, with the reason in *why, when not all of the bytes were written.
bool append_inside(const QString& folder, const QStringList& parts, QByteArrayView bytes,
                   QString* why);

} // namespace zc
