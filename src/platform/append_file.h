#pragma once

#include <QByteArrayView>
#include <QString>

namespace zc {

// Appends bytes to the file at path, which is created for its owner only
// (0600: log lines name accounts and what they ran) when it does not exist;
// an existing file keeps the mode it has. Never waits: a named pipe that nobody reads
// is refused at once, as is a folder. False, with the system's reason in
// *why, when not all of the bytes were written.
bool append_to_file(const QString& path, QByteArrayView bytes, QString* why);

} // namespace zc
