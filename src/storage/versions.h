#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zc {

// Each account's change counter, kept beside the account's values and
// outside them: every change an administrator makes to an account counts it
// up and records the seat that made it, and so does a deletion for every
// number whose account it moves. A change made from values read under an
// earlier version is refused instead of written over what changed since.
// Number 0 stands for the list of accounts itself: every addition and
// deletion counts it up, which makes them take turns. Accounts go by
// number; one that was never changed is at version 0.
class Versions {
public:
    virtual ~Versions() = default;

    struct Version {
        qint64 number = 0;
        QString seat; // who made it; empty at 0
    };
    // The account's version; nothing when the store could not be asked.
    virtual std::optional<Version> version(qint64 account) = 0;
    // The version numbers of the accounts from from to to, in that order.
    virtual std::optional<QList<qint64>> numbers(qint64 from, qint64 to) = 0;

    struct Claim {
        enum Outcome { Claimed, Changed, Failed };
        Outcome outcome = Failed;
        // Claimed: the new version; Changed: the one that stands.
        Version version;
    };
    // Inside the caller's transaction: counts the account up by one for seat
    // when its version is still expected. A claim of the same account in
    // another transaction waits until this one ends, and then finds the
    // version it left.
    virtual Claim claim(qint64 account, qint64 expected, const QString& seat) = 0;
    // Inside the caller's transaction: counts every account from from to to
    // up by one for seat, whatever their versions, claimed as claim() leaves
    // them. False when the store could not do it.
    virtual bool advance(qint64 from, qint64 to, const QString& seat) = 0;
};

// The versions of a store that keeps none: every claim is granted.
class UncountedVersions final : public Versions {
public:
    std::optional<Version> version(qint64) override { return Version{}; }
    std::optional<QList<qint64>> numbers(qint64 from, qint64 to) override {
        return QList<qint64>(qMax<qint64>(to - from + 1, 0), 0);
    }
    Claim claim(qint64, qint64 expected, const QString& seat) override {
        return {Claim::Claimed, {expected + 1, seat}};
    }
    bool advance(qint64, qint64, const QString&) override { return true; }
};

} // namespace zc
