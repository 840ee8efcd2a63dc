#include "change_file.h"

#include "state_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace zc {

ChangeFile::ChangeFile(const QString& stateFolder)
    : path_(QDir(stateFolder).filePath(u"changes.json"_s)) {
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly))
        recent_.fromJson(QJsonDocument::fromJson(file.readAll()).object());
}

bool ChangeFile::save() const {
    return save_state_json(path_, recent_.toJson());
}

bool ChangeFile::begin(const ChangeId& id) {
    recent_.begin(id);
    // Unless the file says the change is under way, a restart could take it
    // for one that was never made.
    if (save())
        return true;
    recent_.end(id, false, {});
    return false;
}

void ChangeFile::end(const ChangeId& id, bool stored, const QString& result) {
    recent_.end(id, stored, result);
    // A file that cannot be written keeps the change as under way: after a
    // restart it is not known whether it was kept, which is true.
    save();
}

} // namespace zc
