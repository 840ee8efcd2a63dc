#pragma once

#include "administration/change_ledger.h"

#include <QString>

namespace zc {

// <state>/changes.json: the ids of the recent changes callers asked for and
// what became of them, written whole and atomically at each step of a
// change, so that they outlive a restart of the service. A change that was
// under way when the service stopped is not known to have been kept or not.
class ChangeFile final : public ChangeLedger {
public:
    explicit ChangeFile(const QString& stateFolder);

    bool begin(const ChangeId& id) override;
    void end(const ChangeId& id, bool stored, const QString& result) override;
    ChangeOutcome state(const ChangeId& id) const override { return recent_.state(id); }

    QString path() const { return path_; }

private:
    bool save() const;

    QString path_;
    RecentChanges recent_;
};

} // namespace zc
