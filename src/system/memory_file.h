#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zc {

// A file in memory that holds bytes, to hand over through a file
// descriptor where a message would grow too large (the service's list of
// accounts). Sealed against writes and changes of size, and read from its
// start; the caller owns the descriptor. -1, with why, when none can be
// made.
int memory_file(const QByteArray& bytes, QString* why);

// The bytes of such a file, read from its start; nothing, with why, when it
// cannot be read or holds more than limit bytes.
std::optional<QByteArray> read_memory_file(int fd, qsizetype limit, QString* why);

} // namespace zc
