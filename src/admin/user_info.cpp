#include "user_info.h"

#include "rules/number.h"
#include "rules/periods.h"
#include "store/settings_store.h"
#include "store/store_values.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {

QString two_digits(qint64 n) {
    QString text = QString::number(n);
    return text.size() == 1 ? u'0' + text : text;
}

} // namespace

QString clock_text(const QString& minutes) {
    const HoursMinutes hm = split_minutes(read_number(minutes));
    return two_digits(hm.hours) + u':' + two_digits(hm.minutes) + u":00"_s;
}

TimeTexts time_texts(const QString& timelimit, const QString& timeleft) {
    if (timelimit == u"0"_s)
        return {u"Unlimited"_s, u"Unlimited"_s};
    return {clock_text(timelimit), timeleft == u"-1"_s ? u"None"_s : clock_text(timeleft)};
}

UserRow read_user_row(const SettingsStore& store, int account, QDate today) {
    const QString path = key::user(account);
    const QString logid = store.value(path, val::logid);
    const QString rights = store.value(path, val::rights);
    const QString timelimit = store.value(path, val::timelimit);
    const QString timeleft = store.value(path, val::timeleft);
    const QString realName = store.value(path, val::Real_name);
    const QString used = store.value(path, val::used);
    const QString lastres = store.value(path, val::lastres);

    UserRow row;
    row.real_name = realName;
    row.logid = logid;
    row.period = period_name(used);
    row.can_log_on = check_account(row.period, lastres, today) && timeleft != u"-1"_s;
    row.administrator = rights == u"1"_s ? u"YES"_s : u"NO"_s;
    const TimeTexts times = time_texts(timelimit, timeleft);
    row.time_limit = times.limit;
    row.time_left = times.left;
    return row;
}

UserMenuCaptions read_user_menu(const SettingsStore& store, int account, QDate today) {
    const QString path = key::user(account);
    const QString logid = store.value(path, val::logid);
    const QString rights = store.value(path, val::rights);
    const QString timelimit = store.value(path, val::timelimit);
    const QString timeleft = store.value(path, val::timeleft);
    const QString realName = store.value(path, val::Real_name);
    const QString lname = store.value(path, val::lname);
    const QString wavfilename = store.value(path, val::wavfilename);
    const QString used = store.value(path, val::used);
    const QString lastres = store.value(path, val::lastres);

    const TimeTexts times = time_texts(timelimit, timeleft);
    const QString period = period_name(used);

    // The labels carry their trailing spaces: the values line up in the menu.
    UserMenuCaptions captions;
    captions.info = {
        u"Real Name:      "_s + realName,
        u"Logon Name:   "_s + logid,
        u"Administrator:   "_s + (rights == u"0"_s ? u"NO"_s : u"YES"_s),
        u"Time Limit:       "_s + times.limit,
        u"Time left:         "_s + times.left,
        u"Timed By:        "_s + period,
        u"Last Reset:     "_s + lastres,
        u"LogFile:           "_s + (lname.isEmpty() ? u"None"_s : lname),
        u"Wavfile:          "_s + (wavfilename.isEmpty() ? u"None"_s : wavfilename),
    };
    captions.account = check_account(period, lastres, today) && times.left != u"None"_s
                           ? u"Account Enabled"_s
                           : u"Account Disabled"_s;
    return captions;
}

} // namespace zc
