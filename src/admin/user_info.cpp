/*
 * Turns the stored values of one account into the texts the user list and its popup menu show.
 * Both readers fetch their common values through one helper, then derive the period name, the time
 * texts and whether the account counts as enabled. The caller passes in today's date, and no state
 * is kept between calls, so a changed account shows only after it is read again.
 */
#include "user_info.h"

#include "rules/number.h"
#include "rules/periods.h"
#include "store/settings_store.h"
#include "store/store_values.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {

// Pads by text length: 5 gives "05", while 125 stays "125", so long hour counts are not cut.
QString two_digits(qint64 n) {
    QString text = QString::number(n);
    return text.size() == 1 ? u'0' + text : text;
}

// The values that both the list row and the popup menu show of an account.
struct ListedValues {
    QString logid;
    QString rights;
    QString timelimit;
    QString timeleft;
    QString real_name;
    QString used;
    QString lastres;
};

ListedValues read_listed_values(const SettingsStore& store, int account) {
    const QString path = key::user(account);
    ListedValues v;
    v.logid = store.value(path, val::logid);
    v.rights = store.value(path, val::rights);
    v.timelimit = store.value(path, val::timelimit);
    v.timeleft = store.value(path, val::timeleft);
    v.real_name = store.value(path, val::Real_name);
    v.used = store.value(path, val::used);
    v.lastres = store.value(path, val::lastres);
    return v;
}

} // namespace

// Seconds are a fixed "00", as times are held in minutes: 2 hours and 5 minutes give "02:05:00".
QString clock_text(const QString& minutes) {
    const HoursMinutes hm = split_minutes(read_number(minutes));
    return two_digits(hm.hours) + u':' + two_digits(hm.minutes) + u":00"_s;
}

TimeTexts time_texts(const QString& timelimit, const QString& timeleft) {
    // A limit of exactly "0" means no limit, so the time left is not looked at.
    if (timelimit == u"0"_s)
        return {u"Unlimited"_s, u"Unlimited"_s};
    return {clock_text(timelimit), time_used_up(timeleft) ? u"None"_s : clock_text(timeleft)};
}

UserRow read_user_row(const SettingsStore& store, int account, QDate today) {
    const ListedValues v = read_listed_values(store, account);

    UserRow row;
    row.real_name = v.real_name;
    row.logid = v.logid;
    row.period = period_name(v.used);
    // check_account takes the period's name, not the stored code, so row.period must be filled
    // first.
    row.can_log_on = check_account(row.period, v.lastres, today) && !time_used_up(v.timeleft);
    row.administrator = v.rights == u"1"_s ? u"YES"_s : u"NO"_s;
    const TimeTexts times = time_texts(v.timelimit, v.timeleft);
    row.time_limit = times.limit;
    row.time_left = times.left;
    return row;
}

UserMenuCaptions read_user_menu(const SettingsStore& store, int account, QDate today) {
    const ListedValues v = read_listed_values(store, account);
    const QString path = key::user(account);
    const QString lname = store.value(path, val::lname);
    const QString wavfilename = store.value(path, val::wavfilename);

    const TimeTexts times = time_texts(v.timelimit, v.timeleft);
    const QString period = period_name(v.used);

    // The labels carry their trailing spaces: the values line up in the menu.
    UserMenuCaptions captions;
    // The order matters: UserListPage opens the log for entry 8 and plays the sound for entry 9,
    // counting from 1.
    captions.info = {
        u"Real Name:      "_s + v.real_name,
        u"Logon Name:   "_s + v.logid,
        u"Administrator:   "_s + (v.rights == u"0"_s ? u"NO"_s : u"YES"_s),
        u"Time Limit:       "_s + times.limit,
        u"Time left:         "_s + times.left,
        u"Timed By:        "_s + period,
        u"Last Reset:     "_s + v.lastres,
        u"LogFile:           "_s + (lname.isEmpty() ? u"None"_s : lname),
        u"Wavfile:          "_s + (wavfilename.isEmpty() ? u"None"_s : wavfilename),
    };
    // With a limit of "0" times.left is "Unlimited", so check_account alone decides here.
    captions.account = check_account(period, v.lastres, today) && times.left != u"None"_s
                           ? u"Account Enabled"_s
                           : u"Account Disabled"_s;
    return captions;
}

} // namespace zc
