/*
 * Resets the start date or the remaining time of one account, from the editor or from the popup
 * menu. The four entry points differ in their wording and in where the new text comes from; they
 * put both into a Reset, and run_reset takes it through question, write and confirmation. The text
 * is worked out before the question appears, so a change of day or of the stored limit while the
 * question is open does not alter what is written.
 */
#include "account_resets.h"

#include "platform/clock.h"
#include "platform/messages.h"
#include "rules/number.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "store/settings_store.h"
#include "store/store_values.h"
#include "user_deletion.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {

const QString kCaption = u"Zorbel Control"_s;
const QString kDateDone = u"User date has been reset to todays date"_s;
const QString kTimeDone = u"User time has been restored"_s;
const QString kUnlimited = u"This user has unlimited time. there is no need to reset"_s;
constexpr int kAskStop = mb::YesNo | mb::IconStop;
constexpr int kAskExclamation = mb::YesNo | mb::IconExclamation;

// Filled by position in the entry points below, so the order of the members matters: value and
// text are both strings, and swapping them would still compile.
struct Reset {
    QString question;
    int questionFlags;
    QString value; // the value written
    QString text;  // what is written
    QString done;  // the confirmation
    int doneFlags;
};

// Asks, writes and confirms one reset of account.
bool run_reset(AppState& app, int account, const Reset& reset) {
    MessageService& messages = *app.services.messages;
    SettingsStore& store = *app.services.store;
    if (messages.show(reset.question, reset.questionFlags, kCaption) != answer::Yes)
        return false;
    const QString keyPath = key::user(account);
    if (!store.put(keyPath, reset.value, reset.text)) {
        report_write_error(messages, store, keyPath, reset.value);
        return false;
    }
    messages.show(reset.done, reset.doneFlags, kCaption);
    return true;
}

QString today(const AppState& app) {
    return date_text(app.services.clock->today());
}

QString real_name(const AppState& app, int account) {
    return app.services.store->value(key::user(account), val::Real_name);
}

// Returns false so that the callers can pass it on as their own "nothing written".
bool refuse_unlimited(const AppState& app) {
    app.services.messages->show(kUnlimited, mb::IconExclamation, kCaption);
    return false;
}

} // namespace

bool reset_date_in_editor(AppState& app, int account) {
    return run_reset(app, account,
                     {u"Do you wish to Reset Start date for user"_s, kAskExclamation, val::lastres,
                      today(app), kDateDone, mb::IconInformation});
}

bool reset_time_in_editor(AppState& app, int account, qint64 hours, qint64 minutes) {
    // Both boxes must be 0 to mean unlimited; 0 hours and 30 minutes is an ordinary allowance.
    if (hours == 0 && minutes == 0)
        return refuse_unlimited(app);
    return run_reset(app, account,
                     {u"Do you wish to reset users time?"_s, kAskStop, val::timeleft,
                      join_minutes(hours, minutes), kTimeDone, mb::IconExclamation});
}

bool reset_date_from_menu(AppState& app, int account) {
    return run_reset(
        app, account,
        {u"Do you wish to reset users "_s + real_name(app, account) + u" Reset Date?"_s, kAskStop,
         val::lastres, today(app), kDateDone, mb::IconInformation});
}

bool reset_time_from_menu(AppState& app, int account) {
    const QString name = real_name(app, account);
    // A missing value reads as spaces and a text without leading digits as
    // 0: both count as unlimited.
    const qint64 limit = read_number(app.services.store->value(key::user(account), val::timelimit));
    // Checked before any question is asked, so an unlimited account gets just the message and its
    // "timeleft" stays as it is.
    if (limit == 0)
        return refuse_unlimited(app);
    return run_reset(app, account,
                     {u"Do you wish to reset users "_s + name + u" time?"_s, kAskStop,
                      val::timeleft, QString::number(limit), kTimeDone, mb::IconExclamation});
}

} // namespace zc
