#include "wrong_passwords.h"

#include "journal.h"
#include "platform/clock.h"
#include "state_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
// The waits double up to this many times the first.
constexpr qint64 kLongestDelays = 30;

QString time_text(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// 0 for a text that is no time.
qint64 time_of(const QJsonValue& v) {
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}
} // namespace

WrongPasswords::WrongPasswords(const QString& stateFolder, const Clock& clock,
                               const PasswordLimits& limits, int firstDelayMs)
    : path_(QDir(stateFolder).filePath(u"wrong_passwords.json"_s))
    , clock_(clock)
    , limits_(limits)
    , firstDelayMs_(firstDelayMs) {
    load();
}

qint64 WrongPasswords::now() const {
    return clock_.now().toMSecsSinceEpoch();
}

WrongPasswords::Account* WrongPasswords::settled(qint64 account) {
    const auto it = accounts_.find(account);
    if (it == accounts_.end())
        return nullptr;
    Account& a = it->second;
    const qint64 t = now();
    const qint64 lockMs = limits_.lockMinutes * kMinuteMs;
    bool changed = false;
    if (a.lockedUntil != 0 && a.lockedUntil <= t) {
        a.lockedUntil = 0;
        changed = true;
    } else if (a.lockedUntil > t + lockMs) {
        // The clock went back: the lock holds its length from now.
        a.lockedUntil = t + lockMs;
        changed = true;
    }
    const qint64 windowStart = t - limits_.lockWindowMinutes * kMinuteMs;
    changed |= a.tries.removeIf([windowStart](qint64 at) { return at < windowStart; }) > 0;
    for (qint64& at : a.tries) {
        if (at > t) {
            at = t;
            changed = true;
        }
    }
    if (a.empty()) {
        accounts_.erase(it);
        save();
        return nullptr;
    }
    if (changed)
        save();
    return &a;
}

int WrongPasswords::delay_ms(qint64 account) {
    const Account* a = settled(account);
    if (!a || a->lockedUntil != 0 || a->inARow < limits_.freeTries)
        return 0;
    const qint64 longest = kLongestDelays * firstDelayMs_;
    qint64 delay = firstDelayMs_;
    for (int i = limits_.freeTries; i < a->inARow && delay < longest; ++i)
        delay *= 2;
    return int(std::min(delay, longest));
}

int WrongPasswords::locked_minutes(qint64 account) {
    const Account* a = settled(account);
    if (!a || a->lockedUntil == 0)
        return 0;
    return int((a->lockedUntil - now() + kMinuteMs - 1) / kMinuteMs);
}

WrongPasswords::Counted WrongPasswords::wrong(qint64 account) {
    settled(account);
    Account& a = accounts_[account];
    if (a.lockedUntil != 0)
        return {a.inARow, false};
    const qint64 t = now();
    if (a.inARow < std::numeric_limits<int>::max())
        ++a.inARow;
    a.tries.append(t);
    const bool locks = a.tries.size() >= limits_.lockAfter;
    if (locks) {
        a.lockedUntil = t + limits_.lockMinutes * kMinuteMs;
        a.tries.clear();
    }
    save();
    return {a.inARow, locks};
}

void WrongPasswords::right(qint64 account) {
    Account* a = settled(account);
    if (!a || a->lockedUntil != 0)
        return;
    accounts_.erase(account);
    save();
}

bool WrongPasswords::lift(qint64 account) {
    Account* a = settled(account);
    if (!a || a->lockedUntil == 0)
        return false;
    a->lockedUntil = 0;
    a->tries.clear();
    if (a->empty())
        accounts_.erase(account);
    save();
    return true;
}

void WrongPasswords::load() {
    QFile file(path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        journal(u"cannot read %1: %2; the wrong passwords counted before are not known"_s.arg(
            path_, file.errorString()));
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Kept for whoever looks into it, and out of the way of the next write.
        const QString kept = path_ + u".bad"_s;
        QFile::remove(kept);
        const bool moved = QFile::rename(path_, kept);
        journal(u"cannot read %1 (%2): the wrong passwords counted before are not known%3"_s.arg(
            path_, error.error != QJsonParseError::NoError ? error.errorString() : u"no object"_s,
            moved ? u"; the file is kept as %1"_s.arg(kept) : QString()));
        return;
    }
    const QJsonObject all = doc.object().value(u"accounts"_s).toObject();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        bool ok = false;
        const qint64 n = it.key().toLongLong(&ok);
        if (!ok || n <= 0)
            continue;
        const QJsonObject o = it.value().toObject();
        Account a;
        a.inARow = std::max(0, o.value(u"in_a_row"_s).toInt());
        for (const QJsonValue& v : o.value(u"tries"_s).toArray()) {
            if (const qint64 at = time_of(v))
                a.tries.append(at);
        }
        a.lockedUntil = time_of(o.value(u"locked_until"_s));
        if (!a.empty())
            accounts_[n] = std::move(a);
    }
}

void WrongPasswords::save() const {
    QJsonObject all;
    for (const auto& [n, a] : accounts_) {
        QJsonArray tries;
        for (qint64 at : a.tries)
            tries.append(time_text(at));
        QJsonObject o{{u"in_a_row"_s, a.inARow}, {u"tries"_s, tries}};
        if (a.lockedUntil != 0)
            o.insert(u"locked_until"_s, time_text(a.lockedUntil));
        all.insert(QString::number(n), o);
    }
    save_state_json(path_, QJsonObject{{u"accounts"_s, all}});
}

} // namespace zc
