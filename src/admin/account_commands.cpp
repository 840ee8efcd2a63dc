#include "account_commands.h"

#include "platform/messages.h"
#include "rules/number.h"
#include "rules/periods.h"
#include "state/app_state.h"
#include "store/store_values.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {

const QString kCaption = u"Zorbel Control"_s;
const QString kQuestion = u"Are you Sure you want to delete this user?: "_s;
constexpr int kQuestionFlags = mb::YesNo | mb::IconStop | mb::DefaultButton2;
const QString kListReadAgain = u"The list has been read again."_s;

const QString kDateDone = u"User date has been reset to todays date"_s;
const QString kTimeDone = u"User time has been restored"_s;
const QString kUnlimited = u"This user has unlimited time. there is no need to reset"_s;
constexpr int kAskStop = mb::YesNo | mb::IconStop;
constexpr int kAskExclamation = mb::YesNo | mb::IconExclamation;

struct Reset {
    QString question;
    int questionFlags;
    QString done; // the confirmation
    int doneFlags;
};

// Asks, writes (through write) and confirms one reset. A failure is said,
// a refusal for a change elsewhere as read_again_text() says it.
template <typename Write>
EditorReset run_reset(AppState& app, const Reset& reset, Write write,
                      const QString& afterwards = QString()) {
    MessageService& messages = *app.services.messages;
    if (messages.show(reset.question, reset.questionFlags, kCaption) != answer::Yes)
        return {};
    const Reply<qint64> written = write(new_change_id());
    if (written.stale) {
        messages.show(read_again_text(written.error), mb::IconExclamation, kCaption);
        return {false, true};
    }
    if (!written) {
        tell_failure(messages, written, afterwards);
        return {};
    }
    messages.show(reset.done, reset.doneFlags, kCaption);
    return {true, false, *written};
}

// A reset from the menu: true when the list is to be read again (written,
// refused for a change elsewhere, or not known whether it was kept).
template <typename Write> bool run_menu_reset(AppState& app, const Reset& reset, Write write) {
    bool unknown = false;
    const EditorReset done = run_reset(
        app, reset,
        [&](const ChangeId& id) {
            Reply<qint64> r = write(id);
            unknown = r.unknown;
            return r;
        },
        kListReadAgain);
    return done.written || done.stale || unknown;
}

bool refuse_unlimited(const AppState& app) {
    app.services.messages->show(kUnlimited, mb::IconExclamation, kCaption);
    return false;
}

// The account as stored, or nothing when it cannot be read (said).
std::optional<AccountValues> read_account(AppState& app, int n) {
    const Reply<AccountValues> read = app.services.admin->account(n);
    if (!read) {
        tell_failure(*app.services.messages, read);
        return std::nullopt;
    }
    return *read;
}

} // namespace

void report_error(MessageService& messages, const QString& description, int number) {
    messages.show(u"An error has occurred. Please report it to %1: %2 %3"_s.arg(
                      kSupportAddress, description, QString::number(number)),
                  mb::Ok, kCaption);
}

QString read_again_text(const QString& error) {
    return error + u"; it has been read again"_s;
}

QString as_sentence(const QString& text) {
    QString out = text.trimmed();
    if (out.isEmpty())
        return out;
    out[0] = out[0].toUpper();
    if (!out.endsWith(u'.'))
        out += u'.';
    return out;
}

void tell_failure(MessageService& messages, const QString& error, int number, bool unknown,
                  const QString& afterwards) {
    if (number != 0 && !unknown) {
        report_error(messages, error, number);
        return;
    }
    QString text = error;
    if (unknown && !afterwards.isEmpty())
        text += u' ' + afterwards;
    messages.show(text, unknown ? mb::IconExclamation : mb::IconStop, kCaption);
}

bool delete_user(AppState& app, int n) {
    Administration& admin = *app.services.admin;
    MessageService& messages = *app.services.messages;
    const std::optional<AccountValues> account = read_account(app, n);
    if (!account)
        return false;
    app.users_count = QString::number(account->count);
    if (n < 1 || n > account->count)
        return false;
    if (messages.show(kQuestion + cleaned(account->values, val::Real_name), kQuestionFlags,
                      kCaption) != answer::Yes)
        return false;

    const Reply<Deleted> deleted = admin.remove(new_change_id(), n, account->version);
    if (!deleted) {
        if (const Reply<qint64> count = admin.count())
            app.users_count = QString::number(*count);
        if (deleted.stale) {
            messages.show(read_again_text(deleted.error), mb::IconExclamation, kCaption);
            return true;
        }
        if (deleted.number == 0 && !deleted.unknown)
            messages.show(deleted.error, mb::IconExclamation, kCaption);
        else
            tell_failure(messages, deleted, kListReadAgain);
        // When it is not known what became of the deletion, the list shows
        // what the store holds.
        return deleted.unknown;
    }
    app.users_count = QString::number(deleted->count);
    if (!deleted->leftover.isEmpty())
        report_error(messages, deleted->leftover, deleted->leftoverNumber);
    return true;
}

EditorReset reset_date_in_editor(AppState& app, int account, qint64 version) {
    return run_reset(
        app,
        {u"Do you wish to Reset Start date for user"_s, kAskExclamation, kDateDone,
         mb::IconInformation},
        [&](const ChangeId& id) { return app.services.admin->resetDate(id, account, version); });
}

EditorReset reset_time_in_editor(AppState& app, int account, qint64 version, qint64 hours,
                                 qint64 minutes) {
    if (hours == 0 && minutes == 0) {
        refuse_unlimited(app);
        return {};
    }
    const qint64 allowance = read_number(join_minutes(hours, minutes));
    return run_reset(
        app, {u"Do you wish to reset users time?"_s, kAskStop, kTimeDone, mb::IconExclamation},
        [&](const ChangeId& id) {
            return app.services.admin->resetTime(id, account, version, allowance);
        });
}

bool reset_date_from_menu(AppState& app, int account) {
    const std::optional<AccountValues> stored = read_account(app, account);
    if (!stored)
        return false;
    return run_menu_reset(app,
                          {u"Do you wish to reset users "_s +
                               cleaned(stored->values, val::Real_name) + u" Reset Date?"_s,
                           kAskStop, kDateDone, mb::IconInformation},
                          [&](const ChangeId& id) {
                              return app.services.admin->resetDate(id, account, stored->version);
                          });
}

bool reset_time_from_menu(AppState& app, int account) {
    const std::optional<AccountValues> stored = read_account(app, account);
    if (!stored)
        return false;
    // A missing value reads as spaces and a text without leading digits as
    // 0: both count as unlimited.
    const qint64 limit = read_number(cleaned(stored->values, val::timelimit));
    if (limit == 0)
        return refuse_unlimited(app);
    return run_menu_reset(
        app,
        {u"Do you wish to reset users "_s + cleaned(stored->values, val::Real_name) + u" time?"_s,
         kAskStop, kTimeDone, mb::IconExclamation},
        [&](const ChangeId& id) {
            return app.services.admin->resetTime(id, account, stored->version, limit);
        });
}

namespace {

// A live call's failure, after what failed; one of unknown fate as it is.
template <typename T>
void tell_live_failure(MessageService& messages, const QString& what, const Reply<T>& failed) {
    if (failed.unknown)
        tell_failure(messages, failed);
    else
        tell_failure(messages, as_sentence(what + u": "_s + failed.error), failed.number, false);
}

} // namespace

std::optional<Granted> add_time(AppState& app, int n, const QString& name, qint64 minutes) {
    const Reply<Granted> granted = app.services.admin->addTime(n, minutes);
    if (granted)
        return *granted;
    tell_live_failure(*app.services.messages,
                      u"The time left of %1 could not be changed"_s.arg(name), granted);
    return std::nullopt;
}

bool send_message(AppState& app, int n, const QString& name, const QString& text) {
    const Reply<QString> sent = app.services.admin->sendMessage(n, text);
    if (sent)
        return true;
    tell_live_failure(*app.services.messages, u"The message to %1 was not sent"_s.arg(name), sent);
    return false;
}

bool end_session(AppState& app, int n, const QString& name, const QString& seat) {
    MessageService& messages = *app.services.messages;
    if (messages.show(u"The account %1 is in use at the seat %2. End the session there now? "
                      u"The seat's time-out action follows at once, and the account keeps the "
                      u"time it has left."_s.arg(name, seat),
                      mb::YesNo | mb::IconExclamation | mb::DefaultButton2,
                      kCaption) != answer::Yes)
        return false;
    const Reply<QString> ended = app.services.admin->endSession(n);
    if (ended)
        return true;
    tell_live_failure(messages, u"The session at the seat %1 could not be ended"_s.arg(seat),
                      ended);
    return false;
}

} // namespace zc
