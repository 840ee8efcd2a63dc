#include "support/fakes.h"

namespace zc {

int FakeMessages::show(const QString& text, int flags, const QString& caption, const void* owner) {
    shown.append({text, flags, caption, owner});
    ++open;
    if (whileOpen)
        whileOpen(shown.last());
    --open;
    if (!answers.isEmpty())
        return answers.takeFirst();
    if (flags & mb::YesNo)
        return (flags & mb::DefaultButton2) ? answer::No : answer::Yes;
    return answer::Ok;
}

QStringList FakeMessages::texts() const {
    QStringList out;
    for (const Shown& s : shown)
        out << s.text;
    return out;
}

QString FakeFileDialog::pick(int kind, const QString& filter, const QString& title) {
    calls.append({kind, filter, title});
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

bool FaultyStoreBackend::write(const QString& k, const QString& n, const QByteArray& d) {
    ++writes;
    if (failFromWrite > 0 && writes >= failFromWrite)
        return false;
    return inner_.write(k, n, d);
}

bool FaultyStoreBackend::writeKeys(const QList<KeyValues>& keys) {
    for (const KeyValues& key : keys)
        writes += int(key.values.size());
    if (failFromWrite > 0 && writes >= failFromWrite)
        return false;
    return inner_.writeKeys(keys);
}

bool FaultyStoreBackend::commit() {
    if (failCommit) {
        inner_.rollback();
        return false;
    }
    return inner_.commit();
}

} // namespace zc
