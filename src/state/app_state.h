#pragma once

#include "platform/services.h"

#include <QString>

namespace zc {

// The logged-on session: its copy of the account's and the global values as
// read at the logon (each cleaned, not trimmed), and the running countdown.
// Overwritten by every logon, never cleared.
struct SessionState {
    QString session_user; // account number, decimal text
    QString logon_name;   // the account's "logid" as listed at the logon
    // the account's values
    QString timeleft, lname, lonoff, apps, lastres, used, rights, wavof, wavfilename;
    // the global values
    QString lfile, llog, ltmessage, lttmessage, ttout, cmuser, muser, ctimeout, pwwav, pwwavfile;
    QString Timeout;                // the time-out action, for a store that cannot be read then
    qint64 lease = 0;               // the number of this seat's lease on the account, 0 none
    QString stamp_format;           // date pattern of log lines ("d mmmm" ...), empty for none
    QString countdown;              // minutes left in this session, decimal text
    bool countdown_started = false; // whether the last logon started a countdown
};

// What the windows share for the life of the process. main() creates one and
// hands it to every window.
struct AppState {
    Services services;
    SessionState session;
    int selected_user = 0; // account last picked in the user list, 0 none
    int editor_mode = 0;   // 1 the editor adds an account, otherwise it modifies one
    QString users_count;   // "Number" as last read, cleaned and trimmed
    QString seat;          // this seat's name among the seats that share the store

    bool isAdministrator() const;
};

} // namespace zc

#include "rules/number.h"

inline bool zc::AppState::isAdministrator() const {
    return read_number(session.rights) == 1;
}
