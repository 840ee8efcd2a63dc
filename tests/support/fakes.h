#pragma once

// Stand-ins for the outside services, for tests: they record what was asked
// of them and answer as a test scripts them.

#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/file_dialog.h"
#include "platform/key_lock.h"
#include "platform/messages.h"
#include "platform/power.h"
#include "platform/sound.h"
#include "platform/text_editor.h"
#include "platform/window_list.h"
#include "storage/store_backend.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QStringList>

#include <functional>

namespace zc {

class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime now = QDateTime(QDate(2026, 3, 4), QTime(14, 5, 9)))
        : now_(std::move(now)) {}
    QDateTime now() const override { return now_; }
    void set(const QDateTime& now) { now_ = now; }
    void setDate(QDate date) { now_.setDate(date); }
    void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};

class FakeMessages final : public MessageService {
public:
    struct Shown {
        QString text;
        int flags;
        QString caption;
        const void* owner;
    };
    QList<Shown> shown;
    // Answers handed out in order; when none is left a box answers with its
    // default button (Yes, or No with flag 256; OK for a box without Yes/No).
    QList<int> answers;
    // Runs while a box is "open", before show() returns: a test can fire a
    // timer tick from here to see what happens while a message waits.
    std::function<void(const Shown&)> whileOpen;
    int dismissed = 0; // calls of closeOwn
    int open = 0;

    using MessageService::show;
    int show(const QString& text, int flags, const QString& caption, const void* owner) override;
    void closeOwn(const void*) override { ++dismissed; }
    void closeAll() override {}
    QStringList texts() const;
};

class FakeFileDialog final : public FileDialogService {
public:
    struct Call {
        int kind;
        QString filter;
        QString title;
    };
    QList<Call> calls;
    QStringList answers; // the empty text, or none left, is a cancel
    QString pick(int kind, const QString& filter, const QString& title) override;
};

class FakeSound final : public SoundService {
public:
    QStringList played;
    void play(const QString& path) override { played << path; }
};

class FakeTextEditor final : public TextEditorLauncher {
public:
    QStringList opened;
    QString refusal; // when set, no program takes the file, for this reason
    void open(const QString& path, std::function<void(const QString&)> failed) override {
        opened << path;
        if (!refusal.isEmpty())
            failed(refusal);
    }
};

class FakePower final : public PowerService {
public:
    QStringList calls; // "reboot", "powerOff", "logOff"
    // When set, every request is refused for this reason (still recorded).
    QString refusal;
    Reply<bool> reboot() override { return answer(QStringLiteral("reboot")); }
    Reply<bool> powerOff() override { return answer(QStringLiteral("powerOff")); }
    Reply<bool> logOff() override { return answer(QStringLiteral("logOff")); }

private:
    Reply<bool> answer(const QString& call) {
        calls << call;
        return refusal.isEmpty() ? Reply<bool>{true, {}} : Reply<bool>::failed(refusal);
    }
};

class FakeKeyLock final : public KeyLock {
public:
    bool locked = false;
    // Whether a lock takes the input; false plays another program that
    // holds the keyboard.
    bool canLock = true;
    quintptr window = 0;
    int locks = 0;
    int unlocks = 0;
    int renewals = 0;
    // The display's screen (empty: it does not say), and the windows that
    // stay where they are whatever the program asks (empty: the display
    // does not say where the others are).
    QRect screen;
    QHash<quintptr, QRect> stuck;
    QHash<quintptr, std::function<void()>> backdrops;

    void lock(quintptr w) override {
        locked = canLock;
        window = w;
        ++locks;
    }
    void unlock() override {
        locked = false;
        window = 0;
        ++unlocks;
    }
    bool isLocked() const override { return locked; }
    void renew() override {
        ++renewals;
        if (window != 0)
            locked = canLock;
    }
    void add_backdrop(quintptr w, std::function<void()> changed) override {
        backdrops.insert(w, std::move(changed));
    }
    void remove_backdrop(quintptr w) override { backdrops.remove(w); }
    QRect screen_area() const override { return screen; }
    QRect window_area(quintptr w) const override { return stuck.value(w); }
    // The screen takes a new size, and says so.
    void resize_screen(const QRect& area) {
        screen = area;
        const auto calls = backdrops;
        for (const auto& changed : calls)
            if (changed)
                changed();
    }
};

class FakeWindowList final : public WindowList {
public:
    QStringList current; // the titles the next sample returns
    int samples = 0;
    QStringList titles() override {
        ++samples;
        return current;
    }
};

class FakeAutostart final : public Autostart {
public:
    int writes = 0;
    bool enabled = false;
    QString program;
    QString fails; // every write fails with this reason while set
    Reply<bool> write(bool on, const QString& programPath) override {
        ++writes;
        if (!fails.isEmpty())
            return Reply<bool>::failed(fails);
        enabled = on;
        program = programPath;
        return {true, {}};
    }
};

// Wraps a real store and makes chosen writes fail, to show what a failing
// disk does to the callers.
class FaultyStoreBackend final : public StoreBackend {
public:
    explicit FaultyStoreBackend(StoreBackend& inner)
        : inner_(inner) {}
    // Writes are counted from 1; the write with this number and every later
    // one fails (0: none fails).
    int failFromWrite = 0;
    bool failCommit = false;
    // Every read fails, as a store that does not answer: nothing comes back.
    bool failReads = false;
    int writes = 0;

    std::optional<QByteArray> read(const QString& k, const QString& n) override {
        if (failReads)
            return std::nullopt;
        return inner_.read(k, n);
    }
    bool readFailed() const override { return failReads || inner_.readFailed(); }
    bool write(const QString& k, const QString& n, const QByteArray& d) override;
    // Counts a write a value; when one of them fails, none is stored.
    bool writeKeys(const QList<KeyValues>& keys) override;
    QList<Stored> readKey(const QString& k) override {
        return failReads ? QList<Stored>() : inner_.readKey(k);
    }
    QList<Stored> readBelow(const QString& k, const QStringList& n) override {
        return failReads ? QList<Stored>() : inner_.readBelow(k, n);
    }
    bool makeKey(const QString& k) override { return inner_.makeKey(k); }
    bool keyExists(const QString& k) override { return inner_.keyExists(k); }
    qint64 highestSubkey(const QString& k) override { return inner_.highestSubkey(k); }
    bool begin() override { return inner_.begin(); }
    bool commit() override;
    void rollback() override { inner_.rollback(); }
    QString location() const override { return inner_.location(); }
    Versions& versions() override { return inner_.versions(); }

private:
    StoreBackend& inner_;
};

} // namespace zc
