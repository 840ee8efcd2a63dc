#pragma once

#include "control/seat_session.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <vector>

namespace zc {

// A time left the store has not taken yet, and the lease it waits to
// release, kept over a restart of the service until it is written.
using KeptTime = SeatSession::Kept;

// One live session as the state folder keeps it over a restart of the
// service.
struct StoredSession {
    QString id;     // logind's session id
    QString bootId; // the boot it belongs to
    bool loggedOn = false;
    bool attached = false; // a client attached once: the session is controlled
    QString pendingAction; // a time-out action "0".."2" still to perform
    // The session's values (session_values()): account, countdown, rights...
    QMap<QString, QString> values;
    std::vector<KeptTime> kept; // what its seat has still to write
};

// Everything the state folder keeps of the sessions: the live ones, and
// what sessions that have ended since still have to write.
struct StoredSessions {
    std::vector<StoredSession> sessions;
    std::vector<KeptTime> kept;
};

// The machine's boot id, /proc/sys/kernel/random/boot_id.
QString current_boot_id();

// A file of the state folder written whole and atomically, readable by the
// service alone. False (and a journal line) when it cannot be written: the
// file then holds what it held before.
bool save_state_json(const QString& path, const QJsonObject& content);

// <state>/sessions.json: written whole and atomically, read at the start.
class StateFile {
public:
    explicit StateFile(const QString& stateFolder);
    QString path() const { return path_; }
    // False (and a journal line) when the file cannot be written.
    bool save(const StoredSessions& state) const;
    // What was stored; nothing when the file is missing or cannot be read.
    StoredSessions load() const;

private:
    QString path_;
};

} // namespace zc
