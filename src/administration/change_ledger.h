#pragma once

#include "administration/administration.h"

#include <QJsonObject>
#include <QList>

namespace zc {

// The ids of recent changes and what became of them, so that a caller whose
// answer was lost can learn whether its change was kept.
class ChangeLedger {
public:
    virtual ~ChangeLedger() = default;
    // Before the change's store work: the id is under way. False when that
    // cannot be recorded; the change is then not made.
    virtual bool begin(const ChangeId& id) = 0;
    // After it: stored or not, with what the change answered.
    virtual void end(const ChangeId& id, bool stored, const QString& result) = 0;
    virtual ChangeOutcome state(const ChangeId& id) const = 0;
};

// The last kKept changes in memory: a change never goes unanswered in one
// process, but its id is answered all the same.
class RecentChanges : public ChangeLedger {
public:
    static constexpr qsizetype kKept = 256;

    bool begin(const ChangeId& id) override;
    void end(const ChangeId& id, bool stored, const QString& result) override;
    ChangeOutcome state(const ChangeId& id) const override;

    // As a file keeps them: a change under way when the file was written
    // reads back as Unknown, since what became of it was never recorded.
    QJsonObject toJson() const;
    void fromJson(const QJsonObject& json);

private:
    struct Entry {
        ChangeId id;
        Kept kept = Kept::Unknown;
        QString result;
    };
    QList<Entry> entries_; // oldest first
};

} // namespace zc
