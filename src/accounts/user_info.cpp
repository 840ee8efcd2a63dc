#include "user_info.h"

#include "rules/number.h"
#include "rules/periods.h"
#include "store/store_values.h"

#include <QHash>

#include <utility>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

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

// read(name) gives one cleaned value of the account.
template <typename Read> ListedValues listed_values(Read read) {
    ListedValues v;
    v.logid = read(val::logid);
    v.rights = read(val::rights);
    v.timelimit = read(val::timelimit);
    v.timeleft = read(val::timeleft);
    v.real_name = read(val::Real_name);
    v.used = read(val::used);
    v.lastres = read(val::lastres);
    return v;
}

// check(period, lastres) is check_account(period, lastres, today); times(limit,
// left) is time_texts(limit, left).
template <typename Check, typename Times>
UserRow user_row(const ListedValues& v, Check check, Times times) {
    UserRow row;
    row.real_name = v.real_name;
    row.logid = v.logid;
    row.period = period_name(v.used);
    row.can_log_on = check(row.period, v.lastres) && !time_used_up(v.timeleft);
    row.administrator = v.rights == u"1"_s ? u"YES"_s : u"NO"_s;
    const TimeTexts& texts = times(v.timelimit, v.timeleft);
    row.time_limit = texts.limit;
    row.time_left = texts.left;
    return row;
}

} // namespace

QString clock_text(const QString& minutes) {
    const HoursMinutes hm = split_minutes(read_number(minutes));
    return two_digits(hm.hours) + u':' + two_digits(hm.minutes) + u":00"_s;
}

TimeTexts time_texts(const QString& timelimit, const QString& timeleft) {
    if (timelimit == u"0"_s)
        return {u"Unlimited"_s, u"Unlimited"_s};
    return {clock_text(timelimit), time_used_up(timeleft) ? u"None"_s : clock_text(timeleft)};
}

const QStringList& user_row_values() {
    static const QStringList names{val::logid,     val::rights, val::timelimit, val::timeleft,
                                   val::Real_name, val::used,   val::lastres};
    return names;
}

QList<UserRow> user_rows(const AccountTable& table, QDate today) {
    const qint64 count = table.count;
    // Where each value stands among the table's columns.
    QHash<QString, qsizetype> column;
    for (qsizetype c = 0; c < table.columns.size(); ++c)
        column.insert(table.columns[c], c);
    QList<UserRow> rows;
    rows.reserve(qsizetype(qMax<qint64>(count, 0)));
    // Most accounts share their period and last reset, and their time limit
    // and time left: each pair's date is read once, and each pair's texts
    // are made once (and shared by the rows).
    QHash<std::pair<QString, QString>, bool> within;
    const auto check = [&](const QString& period, const QString& lastres) {
        auto at = within.constFind({period, lastres});
        if (at == within.cend())
            at = within.insert({period, lastres}, check_account(period, lastres, today));
        return *at;
    };
    QHash<std::pair<QString, QString>, TimeTexts> clock_texts;
    const auto times = [&](const QString& timelimit, const QString& timeleft) {
        auto at = clock_texts.constFind({timelimit, timeleft});
        if (at == clock_texts.cend())
            at = clock_texts.insert({timelimit, timeleft}, time_texts(timelimit, timeleft));
        return *at;
    };
    const StoredText missing;
    for (qint64 n = 1; n <= count; ++n) {
        rows.append(
            user_row(listed_values([&](const QString& name) {
                         const auto at = column.constFind(name);
                         return (at == column.cend() ? missing : table.at(n, *at)).cleaned();
                     }),
                     check, times));
    }
    return rows;
}

UserMenuCaptions user_menu(const AccountValues& account, QDate today) {
    const StoredValues& values = account.values;
    const ListedValues v =
        listed_values([&](const QString& name) { return cleaned(values, name); });
    const QString lname = cleaned(values, val::lname);
    const QString wavfilename = cleaned(values, val::wavfilename);

    const TimeTexts times = time_texts(v.timelimit, v.timeleft);
    const QString period = period_name(v.used);

    // The labels carry their trailing spaces: the values line up in the menu.
    UserMenuCaptions captions;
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
    captions.account = check_account(period, v.lastres, today) && times.left != u"None"_s
                           ? u"Account Enabled"_s
                           : u"Account Disabled"_s;
    return captions;
}

} // namespace zc
