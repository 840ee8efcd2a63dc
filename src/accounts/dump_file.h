#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The scratch file of a deletion, "dump.ddp": the accounts that stay, one line
// each, while the numbered keys are rewritten. A line holds the account's
// values in the order of user_values() and, last, the account's version
// (platform/versions.h) as it was before the deletion.
//
// Line format: the values as fields in double quotes, separated by single
// commas, no spaces between them; the line ends with CR LF. The text is 8-bit
// Latin-1, one byte per character, as the store keeps it.
//
// Escape: inside a field, a double quote, a comma, a backslash and every
// character below 32 (CR and LF among them) are written as a backslash, a
// small "x" and the character's code in two hexadecimal digits:
//     "  ->  \x22      ,  ->  \x2C      \  ->  \x5C
//     CR ->  \x0D      LF ->  \x0A      tab -> \x09
// Every other character stands for itself. A line therefore holds no quote
// but the fields' own, no comma but the separators and no line break but its
// end, and each value comes back exactly as it went in. A backslash followed
// by anything but "x" and two hexadecimal digits marks a damaged line.
//
// Values are Latin-1 text; a character outside it is written as "?", as the
// store itself would keep it.

namespace zc {

// One line, CR LF included.
QByteArray dump_line(const QStringList& values);
// The values of one line given without its CR LF; nothing when the line is
// not of the form above.
std::optional<QStringList> parse_dump_line(QByteArrayView line);

// The file's place in a folder: the store's scratch folder (for a store file,
// the folder it lies in).
QString dump_file_path(const QString& folder);

// Removes a scratch file that a deletion which never ended (the program was
// killed) left in the store's scratch folder: it holds password records,
// and the store's own transaction already undid that deletion. Only a plain
// file of this user with no other name is removed; anything else in its place
// is left alone, with one line on stderr. Call at start-up, once this program
// holds the store, so that no deletion of its own is running.
void remove_leftover_dump(const QString& folder);

// What went wrong with the file: a sentence and the system's error number.
struct FileError {
    QString description;
    int number = 0;
};

// The open scratch file. Created afresh (or emptied) for owner read and write
// only; a symbolic link, a folder, a device or a file with other owners or
// further names in its place is refused and left alone.
class DumpFile {
public:
    explicit DumpFile(QString path)
        : path_(std::move(path)) {}
    ~DumpFile();
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;

    const QString& path() const { return path_; }
    // Opens the file, emptied. False with error() set when it is refused or
    // cannot be opened.
    bool create();
    // Appends bytes at the end.
    bool write(QByteArrayView bytes);
    // Closes and removes the file; a file that create() refused is never
    // removed.
    bool remove();

    const FileError& error() const { return error_; }

private:
    bool fail(const QString& what, int number);

    QString path_;
    int fd_ = -1;
    FileError error_;
};

} // namespace zc
